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

// The picture area: in full screen the whole client area, otherwise less the insets.
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PictureArea AreaOf(int clientWidth, int clientHeight, bool fullScreen);

// A closer look at the photo. Off, the picture is fitted into the area (LayOutPicture). On,
// it is drawn `scale` device pixels per full-size photo pixel (1: 100 %, one photo pixel
// per device pixel), with the photo point (centreX, centreY) at the middle of the area.
// Positions are in full-size pixels of the picture as shown (turned, cropped).
struct ViewZoom {
    bool on = false;
    double scale = 1;
    double centreX = 0;
    double centreY = 0;
};

// The zoom steps of the wheel, device pixels per photo pixel; 100 % is one of them.
inline constexpr double kZoomSteps[] = {0.125, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1, 1.5, 2, 3, 4, 6, 8};

// The zoomed picture's place: as LayOutPicture gives it, for a picture larger than the
// area, its position negative or past the area where it is cut. `ratio` is the screen's
// device pixels per pixel. Off: LayOutPicture.
PictureLayout LayOutZoomed(int clientWidth, int clientHeight, bool fullScreen, ImageSize size,
                           ImageSize fileSize, double ratio, const ViewZoom& zoom);

// Device pixels per photo pixel of the fitted picture (enlarging allowed).
double FittedScale(int clientWidth, int clientHeight, bool fullScreen, ImageSize fileSize,
                   double ratio);

// The step `steps` away from `scale` (positive: closer), kept within the steps; a scale
// between two steps goes to the next one in the direction asked.
double ZoomStep(double scale, int steps);

// The zoom at `scale` that keeps the photo point under (pointerX, pointerY) where it is on
// screen: the picture is shown by `current` when it is on (from its exact centre, so that
// steps do not drift), else as `fitted` lays it out. A pointer off the picture brings the
// middle of what is shown to the middle of the area. The result is kept inside
// (KeepInside).
ViewZoom ZoomAround(const ViewZoom& current, const PictureLayout& fitted, int clientWidth,
                    int clientHeight, bool fullScreen, ImageSize fileSize, double ratio,
                    double scale, int pointerX, int pointerY);

// The zoom moved with the mouse by (dx, dy) view pixels: the picture follows the pointer.
ViewZoom PanZoom(const ViewZoom& zoom, double ratio, int dx, int dy);

// A zoomed picture keeps the area covered where it is larger than the area, and sits in
// the middle of it where it is smaller.
ViewZoom KeepInside(const ViewZoom& zoom, int clientWidth, int clientHeight, bool fullScreen,
                    ImageSize fileSize, double ratio);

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
inline constexpr int kTabButtonWidth = 40;

// The rules of the buttons under the picture: all hidden without a photo or picture or
// while the full-screen controls are hidden; a = 153, 300 in mask mode, 372 with "Rotate
// Mask"; the picture's rectangle widened evenly to a; the row 6 below it, or with its top
// 15 above the view's bottom in full screen.
ButtonRow PlaceViewButtons(const PictureLayout& layout, int clientHeight, bool fullScreen,
                           bool controlsVisible, bool maskMode, bool rotateMaskOffered);

// Where Undo and Revert (`undoWidth` and `revertWidth` wide, Undo first, 4 pixels apart) go
// beside the tab buttons of `row` in a view `clientWidth` x `clientHeight`: 6 pixels left of
// Print when they fit in the view, else 6 pixels right of Copy, else in a row of their own
// under the tab buttons (above them when that would leave the view), ending where Copy
// ends. 2 pixels from the view's edges; never over each other or over a tab button.
struct EditButtonPlaces {
    int undo = 0;
    int revert = 0;
    int top = 0;
};
EditButtonPlaces PlaceUndoRevert(const ButtonRow& row, int undoWidth, int revertWidth,
                                 int clientWidth, int clientHeight);

} // namespace kestrova
