#pragma once
// Small owning pictures for the edit kernels' tests: deterministic synthetic content and a
// hash of the pixels (padding excluded) for golden values.

#include "imaging/pixel_view.h"

#include <cstdint>
#include <vector>

namespace kestrova::test {

class TestPicture {
public:
    TestPicture(int width, int height, int bytesPerPixel = 3)
        : m_width(width), m_height(height), m_bytesPerPixel(bytesPerPixel),
          m_stride(RowStride(width, bytesPerPixel)), m_bytes(m_stride * height, 0) {}

    PixelView View() {
        return {m_bytes.data(),  static_cast<std::ptrdiff_t>(m_stride),
                m_bytesPerPixel, m_width,
                m_height,        true};
    }
    std::uint8_t* At(int x, int y) { return m_bytes.data() + y * m_stride + x * m_bytesPerPixel; }
    // Sets the pixel from red, green, blue (stored blue, green, red).
    void Set(int x, int y, int red, int green, int blue) {
        std::uint8_t* p = At(x, y);
        p[0] = static_cast<std::uint8_t>(blue);
        p[1] = static_cast<std::uint8_t>(green);
        p[2] = static_cast<std::uint8_t>(red);
    }
    void Fill(int red, int green, int blue) {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                Set(x, y, red, green, blue);
    }
    // Gradients mixed with a seeded pseudo-random texture: every level and hue occurs.
    void FillSynthetic(std::uint32_t seed) {
        std::uint32_t state = seed;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                state = state * 1664525u + 1013904223u;
                const int noise = static_cast<int>(state >> 26); // 0..63
                Set(x, y, (x * 255 / (m_width - 1) + noise) % 256,
                    (y * 200 / (m_height - 1) + noise / 2) % 256, ((x + y) * 3 + noise) % 256);
                if (m_bytesPerPixel == 4)
                    At(x, y)[3] = static_cast<std::uint8_t>(state >> 8);
            }
    }
    // FNV-1a over the pixel bytes (all bytes of each pixel, no row padding).
    std::uint64_t Hash() const {
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < m_height; ++y)
            for (std::size_t i = 0; i < static_cast<std::size_t>(m_width * m_bytesPerPixel); ++i) {
                hash ^= m_bytes[y * m_stride + i];
                hash *= 1099511628211ull;
            }
        return hash;
    }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width;
    int m_height;
    int m_bytesPerPixel;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_bytes;
};

} // namespace kestrova::test
