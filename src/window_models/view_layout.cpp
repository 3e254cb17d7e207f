/*
 * Turns view sizes, picture sizes and mouse positions into rectangles, zooms and button places,
 * working from the arguments alone with no state between calls. A layout comes from LayOutPicture,
 * or from LayOutZoomed when a zoom is on. ScreenToPhoto and PlaceViewButtons read that layout, and
 * the button row in turn feeds PlaceUndoRevert. Layouts are in view pixels, zoom scales in device
 * pixels and zoom centres in full-size photo pixels, so scales are divided or multiplied by
 * `ratio` on the way between them. ZoomAround bounds its result with KeepInside, while PanZoom
 * leaves that to its caller.
 */
#include "window_models/view_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrova {

namespace {

// FitRatio with enlarging: the smaller of the two ratios, the vertical one when equal.
double Fit(double boxWidth, double boxHeight, ImageSize basis) {
    // A basis without pixels gives 0 instead of a division by zero.
    if (basis.width <= 0 || basis.height <= 0)
        return 0;
    const double rx = boxWidth / basis.width;
    const double ry = boxHeight / basis.height;
    // The smaller ratio keeps both sides within the box: 1600 x 1000 in 800 x 600 gives 0.5 and
    // 0.6, so 0.5 is taken and the picture is drawn 800 x 500.
    return rx < ry ? rx : ry;
}

} // namespace

PictureLayout LayOutPicture(int clientWidth, int clientHeight, bool fullScreen, ImageSize size,
                            ImageSize fileSize) {
    PictureLayout layout;
    // Leaves `empty` true, which is how later steps learn that there is nothing to place.
    if (size.width <= 0 || size.height <= 0)
        return layout;
    // Without a full size the held pixels stand in for it, and `fileScale` then equals `scale`.
    if (fileSize.width <= 0 || fileSize.height <= 0)
        fileSize = size;
    // A view smaller than its insets gives a negative area and so a negative scale. The drawn size
    // is still at least 1, and ScreenToPhoto refuses such a layout by its `fileScale`.
    const int areaWidth = fullScreen ? clientWidth : clientWidth - kAreaInsetLeft - kAreaInsetRight;
    const int areaHeight =
        fullScreen ? clientHeight : clientHeight - kAreaInsetTop - kAreaInsetBottom;
    layout.scale = Fit(areaWidth, areaHeight, size);
    layout.fileScale = Fit(areaWidth, areaHeight, fileSize);
    // Cutting the fraction off keeps the picture from growing past the area. The minimum of 1 is
    // for very thin pictures: 10000 x 2 at scale 0.08 would otherwise be 0 high.
    layout.width = std::max(1, static_cast<int>(size.width * layout.scale));
    layout.height = std::max(1, static_cast<int>(size.height * layout.scale));
    if (fullScreen) {
        layout.x = (clientWidth - layout.width) / 2;
        layout.y = (clientHeight - layout.height) / 2;
    } else {
        layout.x = 5 + (clientWidth - 20 - layout.width) / 2;
        layout.y = 10 + (clientHeight - 31 - layout.height) / 2;
    }
    layout.empty = false;
    return layout;
}

PictureArea AreaOf(int clientWidth, int clientHeight, bool fullScreen) {
    if (fullScreen)
        return {0, 0, clientWidth, clientHeight};
    return {kAreaInsetLeft, kAreaInsetTop, clientWidth - kAreaInsetLeft - kAreaInsetRight,
            clientHeight - kAreaInsetTop - kAreaInsetBottom};
}

// Multiplying by `ratio` gives the unit of ViewZoom::scale and the zoom steps: 4000 x 3000 in an
// 800 x 600 area at ratio 2 is 0.2 * 2 = 0.4.
double FittedScale(int clientWidth, int clientHeight, bool fullScreen, ImageSize fileSize,
                   double ratio) {
    const PictureArea area = AreaOf(clientWidth, clientHeight, fullScreen);
    return Fit(area.width, area.height, fileSize) * ratio;
}

PictureLayout LayOutZoomed(int clientWidth, int clientHeight, bool fullScreen, ImageSize size,
                           ImageSize fileSize, double ratio, const ViewZoom& zoom) {
    // Also keeps the divisions by `ratio` below from meeting zero.
    if (!zoom.on || ratio <= 0 || zoom.scale <= 0)
        return LayOutPicture(clientWidth, clientHeight, fullScreen, size, fileSize);
    PictureLayout layout;
    if (size.width <= 0 || size.height <= 0)
        return layout;
    if (fileSize.width <= 0 || fileSize.height <= 0)
        fileSize = size;
    const PictureArea area = AreaOf(clientWidth, clientHeight, fullScreen);
    layout.fileScale = zoom.scale / ratio;
    // The held picture may be a reduced copy: a 4000 wide photo held 2000 wide, at `fileScale`
    // 0.5, is drawn at `scale` 1.
    layout.scale = layout.fileScale * fileSize.width / size.width;
    // Taken from the full size, so the drawn size stays the same whichever reduced copy is held.
    layout.width = std::max(1, static_cast<int>(std::lround(fileSize.width * layout.fileScale)));
    layout.height = std::max(1, static_cast<int>(std::lround(fileSize.height * layout.fileScale)));
    // Puts the zoom's centre on the middle of the area: with the area at 10 and 800 wide, centre
    // 2000 and `fileScale` 0.5, x is 10 + 400 - 1000 = -590.
    layout.x =
        static_cast<int>(std::lround(area.x + area.width / 2.0 - zoom.centreX * layout.fileScale));
    layout.y =
        static_cast<int>(std::lround(area.y + area.height / 2.0 - zoom.centreY * layout.fileScale));
    layout.empty = false;
    return layout;
}

