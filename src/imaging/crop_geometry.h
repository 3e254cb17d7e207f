#pragma once
// The geometry of the crop tool: the print proportions, the rectangle a mask starts with,
// how a mask turns with the picture, and the text form in which a mask is stored (one
// Mask stamp per pair of sides). Pure arithmetic in full-size pixel coordinates, right and
// bottom exclusive; no catalog, no Qt.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct CropRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// One entry of the size menu. Sides 0, 0 ("Custom") leave the proportion free.
struct PrintProportion {
    const char* name;
    int a;
    int b;
};

// The menu, in its order: "3 x 5" (7, 10 — the print's real shape, not 3 : 5), "4 x 6",
// "5 x 7", "8 x 10", "Wallet", "Square", "Custom".
const std::array<PrintProportion, 7>& PrintProportions();

// The proportion a photo has before one is chosen.
inline constexpr int kDefaultProportionA = 5;
inline constexpr int kDefaultProportionB = 7;

// Whether two pairs of sides are the same proportion entry, in either order (4, 6 is 6, 4).
bool SameSides(int a, int b, int c, int d);

// The menu entry whose sides match (either order), or none.
std::optional<PrintProportion> FindPrintProportion(int a, int b);

// One Mask stamp: the sides in the orientation the rectangle was made in and the
// rectangle. The current-proportion record has -1 for a, b, right and bottom and keeps the
// current sides, as oriented on screen, in left and top.
struct CropMask {
    int a = 0;
    int b = 0;
    CropRect rect;

    bool IsCurrentProportion() const {
        return a == -1 && b == -1 && rect.right == -1 && rect.bottom == -1;
    }
    static CropMask CurrentProportion(int a, int b) { return {-1, -1, {a, b, -1, -1}}; }
    friend bool operator==(const CropMask&, const CropMask&) = default;
};

// "a,b,left,top,right,bottom" in decimal.
std::string FormatCropMask(const CropMask& mask);
// The reverse; none for anything that is not six comma-separated integers (a damaged stamp
// is ignored rather than trusted).
std::optional<CropMask> ParseCropMask(std::string_view text);

// The rectangle a mask of sides a × b starts with on a width × height photo: the sides
// oriented like the photo (a landscape photo gets a landscape mask), as large as fits in
// the centred 75 % of each side. Sides 0, 0 give that 75 % rectangle itself.
CropRect DefaultMaskRect(int width, int height, int a, int b);

// A rectangle of a width × height picture after the picture turns a quarter turn (the
// result is in the turned picture's coordinates).
CropRect TurnRectClockwise(const CropRect& rect, int width, int height);
CropRect TurnRectCounterClockwise(const CropRect& rect, int width, int height);

// "Rotate Mask": the rectangle turned a quarter turn about its centre (width and height
// exchanged), shrunk evenly about that centre when it would leave the width × height
// picture.
CropRect RotateMaskRect(const CropRect& rect, int width, int height);

// The rectangle cut to the picture: left and top at least 0, right at most width, bottom
// at most height.
CropRect ClampToPicture(const CropRect& rect, int width, int height);

} // namespace kestrova
