/*
 * Draws pixel blocks through a QPainter, scaled to the target rectangle. The mode set last decides
 * the smoothing of later draws.
 */
#include "output/painter_surface.h"

#include "output/borrowed_image.h"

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
    // The image only borrows the source's pixels, so they must stay alive until drawImage returns.
    const QImage image = BorrowedImage(source);
    m_painter.save();
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
    m_painter.drawImage(QRect(x, y, width, height), image);
    m_painter.restore();
}

} // namespace kestrova
