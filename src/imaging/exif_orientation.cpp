/*
 * Finds the orientation value in a JPEG stream or a bare Exif block, reads or rewrites it, and
 * turns its eight values into geometry for points and pixels. On the tag side, FindExifBlock
 * narrows a stream to its Exif bytes and FindOrientation narrows those to the offset of two bytes,
 * so readers and writers agree on the place. On the geometry side, the kAxes table is the one
 * source: matrices, point mappings and the pixel copy derive from it, so a changed row changes
 * them together. No state is kept between calls.
 */
#include "imaging/exif_orientation.h"

#include "imaging/exif_directory_walk.h"

#include <cstring>

namespace kestrova {
namespace {

constexpr std::uint16_t kShortType = 3;

// Where the orientation value lies in an Exif block: the offset of its two bytes and the
// block's byte order. Only the first image directory counts: later directories describe
// the embedded preview, whose tag is not the photo's.
struct TagPlace {
    std::size_t offset = 0;
    bool bigEndian = false;
};

// Gives an offset rather than a pointer, so that SetExifBlockOrientation can apply it to its own
// writable view of the same bytes. The value itself is not judged here: a tag holding 0 is still
// found, which lets it be overwritten although ExifBlockOrientation reports nothing for it.
std::optional<TagPlace> FindOrientation(std::span<const std::uint8_t> block) {
    const auto entry = FindFirstDirectoryTag(block, kOrientationTag);
    if (!entry || entry->type != kShortType || entry->count < 1)
        return std::nullopt;
    return TagPlace{static_cast<std::size_t>(entry->value.data() - block.data()), block[0] == 'M'};
}

std::uint16_t U16(const std::uint8_t* p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

// The Exif block of a JPEG stream (the first APP1 that is Exif, before the first scan),
// as an offset into the stream and a length; nothing when there is none.
std::optional<std::pair<std::size_t, std::size_t>>
FindExifBlock(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    // Each round starts at the FF before a marker. With the Exif segment straight after the two
    // start bytes, the marker is at 3, the payload at 6 and the returned block at 12.
    std::size_t pos = 2;
    while (pos < jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            return std::nullopt;
        // A marker may be preceded by several FF fill bytes; the loop leaves pos on the marker
        // itself.
        while (pos < jpeg.size() && jpeg[pos] == 0xFF)
            ++pos;
        if (pos + 3 > jpeg.size())
            return std::nullopt;
        const std::uint8_t marker = jpeg[pos];
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        // The length is big-endian whatever the Exif block's own order, and counts its own two
        // bytes: 00 20 means 32, so 30 bytes of payload. Below 2 the subtraction that follows
        // would wrap.
        const std::size_t length = std::size_t{jpeg[pos + 1]} << 8 | jpeg[pos + 2];
        if (length < 2 || length - 2 > jpeg.size() - (pos + 3))
            return std::nullopt;
        const std::size_t payload = pos + 3;
        const std::size_t payloadLength = length - 2;
        // More than 13 means at least 14 bytes: six for the name and eight for the TIFF header, so
        // the byte order marks can be read. An APP1 with other content, such as XMP, is stepped
        // over.
        if (marker == 0xE1 && payloadLength > 13 &&
            std::memcmp(jpeg.data() + payload, "Exif\0\0", 6) == 0 &&
            ((jpeg[payload + 6] == 'I' && jpeg[payload + 7] == 'I') ||
             (jpeg[payload + 6] == 'M' && jpeg[payload + 7] == 'M')))
            return std::pair{payload + 6, payloadLength - 6};
        pos = payload + payloadLength;
    }
    return std::nullopt;
}

// A transform as a signed permutation of the axes: first an optional exchange of x and y
// (transpose), then optional mirrors of x and y.
struct Axes {
    bool transpose = false;
    bool mirrorX = false;
    bool mirrorY = false;
};

constexpr Axes kAxes[9] = {
    {},                    // unused
    {false, false, false}, // 1
    {false, true, false},  // 2
    {false, true, true},   // 3
    {false, false, true},  // 4
    {true, false, false},  // 5
    {true, true, false},   // 6
    {true, true, true},    // 7
    {true, false, true},   // 8
};

// Keeps the index into kAxes within 1 to 8, so callers may pass any number.
int Valid(int orientation) {
    return orientation >= 1 && orientation <= 8 ? orientation : kUpright;
}

// The 2 x 2 signed permutation matrix of a transform, acting on centred coordinates.
struct Matrix {
    int a, b, c, d; // [a b; c d]
};

// The first row gives the new x and the second the new y, so a mirror negates one whole row after
// the exchange. For 6 that is [0 1; 1 0] turned into [0 -1; 1 0].
Matrix MatrixOf(int orientation) {
    const Axes& t = kAxes[Valid(orientation)];
    Matrix m = t.transpose ? Matrix{0, 1, 1, 0} : Matrix{1, 0, 0, 1};
    if (t.mirrorX) {
        m.a = -m.a;
        m.b = -m.b;
    }
    if (t.mirrorY) {
        m.c = -m.c;
        m.d = -m.d;
    }
    return m;
}

} // namespace

std::optional<int> ExifBlockOrientation(std::span<const std::uint8_t> block) {
    const auto place = FindOrientation(block);
    if (!place)
        return std::nullopt;
    const int value = U16(block.data() + place->offset, place->bigEndian);
    if (value < 1 || value > 8)
        return std::nullopt;
    return value;
}

// The first Exif segment settles the answer: when it has no usable tag, later segments are not
// tried.
std::optional<int> JpegOrientationTag(std::span<const std::uint8_t> jpeg) {
    const auto block = FindExifBlock(jpeg);
    if (!block)
        return std::nullopt;
    return ExifBlockOrientation(jpeg.subspan(block->first, block->second));
}

// Both checks come before the first write, so a refused call leaves the block untouched.
// Orientation 6 is written as 00 06 in a big-endian block and as 06 00 in a little-endian one.
bool SetExifBlockOrientation(std::span<std::uint8_t> block, int orientation) {
    const auto place = FindOrientation(block);
    if (!place || orientation < 1 || orientation > 8)
        return false;
    std::uint8_t* value = block.data() + place->offset;
    value[0] = static_cast<std::uint8_t>(place->bigEndian ? 0 : orientation);
    value[1] = static_cast<std::uint8_t>(place->bigEndian ? orientation : 0);
    return true;
}

bool SetExifBlockUpright(std::span<std::uint8_t> block) {
    return SetExifBlockOrientation(block, kUpright);
}

std::vector<std::uint8_t> ExifBlockWithOrientation(std::span<const std::uint8_t> block,
                                                   int orientation) {
    std::vector<std::uint8_t> out(block.begin(), block.end());
    // Each way is checked by reading the tag back: a damaged block whose tag cannot be
    // read as written goes on to the next way.
    if (SetExifBlockOrientation(out, orientation) && ExifBlockOrientation(out) == orientation)
        return out;
    // The failed attempt may have changed bytes in the copy, so the next way starts again from the
    // original.
    out.assign(block.begin(), block.end());
    const auto value = static_cast<std::uint8_t>(orientation);
    const bool big = block.size() >= 8 && block[0] == 'M' && block[1] == 'M';
    const bool little = block.size() >= 8 && block[0] == 'I' && block[1] == 'I';
    if (big || little) {
        auto u16 = [&](std::size_t at) { return U16(block.data() + at, big); };
        auto u32 = [&](std::size_t at) {
            return big ? std::uint32_t{u16(at)} << 16 | u16(at + 2)
                       : std::uint32_t{u16(at + 2)} << 16 | u16(at);
        };
        const std::uint32_t first = u32(4);
        // The byte order tests above require 8 bytes, so this subtraction cannot wrap; the test
        // keeps the two count bytes inside the block.
        if (first <= block.size() - 2) {
            const std::uint16_t count = u16(first);
            const std::size_t end = first + 2 + std::size_t{12} * count;
            // The count must have room for one more entry in its 16 bits, and the old directory
            // must be whole, including the 4-byte link after its entries.
            if (count < 0xFFFF && end + 4 <= block.size()) {
                auto put16 = [&](std::uint16_t v) {
                    out.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v & 0xFF));
                    out.push_back(static_cast<std::uint8_t>(big ? v & 0xFF : v >> 8));
                };
                // Copies from `block`, not from `out`, because growing `out` may move its storage.
                auto putBytes = [&](std::size_t at, std::size_t n) {
                    out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                               block.begin() + static_cast<std::ptrdiff_t>(at + n));
                };
                if (out.size() % 2 != 0)
                    out.push_back(0); // directories start on a word boundary
                // Taken after the padding: a 101-byte block gets its new directory at 102. With 2
                // old entries that directory takes 2 + 3 * 12 + 4 = 42 bytes.
                const auto offset = static_cast<std::uint32_t>(out.size());
                put16(static_cast<std::uint16_t>(count + 1));
                bool placed = false;
                auto putOrientation = [&] {
                    put16(kOrientationTag);
                    put16(kShortType);
                    // The 32-bit count of 1 goes out as two halves, whose order depends on the
                    // byte order. The value then fills the first two of its four bytes, and zeros
                    // the rest.
                    put16(big ? 0 : 1);
                    put16(big ? 1 : 0);
                    put16(value);
                    put16(0);
                    placed = true;
                };
                for (std::uint16_t i = 0; i < count; ++i) {
                    const std::size_t entry = first + 2 + std::size_t{12} * i;
                    // TIFF directories are sorted by tag, so the new entry goes before the first
                    // larger one, or after the loop when there is none.
                    if (!placed && u16(entry) > kOrientationTag)
                        putOrientation();
                    putBytes(entry, 12);
                }
                if (!placed)
                    putOrientation();
                putBytes(end, 4); // the next-directory link
                // Bytes 4 to 7 of the header name the first directory. Pointing them at the new
                // one leaves the old directory in place but out of use.
                for (int i = 0; i < 4; ++i)
                    out[4 + static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>(big ? offset >> (24 - 8 * i) : offset >> (8 * i));
                if (ExifBlockOrientation(out) == orientation)
                    return out;
            }
        }
    }
    // "MM", 42, the first directory at 8; one entry (SHORT, count 1) and no next directory.
    return {'M', 'M', 0, 42, 0, 0,     0, 8, 0, 1, 0x01, 0x12, 0, 3,
            0,   0,   0, 1,  0, value, 0, 0, 0, 0, 0,    0,    0, 0};
}

