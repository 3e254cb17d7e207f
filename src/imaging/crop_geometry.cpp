/*
 * Works out where a crop mask begins on a photo, how it turns, and how it becomes text and back.
 * FormatCropMask and ParseCropMask handle the same six integers, so their field order must stay
 * matched. The rectangle functions take the picture size with each call; RotateMaskRect finishes
 * through ClampToPicture, while the quarter-turn functions only remap edges.
 */
#include "imaging/crop_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrova {

const std::array<PrintProportion, 7>& PrintProportions() {
    static const std::array<PrintProportion, 7> table = {{
        {"3 x 5", 7, 10},
        {"4 x 6", 4, 6},
        {"5 x 7", 5, 7},
        {"8 x 10", 8, 10},
        {"Wallet", 2, 3},
        {"Square", 1, 1},
        {"Custom", 0, 0},
    }};
    return table;
}

bool SameSides(int a, int b, int c, int d) {
    return (a == c && b == d) || (a == d && b == c);
}

// Sides are compared as numbers, not as a ratio: 6, 4 finds an entry, 8, 12 finds none. The result
// keeps the table's order of sides, not the caller's.
std::optional<PrintProportion> FindPrintProportion(int a, int b) {
    for (const PrintProportion& entry : PrintProportions())
        if (SameSides(entry.a, entry.b, a, b))
            return entry;
    return std::nullopt;
}

std::string FormatCropMask(const CropMask& mask) {
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", mask.a, mask.b, mask.rect.left,
                  mask.rect.top, mask.rect.right, mask.rect.bottom);
    return text;
}

std::optional<CropMask> ParseCropMask(std::string_view text) {
    int values[6];
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at == end || *at != ',')
                return std::nullopt;
            ++at;
        }
        // A minus sign is accepted, which the -1 values of the current-proportion record need;
        // blanks, a leading plus and values too large for int are errors.
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc())
            return std::nullopt;
        at = next;
    }
    if (at != end)
        return std::nullopt;
    return CropMask{values[0], values[1], {values[2], values[3], values[4], values[5]}};
}

CropRect DefaultMaskRect(int width, int height, int a, int b) {
    // Side a belongs to the height and b to the width. A negative product means mask and photo are
    // oriented differently; a square one gives zero and no swap.
    if ((static_cast<long long>(height) - width) * (static_cast<long long>(a) - b) < 0)
        std::swap(a, b);
    long long d = static_cast<long long>(0.75 * width);
    long long f = static_cast<long long>(0.75 * height);
    // A zero side cannot be a divisor, so the 75 % rectangle stays. Otherwise one side shrinks: 5,
    // 7 on 600 × 400 starts at 450 × 300, and 2100 < 2250 cuts the width to 420.
    if (static_cast<long long>(a) * b != 0) {
        if (b * f < a * d)
            d = b * f / a;
        else
            f = a * d / b;
    }
    CropRect rect;
    rect.left = static_cast<int>((width - d) / 2);
    rect.top = static_cast<int>((height - f) / 2);
    rect.right = rect.left + static_cast<int>(d);
    rect.bottom = rect.top + static_cast<int>(f);
    return rect;
}

CropRect TurnRectClockwise(const CropRect& rect, int /*width*/, int height) {
    return {height - rect.bottom, rect.left, height - rect.top, rect.right};
}

CropRect TurnRectCounterClockwise(const CropRect& rect, int width, int /*height*/) {
    return {rect.top, width - rect.right, rect.bottom, width - rect.left};
}

CropRect RotateMaskRect(const CropRect& rect, int width, int height) {
    const double centreX = (rect.left + rect.right) / 2.0;
    const double centreY = (rect.top + rect.bottom) / 2.0;
    double newWidth = rect.Height();
    double newHeight = rect.Width();
    // Twice the distance to the nearer edge is the longest side that fits around this centre.
    const double roomX = 2.0 * std::min(centreX, width - centreX);
    const double roomY = 2.0 * std::min(centreY, height - centreY);
    double shrink = 1.0;
    if (newWidth > roomX && newWidth > 0)
        shrink = std::min(shrink, roomX / newWidth);
    if (newHeight > roomY && newHeight > 0)
        shrink = std::min(shrink, roomY / newHeight);
    newWidth = std::floor(newWidth * shrink);
    newHeight = std::floor(newHeight * shrink);
    CropRect turned;
    turned.left = static_cast<int>(std::lround(centreX - newWidth / 2.0));
    turned.top = static_cast<int>(std::lround(centreY - newHeight / 2.0));
    turned.right = turned.left + static_cast<int>(newWidth);
    turned.bottom = turned.top + static_cast<int>(newHeight);
    // Rounding the centre can push a side one pixel out; slide it back in.
    if (turned.left < 0) {
        turned.right -= turned.left;
        turned.left = 0;
    }
    if (turned.top < 0) {
        turned.bottom -= turned.top;
        turned.top = 0;
    }
    if (turned.right > width) {
        turned.left -= turned.right - width;
        turned.right = width;
    }
    if (turned.bottom > height) {
        turned.top -= turned.bottom - height;
        turned.bottom = height;
    }
    return ClampToPicture(turned, width, height);
}

// A rectangle wholly outside comes back with crossed sides, which IsEmpty reports as empty.
CropRect ClampToPicture(const CropRect& rect, int width, int height) {
    return {std::max(0, rect.left), std::max(0, rect.top), std::min(width, rect.right),
            std::min(height, rect.bottom)};
}

} // namespace kestrova
