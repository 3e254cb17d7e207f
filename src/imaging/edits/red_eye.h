#pragma once
// Red-eye repair for one click: finds the red blob near the click inside a box of at most
// 100 × 100 pixels, decides how far the pupil reaches, and pulls its red down to the
// level of green and blue. A pure kernel: no catalog, no undo, no Qt. The work is
// confined to the box whatever the photo's size.

#include "imaging/pixel_view.h"

namespace kestrova {

// A rectangle, right and bottom exclusive. All zeros is the empty result.
struct BoxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

// Which sides of the work box lie on the photo's border. A red area cut by the box is
// not an eye; one cut by the photo's edge may be.
struct BoxBorders {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
};

// The work box around a click at (x, y) of a photo of photoWidth × photoHeight pixels, in
// photo coordinates, with its border flags and the click in box coordinates. The click
// must lie inside the photo.
struct RedEyeWorkBox {
    BoxRect box;
    BoxBorders borders;
    int clickX = 0;
    int clickY = 0;
};
RedEyeWorkBox MakeRedEyeWorkBox(int photoWidth, int photoHeight, int x, int y);

// Repairs the eye at (clickX, clickY) (box coordinates). `source` and `target` are views
// of the work box of the same size, normally an untouched copy and the photo's own box;
// they must not overlap unless they are the same view. Returns, in box coordinates, the
// rectangle that was worked on: empty when the spot is not red enough or its red area
// runs out of the box at a low level (nothing changed); the whole box when a strong red
// area runs out of it (nothing changed either). Only pixels inside the result whose
// region level lies above the chosen level are written, and only their first three
// bytes.
BoxRect RepairRedEye(const PixelView& source, const PixelView& target, int clickX, int clickY,
                     const BoxBorders& borders);

} // namespace kestrova