bool SetJpegOrientationUpright(std::span<std::uint8_t> jpeg) {
    const auto block = FindExifBlock(jpeg);
    return block && SetExifBlockUpright(jpeg.subspan(block->first, block->second));
}

int CombineOrientations(int first, int second) {
    const Matrix f = MatrixOf(first);
    const Matrix s = MatrixOf(second);
    // This is s times f, since the second transform acts on the result of the first. The order
    // matters: 6 then 2 gives 5, while 2 then 6 gives 7. Two quarter turns, 6 and 6, give 3.
    const Matrix m{s.a * f.a + s.b * f.c, s.a * f.b + s.b * f.d, s.c * f.a + s.d * f.c,
                   s.c * f.b + s.d * f.d};
    for (int o = 1; o <= 8; ++o) {
        const Matrix candidate = MatrixOf(o);
        if (candidate.a == m.a && candidate.b == m.b && candidate.c == m.c && candidate.d == m.d)
            return o;
    }
    return kUpright; // unreachable: the eight form a group
}

// The angle is not reduced first: 450 gives 1, so a caller brings it into 0 to 270 beforehand.
int OrientationOfTurn(int clockwiseDegrees) {
    switch (clockwiseDegrees) {
    case 90:
        return 6;
    case 180:
        return 3;
    case 270:
        return 8;
    default:
        return kUpright;
    }
}