double ZoomStep(double scale, int steps) {
    constexpr int count = static_cast<int>(std::size(kZoomSteps));
    if (steps > 0) {
        // The steps-th step above the scale.
        int above = 0;
        // The small tolerance makes a scale that differs from a step only by rounding count as
        // that step, so it is not returned again as the next one. From 0.4, one step up is 0.5 and
        // two are 2/3.
        while (above < count && kZoomSteps[above] <= scale * (1 + 1e-9))
            ++above;
        return kZoomSteps[std::min(above + steps - 1, count - 1)];
    }
    if (steps < 0) {
        int below = count - 1;
        // The mirror of the search above: from 0.4 one step down is 1/3. `below` ends at -1 when
        // no step is smaller, and the limit of 0 then picks the first step.
        while (below >= 0 && kZoomSteps[below] >= scale * (1 - 1e-9))
            --below;
        return kZoomSteps[std::max(below + steps + 1, 0)];
    }
    return scale;
}

ViewZoom KeepInside(const ViewZoom& zoom, int clientWidth, int clientHeight, bool fullScreen,
                    ImageSize fileSize, double ratio) {
    if (!zoom.on || ratio <= 0 || zoom.scale <= 0)
        return zoom;
    const PictureArea area = AreaOf(clientWidth, clientHeight, fullScreen);
    const double fileScale = zoom.scale / ratio;
    ViewZoom kept = zoom;
    // Half the area, in photo pixels: the centre stays that far from the photo's edges.
    const auto keep = [fileScale](double centre, int side, int room) {
        const double half = room / 2.0 / fileScale;
        // A side that fits is centred. Past this test `half` is less than `side - half`, as
        // std::clamp needs its limits in order. For a side of 4000 in 800 view pixels at 0.5,
        // `half` is 800 and the centre stays within 800 to 3200.
        if (side <= 2 * half)
            return side / 2.0;
        return std::clamp(centre, half, side - half);
    };
    kept.centreX = keep(zoom.centreX, fileSize.width, area.width);
    kept.centreY = keep(zoom.centreY, fileSize.height, area.height);
    return kept;
}

ViewZoom ZoomAround(const ViewZoom& current, const PictureLayout& fitted, int clientWidth,
                    int clientHeight, bool fullScreen, ImageSize fileSize, double ratio,
                    double scale, int pointerX, int pointerY) {
    ViewZoom zoom;
    zoom.on = true;
    zoom.scale = scale;
    if (ratio <= 0 || fileSize.width <= 0 || fileSize.height <= 0)
        return zoom;
    const PictureArea area = AreaOf(clientWidth, clientHeight, fullScreen);
    const double middleX = area.x + area.width / 2.0;
    const double middleY = area.y + area.height / 2.0;
    // Where the picture is shown now, in view pixels per photo pixel and its top-left.
    double shownScale = 0;
    double left = 0;
    double top = 0;
    if (current.on && current.scale > 0) {
        shownScale = current.scale / ratio;
        // The same sum as in LayOutZoomed but without rounding to whole pixels, which is what
        // keeps repeated steps from drifting.
        left = middleX - current.centreX * shownScale;
        top = middleY - current.centreY * shownScale;
    } else if (!fitted.empty && fitted.fileScale > 0) {
        shownScale = fitted.fileScale;
        left = fitted.x;
        top = fitted.y;
    } else {
        zoom.centreX = fileSize.width / 2.0;
        zoom.centreY = fileSize.height / 2.0;
        return KeepInside(zoom, clientWidth, clientHeight, fullScreen, fileSize, ratio);
    }
    const double px = (pointerX - left) / shownScale;
    const double py = (pointerY - top) / shownScale;
    // The area is tested too, because a zoomed picture can reach past it, where a pointer is over
    // the photo's rectangle but not over a visible part.
    const bool onPicture = px >= 0 && px < fileSize.width && py >= 0 && py < fileSize.height &&
                           pointerX >= area.x && pointerX < area.x + area.width &&
                           pointerY >= area.y && pointerY < area.y + area.height;
    const double fileScale = scale / ratio;
    // With photo point 1000 under a pointer 200 right of the middle and a new `fileScale` of 0.5,
    // the centre becomes 1000 - 400 = 600. KeepInside may still move it, so near the photo's edges
    // the point can slip from under the pointer.
    if (onPicture) {
        // The centre that puts the same photo point under the pointer at the new scale.
        zoom.centreX = px - (pointerX - middleX) / fileScale;
        zoom.centreY = py - (pointerY - middleY) / fileScale;
    } else {
        zoom.centreX = (middleX - left) / shownScale;
        zoom.centreY = (middleY - top) / shownScale;
        if (!current.on) {
            zoom.centreX = fileSize.width / 2.0;
            zoom.centreY = fileSize.height / 2.0;
        }
    }
    return KeepInside(zoom, clientWidth, clientHeight, fullScreen, fileSize, ratio);
}

