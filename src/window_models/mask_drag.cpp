#include "window_models/mask_drag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kestrova {

namespace {

bool MovesLeft(MaskHandle h) {
    return h == MaskHandle::Left || h == MaskHandle::TopLeft || h == MaskHandle::BottomLeft;
}
bool MovesRight(MaskHandle h) {
    return h == MaskHandle::Right || h == MaskHandle::TopRight || h == MaskHandle::BottomRight;
}
bool MovesTop(MaskHandle h) {
    return h == MaskHandle::Top || h == MaskHandle::TopLeft || h == MaskHandle::TopRight;
}
bool MovesBottom(MaskHandle h) {
    return h == MaskHandle::Bottom || h == MaskHandle::BottomLeft || h == MaskHandle::BottomRight;
}

// Height for a width at width : height = b : a, and the reverse (whole pixels, cut).
int HeightFor(std::int64_t w, int a, int b) {
    return static_cast<int>(w * a / b);
}
int WidthFor(std::int64_t h, int a, int b) {
    return static_cast<int>(h * b / a);
}

CropRect MoveInside(const CropRect& start, int dx, int dy, int width, int height) {
    const int w = std::min(start.Width(), width);
    const int h = std::min(start.Height(), height);
    const int left = std::clamp(start.left + dx, 0, width - w);
    const int top = std::clamp(start.top + dy, 0, height - h);
    return {left, top, left + w, top + h};
}

CropRect FreeResize(const CropRect& start, MaskHandle handle, int dx, int dy, int width,
                    int height) {
    CropRect r = ClampToPicture(start, width, height);
    const int minW = std::min(kMinMaskSide, width);
    const int minH = std::min(kMinMaskSide, height);
    if (MovesLeft(handle))
        r.left = std::clamp(start.left + dx, 0, std::max(0, r.right - minW));
    if (MovesRight(handle))
        r.right = std::clamp(start.right + dx, std::min(width, r.left + minW), width);
    if (MovesTop(handle))
        r.top = std::clamp(start.top + dy, 0, std::max(0, r.bottom - minH));
    if (MovesBottom(handle))
        r.bottom = std::clamp(start.bottom + dy, std::min(height, r.top + minH), height);
    return r;
}

// The width of a proportional rectangle: the wish, at least the smallest side and at most
// the room, and then (room wins over the smallest side) never wider than `roomW` nor
// taller than `roomH`.
int FitWidth(std::int64_t wish, std::int64_t roomW, std::int64_t roomH, int a, int b) {
    const std::int64_t minW =
        std::max<std::int64_t>(kMinMaskSide, (std::int64_t{kMinMaskSide} * b + a - 1) / a);
    std::int64_t w = std::max(wish, minW);
    w = std::min(w, roomW);
    w = std::min<std::int64_t>(w, WidthFor(roomH, a, b));
    return static_cast<int>(std::max<std::int64_t>(w, 0));
}

} // namespace

MaskHandle HandleAt(const CropRect& shown, int x, int y, int grip) {
    if (x < shown.left - grip || x > shown.right + grip || y < shown.top - grip ||
        y > shown.bottom + grip)
        return MaskHandle::None;
    // A side takes the points within the grip of it on its own half of the rectangle, so
    // that a rectangle smaller than two grips still has each side and corner on its side,
    // and a middle column and row (the centre's pixel or two) for the sides across and for
    // moving it.
    const int acrossX = 2 * x - (shown.left + shown.right);
    const int acrossY = 2 * y - (shown.top + shown.bottom);
    const bool left = std::abs(x - shown.left) <= grip && acrossX < -1;
    const bool right = std::abs(x - shown.right) <= grip && acrossX > 1;
    const bool top = std::abs(y - shown.top) <= grip && acrossY < -1;
    const bool bottom = std::abs(y - shown.bottom) <= grip && acrossY > 1;
    if (top && left)
        return MaskHandle::TopLeft;
    if (top && right)
        return MaskHandle::TopRight;
    if (bottom && left)
        return MaskHandle::BottomLeft;
    if (bottom && right)
        return MaskHandle::BottomRight;
    if (left)
        return MaskHandle::Left;
    if (right)
        return MaskHandle::Right;
    if (top)
        return MaskHandle::Top;
    if (bottom)
        return MaskHandle::Bottom;
    return MaskHandle::Move;
}

CropRect DragMask(const CropRect& start, MaskHandle handle, int dx, int dy, int a, int b, int width,
                  int height) {
    if (width <= 0 || height <= 0 || handle == MaskHandle::None)
        return start;
    if (handle == MaskHandle::Move)
        return MoveInside(start, dx, dy, width, height);
    if (a <= 0 || b <= 0)
        return FreeResize(start, handle, dx, dy, width, height);

    const bool corner =
        (MovesLeft(handle) || MovesRight(handle)) && (MovesTop(handle) || MovesBottom(handle));
    if (corner) {
        // The opposite corner stays; the side the mouse changes more leads.
        const int anchorX = MovesLeft(handle) ? start.right : start.left;
        const int anchorY = MovesTop(handle) ? start.bottom : start.top;
        const std::int64_t wishW = MovesLeft(handle) ? start.Width() - dx : start.Width() + dx;
        const std::int64_t wishH = MovesTop(handle) ? start.Height() - dy : start.Height() + dy;
        const std::int64_t byHeight = WidthFor(wishH, a, b);
        const std::int64_t wish =
            std::abs(byHeight - start.Width()) > std::abs(wishW - start.Width()) ? byHeight : wishW;
        const std::int64_t roomW = MovesLeft(handle) ? anchorX : width - anchorX;
        const std::int64_t roomH = MovesTop(handle) ? anchorY : height - anchorY;
        const int w = FitWidth(wish, roomW, roomH, a, b);
        const int h = HeightFor(w, a, b);
        const int left = MovesLeft(handle) ? anchorX - w : anchorX;
        const int top = MovesTop(handle) ? anchorY - h : anchorY;
        return {left, top, left + w, top + h};
    }

    if (MovesLeft(handle) || MovesRight(handle)) {
        // The opposite side stays; the height follows about the same centre line, moved
        // only as far as the photo's top or bottom requires.
        const int anchorX = MovesLeft(handle) ? start.right : start.left;
        const std::int64_t wish = MovesLeft(handle) ? start.Width() - dx : start.Width() + dx;
        const std::int64_t roomW = MovesLeft(handle) ? anchorX : width - anchorX;
        const int w = FitWidth(wish, roomW, height, a, b);
        const int h = HeightFor(w, a, b);
        const int centre2 = start.top + start.bottom;
        const int top = std::clamp((centre2 - h) / 2, 0, height - h);
        const int left = MovesLeft(handle) ? anchorX - w : anchorX;
        return {left, top, left + w, top + h};
    }

    const int anchorY = MovesTop(handle) ? start.bottom : start.top;
    const std::int64_t wishH = MovesTop(handle) ? start.Height() - dy : start.Height() + dy;
    const std::int64_t roomH = MovesTop(handle) ? anchorY : height - anchorY;
    const int w = FitWidth(WidthFor(wishH, a, b), width, roomH, a, b);
    const int h = HeightFor(w, a, b);
    const int centre2 = start.left + start.right;
    const int left = std::clamp((centre2 - w) / 2, 0, width - w);
    const int top = MovesTop(handle) ? anchorY - h : anchorY;
    return {left, top, left + w, top + h};
}

} // namespace kestrova