// Undoes StoredToUpright in reverse order: the mirrors first, measured on the upright sides, then
// the exchange. For 6 and a stored 4 x 3 picture, upright (0, 0) becomes ux = 3 - 1 - 0 = 2, uy =
// 0, and so stored (0, 2), the bottom left corner. The point is not checked against the picture.
StoredPoint UprightToStored(int orientation, int width, int height, int x, int y) {
    const Axes& t = kAxes[Valid(orientation)];
    const int uprightWidth = t.transpose ? height : width;
    const int uprightHeight = t.transpose ? width : height;
    const int ux = t.mirrorX ? uprightWidth - 1 - x : x;
    const int uy = t.mirrorY ? uprightHeight - 1 - y : y;
    return t.transpose ? StoredPoint{uy, ux} : StoredPoint{ux, uy};
}

// Exchange first, then mirror on the upright sides, as kAxes defines the steps. Stored (0, 2) of a
// 4 x 3 picture under 6 becomes (2, 0) and then (0, 0).
StoredPoint StoredToUpright(int orientation, int width, int height, int x, int y) {
    const Axes& t = kAxes[Valid(orientation)];
    const int uprightWidth = t.transpose ? height : width;
    const int uprightHeight = t.transpose ? width : height;
    int ux = t.transpose ? y : x;
    int uy = t.transpose ? x : y;
    if (t.mirrorX)
        ux = uprightWidth - 1 - ux;
    if (t.mirrorY)
        uy = uprightHeight - 1 - uy;
    return {ux, uy};
}

OrientedPixels OrientPixels(const PixelView& stored, int orientation) {
    if (!stored.valid || stored.width < 1 || stored.height < 1 ||
        (stored.bytesPerPixel != 3 && stored.bytesPerPixel != 4))
        return {};
    const Axes& t = kAxes[Valid(orientation)];
    OrientedPixels out;
    out.width = t.transpose ? stored.height : stored.width;
    out.height = t.transpose ? stored.width : stored.height;
    const std::size_t stride = RowStride(out.width, 3);
    // make_unique clears the array, which is what makes the row padding zero: the copy loop writes
    // only the pixels.
    out.pixels = std::make_unique<std::uint8_t[]>(stride * static_cast<std::size_t>(out.height));
    const std::ptrdiff_t bpp = stored.bytesPerPixel;
    // Walk each upright row as a straight line through the stored picture: a start pixel
    // and a step, so the inner loop is a copy and an add.
    for (int y = 0; y < out.height; ++y) {
        const StoredPoint first = UprightToStored(orientation, stored.width, stored.height, 0, y);
        const std::uint8_t* from = stored.Row(first.y) + first.x * bpp;
        // One step right in the upright row is one stored row when the axes are exchanged, else
        // one stored pixel, and backwards when x is mirrored. For 6 each upright row reads a
        // stored column from the bottom up.
        std::ptrdiff_t step;
        if (t.transpose)
            step = t.mirrorX ? -stored.stride : stored.stride;
        else
            step = t.mirrorX ? -bpp : bpp;
        std::uint8_t* to = out.pixels.get() + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < out.width; ++x, from += step, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
    return out;
}

} // namespace kestrova
