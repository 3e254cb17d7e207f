#pragma once
// A DrawingSurface over a QPainter, so that PhotoImage::DrawScaled can draw on a printer,
// a PDF page, a recorded picture or a QImage. The pixels are wrapped in a QImage without
// copying; averaging is Qt's smooth transform.

#include "imaging/drawing_surface.h"

class QPainter;

namespace kestrova {

class PainterSurface final : public DrawingSurface {
public:
    explicit PainterSurface(QPainter& painter) : m_painter(painter) {}
    bool SetStretchMode(StretchMode mode) override;
    void StretchPixels(int x, int y, int width, int height, const PixelView& source,
                       const BitmapInfo& info) override;

private:
    QPainter& m_painter;
    bool m_smooth = false;
};

} // namespace kestrova