ViewZoom PanZoom(const ViewZoom& zoom, double ratio, int dx, int dy) {
    ViewZoom moved = zoom;
    if (!zoom.on || ratio <= 0 || zoom.scale <= 0)
        return moved;
    const double fileScale = zoom.scale / ratio;
    // Subtracted because dragging the picture right brings a point further left to the middle: 50
    // view pixels at `fileScale` 0.5 move the centre by 100 photo pixels.
    moved.centreX -= dx / fileScale;
    moved.centreY -= dy / fileScale;
    return moved;
}

bool ScreenToPhoto(const PictureLayout& layout, ImageSize fileSize, int screenX, int screenY,
                   int& photoX, int& photoY) {
    if (layout.empty || layout.fileScale <= 0)
        return false;
    const int dx = screenX - layout.x;
    const int dy = screenY - layout.y;
    if (dx < 0 || dy < 0 || dx >= layout.width || dy >= layout.height)
        return false;
    // The limit matters when held and full size differ in proportion: 50 x 25 held is drawn 100 x
    // 50 in a 100 x 100 area, and with a full size of 100 x 48 the last row, 49, is cut to 47.
    photoX = std::min(fileSize.width - 1, static_cast<int>(dx / layout.fileScale));
    photoY = std::min(fileSize.height - 1, static_cast<int>(dy / layout.fileScale));
    return photoX >= 0 && photoY >= 0;
}

ButtonRow PlaceViewButtons(const PictureLayout& layout, int clientHeight, bool fullScreen,
                           bool controlsVisible, bool maskMode, bool rotateMaskOffered) {
    ButtonRow row;
    if (layout.empty || !controlsVisible)
        return row;
    row.visible = true;
    const int a = !maskMode ? 153 : rotateMaskOffered ? 372 : 300;
    int left = layout.x;
    int right = layout.x + layout.width;
    // A picture 100 wide at x 50 with `a` 153 gets 53 / 2 = 26 more on the left, so the row runs
    // from 24 to 177.
    if (right - left < a) {
        left -= (a - (right - left)) / 2;
        right = left + a;
    }
    const int bottom = layout.y + layout.height;
    int r = right + 2;
    row.top = bottom + 6;
    // Only the tab buttons move to the view's bottom left; the mask tool's row stays with the
    // picture.
    if (fullScreen) {
        row.top = clientHeight - 15;
        r = a + 2;
    }
    row.print = r - 153;
    row.email = r - 108;
    row.copy = r - 62;
    row.maskTop = bottom + 6;
    row.proportion = left;
    int last = left;
    if (maskMode && rotateMaskOffered) {
        row.rotateMask = left + 72;
        last = row.rotateMask;
    }
    // Crop takes Rotate Mask's place when that is not offered: `left` + 72 instead of `left` +
    // 144.
    row.crop = last + 72;
    return row;
}

// Reads only positions from `row`, not `visible`, so the caller decides whether the buttons show.
EditButtonPlaces PlaceUndoRevert(const ButtonRow& row, int undoWidth, int revertWidth,
                                 int clientWidth, int clientHeight) {
    constexpr int kEdge = 2;
    constexpr int kBetween = 4;
    constexpr int kBeside = 6;
    const int group = undoWidth + kBetween + revertWidth;
    const int rowEnd = row.copy + kTabButtonWidth;
    const auto at = [&](int left, int top) {
        return EditButtonPlaces{left, left + undoWidth + kBetween, top};
    };
    if (const int left = row.print - kBeside - group; left >= kEdge)
        return at(left, row.top);
    if (const int left = rowEnd + kBeside; left + group <= clientWidth - kEdge)
        return at(left, row.top);
    // The inner maximum keeps the clamp's limits in order when the group is wider than the view;
    // it then starts at the left edge.
    const int left =
        std::clamp(rowEnd - group, kEdge, std::max(kEdge, clientWidth - kEdge - group));
    const int below = row.top + kViewButtonHeight + kBetween;
    // A full-screen row already ends at the view's bottom, so there the buttons go above it.
    if (below + kViewButtonHeight <= clientHeight)
        return at(left, below);
    return at(left, row.top - kViewButtonHeight - kBetween);
}

} // namespace kestrova
