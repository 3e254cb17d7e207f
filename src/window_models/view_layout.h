#pragma once
// Where the single-photo view draws its picture and puts the buttons under it. Pure
// arithmetic on the view's client size and the picture's sizes; no Qt, no catalog.

#include "imaging/photo_image.h"

namespace kestrova {

// The picture area's insets in the normal arrangement (full screen: none).
inline constexpr int kAreaInsetLeft = 10;
inline constexpr int kAreaInsetTop = 5;
inline constexpr int kAreaInsetRight = 10;
inline constexpr int kAreaInsetBottom = 26;
inline constexpr int kShadowSize = 8;

struct PictureLayout {
    int x = 0;
    int y = 0;
    int width = 0; // drawn size: the held picture scaled by `scale`
    int height = 0;
    double scale = 0;     // screen pixels per held pixel
    double fileScale = 0; // screen pixels per full-size pixel (clicks, the mask)
    bool empty = true;    // no picture: nothing laid out
};

// The picture of `size` held pixels (full size `fileSize`) fitted, enlarged when small,
// into the area of a clientWidth × clientHeight view, and its place.
PictureLayout LayOutPicture(int clientWidth, int clientHeight, bool fullScreen, ImageSize size,
                            ImageSize fileSize);

// A point of the view in full-size pixels of the picture (cut toward zero); false outside
// the picture.
bool ScreenToPhoto(const PictureLayout& layout, ImageSize fileSize, int screenX, int screenY,
                   int& photoX, int& photoY);

struct ButtonRow {
    bool visible = false;
    int top = 0;   // the row's top
    int print = 0; // left edges of the tab buttons
    int email = 0;
    int copy = 0;
    int maskTop = 0; // the mask tool's row (6 below the picture, also in full screen)
    int proportion = 0;
    int rotateMask = -1; // -1: not offered
    int crop = 0;
};

inline constexpr int kViewButtonHeight = 15;

// The rules of the buttons under the picture: all hidden without a photo or picture or
// while the full-screen controls are hidden; a = 153, 300 in mask mode, 372 with "Rotate
// Mask"; the picture's rectangle widened evenly to a; the row 6 below it, or with its top
// 15 above the view's bottom in full screen.
ButtonRow PlaceViewButtons(const PictureLayout& layout, int clientHeight, bool fullScreen,
                           bool controlsVisible, bool maskMode, bool rotateMaskOffered);

} // namespace kestrova
