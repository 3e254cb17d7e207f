#pragma once
// Moving and resizing the crop rectangle with the mouse, in full-size pixel coordinates:
// the rectangle keeps the chosen proportion while it is resized and never leaves the
// photo. The drag always starts again from the rectangle as it was when the button went
// down, so a drag that runs into an edge and comes back restores the rectangle exactly.
// Pure arithmetic; no catalog, no Qt.

#include "imaging/crop_geometry.h"

namespace kestrova {

// What the mouse went down on: the inside (moves the rectangle), one side or one corner.
enum class MaskHandle {
    None,
    Move,
    Left,
    Top,
    Right,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// The smallest side a resized rectangle keeps, in full-size pixels.
inline constexpr int kMinMaskSide = 8;

// The handle at (x, y) of a rectangle drawn at `shown` (screen pixels), `grip` pixels
// around each side and corner counting as that handle; None outside. However small the
// rectangle, each side, each corner and the inside keep points of their own.
MaskHandle HandleAt(const CropRect& shown, int x, int y, int grip);

// `start` after the mouse moved by (dx, dy) full-size pixels from where it went down on
// `handle`, on a width × height photo. The sides a, b are the current proportion as
// oriented on screen (width : height = b : a); 0, 0 leaves the proportion free. A corner
// keeps the opposite corner in place; a side keeps the opposite side and the centre across.
// The result lies inside the photo and keeps the proportion up to whole pixels.
CropRect DragMask(const CropRect& start, MaskHandle handle, int dx, int dy, int a, int b, int width,
                  int height);

} // namespace kestrova
