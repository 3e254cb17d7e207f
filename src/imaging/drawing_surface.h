#pragma once
// What PhotoImage::DrawScaled draws on: a small drawing-surface interface. The screen and
// the printer implement it with Qt (a QImage that wraps the pixels without copying, drawn
// with a smooth transform); PixelSurface (pixel_surface.h) implements it over a block of
// pixels with our own area-averaging resampler. Used by one thread at a time.

#include "imaging/bitmap_info.h"
#include "imaging/pixel_view.h"

namespace kestrova {

enum class StretchMode {
    Halftone,     // averaging: every target pixel is the mean of what it covers
    ColorOnColor, // drops rows and columns; the fallback when averaging is refused
};

class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;
    // Returns false when the surface cannot stretch that way (the mode is then unchanged).
    virtual bool SetStretchMode(StretchMode mode) = 0;
    // Stretches the whole of `source` (described by `info`) into the rectangle at (x, y) of
    // `width` x `height`, clipped to the surface; a plain copy, no blending.
    virtual void StretchPixels(int x, int y, int width, int height, const PixelView& source,
                               const BitmapInfo& info) = 0;
};

} // namespace kestrova
