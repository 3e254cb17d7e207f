/*
 * Draws blocks of pixels through a QPainter, scaled to a target rectangle, with the smoothing last
 * chosen by SetStretchMode.
 */
#include "output/painter_surface.h"

#include <QImage>
#include <QPainter>

namespace kestrova {

bool PainterSurface::SetStretchMode(StretchMode mode) {
    m_smooth = mode == StretchMode::Halftone;
    return true;
}

void PainterSurface::StretchPixels(int x, int y, int width, int height, const PixelView& source,
                                   const BitmapInfo&) {
    if (!source.valid || source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0)
        return;
    // Blue, green, red bytes (and a fourth that is not alpha for us).
    const QImage::Format format =
        source.bytesPerPixel == 4 ? QImage::Format_RGB32 : QImage::Format_BGR888;
    // The image borrows the caller's pixels and stride, so they must stay valid until drawImage
    // returns.
    const QImage image(static_cast<const uchar*>(source.pixels), source.width, source.height,
                       static_cast<qsizetype>(source.stride), format);
    // Saving and restoring keeps the smoothing hint from leaking into the caller's later drawing.
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
    m_painter.drawImage(QRect(x, y, width, height), image);
    m_painter.restore();
}

} // namespace kestrova
