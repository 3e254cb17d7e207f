#pragma once
// Small JPEG files built in the test itself: real libjpeg-turbo encodes of a textured
// picture, with chosen segments spliced in, and Exif blocks written byte by byte.

#include "imaging/jpeg_codec.h"
#include "imaging/pixel_view.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrova::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline std::string ToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Deterministic BGR pixels with texture: gradients plus a fine checker.
inline std::vector<std::uint8_t> TexturedPixels(int width, int height) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            const int checker = ((x / 3 + y / 3) & 1) * 24;
            row[3 * x] =
                static_cast<std::uint8_t>((x * 255 / std::max(1, width - 1)) / 2 + checker);
            row[3 * x + 1] =
                static_cast<std::uint8_t>((y * 255 / std::max(1, height - 1)) / 2 + checker);
            row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) * 7) & 0x7F);
        }
    }
    return pixels;
}

inline PixelView ViewOf(std::vector<std::uint8_t>& pixels, int width, int height) {
    return PixelView{
        pixels.data(), static_cast<std::ptrdiff_t>(RowStride(width, 3)), 3, width, height, true};
}

// A textured width x height picture encoded by libjpeg-turbo (SOI, JFIF APP0, DQT, ...).
inline Bytes MakeJpeg(int width, int height, int quality = 85) {
    auto pixels = TexturedPixels(width, height);
    return EncodeJpeg(ViewOf(pixels, width, height), quality);
}

// One segment: 0xFF, marker, big-endian length, payload.
inline std::string Segment(int marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    std::string s = {static_cast<char>(0xFF), static_cast<char>(marker),
                     static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    return s + payload;
}

// The encoded stream from its first segment after APP0 (DQT ... EOI).
inline std::string TailAfterApp0(const Bytes& jpeg) {
    std::size_t pos = 2;
    while (jpeg[pos + 1] == 0xE0)
        pos += 2 + (std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
    return std::string(jpeg.begin() + static_cast<std::ptrdiff_t>(pos), jpeg.end());
}

// SOI, the given segments in order, then the encoded picture's tables, scan and EOI.
inline Bytes WithSegments(const Bytes& jpeg, std::initializer_list<std::string> segments) {
    std::string out = "\xFF\xD8";
    for (const std::string& s : segments)
        out += s;
    return ToBytes(out + TailAfterApp0(jpeg));
}

inline std::string XmpPayload(const std::string& packet) {
    return std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
}

// Writes a TIFF structure (an Exif block) byte by byte in either byte order.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : m_big(bigEndian) {
        m_bytes = bigEndian ? "MM" : "II";
        U16(42);
        U32(8);
    }
    void U16(unsigned v) {
        if (m_big)
            m_bytes += {static_cast<char>(v >> 8), static_cast<char>(v)};
        else
            m_bytes += {static_cast<char>(v), static_cast<char>(v >> 8)};
    }
    void U32(std::uint32_t v) {
        if (m_big) {
            U16(v >> 16);
            U16(v & 0xFFFF);
        } else {
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
    }
    void Entry(unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    // Overwrites a 32-bit value at `at`.
    void Patch32(std::size_t at, std::uint32_t v) {
        std::string saved = m_bytes.substr(at + 4);
        m_bytes.resize(at);
        U32(v);
        m_bytes += saved;
    }
    std::size_t Size() const { return m_bytes.size(); }
    std::string& Text() { return m_bytes; }
    Bytes Block() const { return ToBytes(m_bytes); }

private:
    bool m_big;
    std::string m_bytes;
};

// An Exif block whose IFD0 holds one entry: 0x0132 of `type` and `count` with `text`
// stored after the directory. `inSubDirectory` puts it in the Exif sub-directory instead.
inline Bytes DateExif(const std::string& text, bool bigEndian = false, unsigned type = 2,
                      std::uint32_t count = 20, bool inSubDirectory = false) {
    TiffWriter t(bigEndian);
    if (!inSubDirectory) {
        t.U16(1);
        t.Entry(0x0132, type, count, 8 + 2 + 12 + 4);
        t.U32(0);
    } else {
        t.U16(1);
        t.Entry(0x8769, 4, 1, 8 + 2 + 12 + 4);
        t.U32(0);
        t.U16(1);
        t.Entry(0x0132, type, count, 26 + 2 + 12 + 4);
        t.U32(0);
    }
    t.Text() += text;
    t.Text().resize(t.Size() + 4, '\0');
    return t.Block();
}

inline std::string ExifPayload(const Bytes& block) {
    return std::string("Exif\0\0", 6) + ToString(block);
}

} // namespace kestrova::test
