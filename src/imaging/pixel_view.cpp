/*
 * Copies and compares pixels between two views that may differ in stride and pixel size. Both
 * functions go row by row through Row(), handling a row as one block when both sides have 3-byte
 * pixels and pixel by pixel otherwise.
 */
#include "imaging/pixel_view.h"

#include <algorithm>
#include <cstring>

namespace kestrova {

void CopyPixels(const PixelView& source, const PixelView& target) {
    if (!source.valid || !target.valid)
        return;
    const int width = std::min(source.width, target.width);
    const int height = std::min(source.height, target.height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source.Row(y);
        std::uint8_t* out = target.Row(y);
        if (source.bytesPerPixel == 3 && target.bytesPerPixel == 3) {
            // Only width x 3 bytes are copied, so the target's row padding stays as it was. The
            // two rows must not overlap, as memcpy requires.
            std::memcpy(out, in, static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            in += source.bytesPerPixel;
            out += target.bytesPerPixel;
        }
    }
}

bool SamePixels(const PixelView& a, const PixelView& b) {
    if (!a.valid || !b.valid || a.width != b.width || a.height != b.height)
        return false;
    // Comparing row by row keeps padding out of the result, and the loops below leave out a fourth
    // byte too, so a 24-bit and a 32-bit view can be equal.
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t* left = a.Row(y);
        const std::uint8_t* right = b.Row(y);
        if (a.bytesPerPixel == 3 && b.bytesPerPixel == 3) {
            if (std::memcmp(left, right, static_cast<std::size_t>(a.width) * 3) != 0)
                return false;
            continue;
        }
        for (int x = 0; x < a.width; ++x) {
            if (std::memcmp(left, right, 3) != 0)
                return false;
            left += a.bytesPerPixel;
            right += b.bytesPerPixel;
        }
    }
    return true;
}

} // namespace kestrova
