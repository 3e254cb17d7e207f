#pragma once
// The bitmap header every PhotoImage carries, laid out as the Windows BITMAPINFO it stands
// for: a 40-byte BITMAPINFOHEADER followed by one all-zero colour-table entry. Rows are
// stored top row first, which the header says with a negative height.

#include <cstdint>

namespace kestrova {

struct BitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // negative: top row first
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 24;   // 24 or 32
    std::uint32_t biCompression = 0; // BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct BitmapInfo {
    BitmapInfoHeader header;
    std::uint8_t colors[4] = {0, 0, 0, 0};

    static BitmapInfo ForTopDown(int width, int height, int bitCount) {
        BitmapInfo info;
        info.header.biWidth = width;
        info.header.biHeight = -height;
        info.header.biBitCount = static_cast<std::uint16_t>(bitCount);
        return info;
    }
};

} // namespace kestrova
