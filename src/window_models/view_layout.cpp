#include "window_models/view_layout.h"

#include <algorithm>

namespace kestrova {

namespace {

// FitRatio with enlarging: the smaller of the two ratios, the vertical one when equal.
double Fit(double boxWidth, double boxHeight, ImageSize basis) {
    if (basis.width <= 0 || basis.height <= 0)
        return 0;
    const double rx = boxWidth / basis.width;
    const double ry = boxHeight / basis.height;
    return rx < ry ? rx : ry;
}

} // namespace

PictureLayout LayOutPicture(int clientWidth, int clientHeight, bool fullScreen, ImageSize size,
                            ImageSize fileSize) {
    PictureLayout layout;
    if (size.width <= 0 || size.height <= 0)
        return layout;
    if (fileSize.width <= 0 || fileSize.height <= 0)
        fileSize = size;
    const int areaWidth = fullScreen ? clientWidth : clientWidth - kAreaInsetLeft - kAreaInsetRight;
    const int areaHeight =
        fullScreen ? clientHeight : clientHeight - kAreaInsetTop - kAreaInsetBottom;
    layout.scale = Fit(areaWidth, areaHeight, size);
    layout.fileScale = Fit(areaWidth, areaHeight, fileSize);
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

bool ScreenToPhoto(const PictureLayout& layout, ImageSize fileSize, int screenX, int screenY,
                   int& photoX, int& photoY) {
    if (layout.empty || layout.fileScale <= 0)
        return false;
    const int dx = screenX - layout.x;
    const int dy = screenY - layout.y;
    if (dx < 0 || dy < 0 || dx >= layout.width || dy >= layout.height)
        return false;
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
    if (right - left < a) {
        left -= (a - (right - left)) / 2;
        right = left + a;
    }
    const int bottom = layout.y + layout.height;
    int r = right + 2;
    row.top = bottom + 6;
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
    row.crop = last + 72;
    return row;
}

} // namespace kestrova
