/*
 * Draws a scaled picture into a block of pixels in memory, clipping whatever falls outside. A
 * target rectangle that lies fully inside is written in place; any other is first stretched whole
 * into a scratch block, from which the visible part is copied. Both routes use the same scaling
 * code, chosen by the mode last set, so clipping does not change how the visible pixels are
 * computed.
 */
#include "imaging/pixel_surface.h"
#include "imaging/area_resampler.h"

#include <algorithm>
#include <memory>

namespace kestrova {

// Accepts every mode, so PhotoImage::DrawScaled does not fall back from averaging on this surface.
bool PixelSurface::SetStretchMode(StretchMode mode) {
    m_mode = mode;
    return true;
}

void PixelSurface::StretchPixels(int x, int y, int width, int height, const PixelView& source,
                                 const BitmapInfo& /*info*/) {
    if (!m_target.valid || !source.valid || width < 1 || height < 1)
        return;
    // Fully inside the surface: draw straight into it.
    const bool inside =
        x >= 0 && y >= 0 && x + width <= m_target.width && y + height <= m_target.height;
    PixelView place = m_target;
    std::unique_ptr<std::uint8_t[]> scratch;
    if (inside) {
        // A window into the target: it keeps the target's stride and pixel size, and only its
        // origin and size change.
        place.pixels = m_target.Row(y) + static_cast<std::ptrdiff_t>(x) * m_target.bytesPerPixel;
        place.width = width;
        place.height = height;
    } else {
        // Partly outside: stretch into a scratch block, then copy the visible part.
        const std::size_t stride = RowStride(width, 3);
        scratch = std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(height));
        place =
            PixelView{scratch.get(), static_cast<std::ptrdiff_t>(stride), 3, width, height, true};
    }
    if (m_mode == StretchMode::Halftone) {
        ResampleArea(source, place);
    } else {
        for (int ty = 0; ty < height; ++ty) {
            // Multiplying before dividing, in 64 bits, spreads the rows evenly without overflow:
            // 10 source rows drawn as 4 take rows 0, 2, 5 and 7. Since ty < height, sy stays below
            // source.height.
            const int sy = static_cast<int>(static_cast<long long>(ty) * source.height / height);
            const std::uint8_t* in = source.Row(sy);
            std::uint8_t* out = place.Row(ty);
            for (int tx = 0; tx < width; ++tx) {
                const int sx = static_cast<int>(static_cast<long long>(tx) * source.width / width);
                const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(sx) * source.bytesPerPixel;
                std::uint8_t* q = out + static_cast<std::ptrdiff_t>(tx) * place.bytesPerPixel;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
            }
        }
    }
    if (inside)
        return;
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(m_target.width, x + width);
    const int bottom = std::min(m_target.height, y + height);
    if (left >= right || top >= bottom)
        return;
    PixelView from = place;
    // Skips the clipped rows and columns of the 3-byte scratch pixels. With x = -3 and width 10 on
    // a wide enough surface, left is 0 and right is 7, so copying starts 3 pixels (9 bytes) in and
    // takes 7.
    from.pixels = place.Row(top - y) + static_cast<std::ptrdiff_t>(left - x) * 3;
    from.width = right - left;
    from.height = bottom - top;
    PixelView to = m_target;
    to.pixels = m_target.Row(top) + static_cast<std::ptrdiff_t>(left) * m_target.bytesPerPixel;
    to.width = from.width;
    to.height = from.height;
    CopyPixels(from, to);
}

} // namespace kestrova
