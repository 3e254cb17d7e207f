#pragma once
// A non-owning rectangle of pixels, the way pixels are handed between images and edits.
// Pixels are blue, green, red (and a fourth byte for 4-byte pixels), top row first.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kestrova {

struct PixelView {
    std::uint8_t* pixels = nullptr; // first pixel of the first row
    std::ptrdiff_t stride = 0;      // bytes from one row to the next
    int bytesPerPixel = 3;          // 3 or 4
    int width = 0;
    int height = 0;
    bool valid = false;

    std::uint8_t* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Told while a picture is decoded: the block of rows (its whole size) and how many rows
// from the top are final. Called on the decoding thread; must not throw. rowsDone < 0: the
// decoding failed and the block is freed once the call returns, so the call must not
// return while anything still reads it.
using DecodeProgress = std::function<void(const PixelView& block, int rowsDone)>;

// Bytes per row of a bitmap: width × bytes per pixel rounded up to a multiple of 4.
constexpr std::size_t RowStride(int width, int bytesPerPixel) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel) + 3) &
           ~static_cast<std::size_t>(3);
}

// Copies the first three bytes of every pixel of `source` into `target` (a fourth byte of
// the target is left alone). Copies the rectangle both views share; invalid views copy
// nothing.
void CopyPixels(const PixelView& source, const PixelView& target);

// Whether two views of the same size hold the same first three bytes in every pixel. Views
// of different sizes, or an invalid view, are never the same.
bool SamePixels(const PixelView& a, const PixelView& b);

} // namespace kestrova
