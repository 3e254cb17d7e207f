#pragma once
// The one bridge from the program's own pictures to Qt's: a QImage over a PixelView's
// pixels (blue, green, red bytes, and with four bytes a fourth that is not alpha), made
// without copying them. The QImage borrows the pixels and is valid only while they live;
// copy() it to keep it longer.

#include "imaging/pixel_view.h"

#include <QImage>

namespace kestrova {

// A null image for an invalid or empty view.
inline QImage BorrowedImage(const PixelView& view) {
    if (!view.valid || view.width <= 0 || view.height <= 0)
        return {};
    const QImage::Format format =
        view.bytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
    return QImage(static_cast<const uchar*>(view.pixels), view.width, view.height,
                  static_cast<qsizetype>(view.stride), format);
}

} // namespace kestrova
