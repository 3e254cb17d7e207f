#pragma once

#include "imaging/drawing_surface.h"

namespace kestrova {

// A surface over a block of pixels. Halftone is the area-averaging resampler;
// colour-on-colour takes the nearest source pixel.
class PixelSurface final : public DrawingSurface {
public:
    explicit PixelSurface(const PixelView& target) : m_target(target) {}
    bool SetStretchMode(StretchMode mode) override;
    void StretchPixels(int x, int y, int width, int height, const PixelView& source,
                       const BitmapInfo& info) override;
    StretchMode Mode() const { return m_mode; }

private:
    PixelView m_target;
    StretchMode m_mode = StretchMode::ColorOnColor;
};

} // namespace kestrova
