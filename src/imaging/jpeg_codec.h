#pragma once
// The JPEG codec under PhotoImage: libjpeg-turbo's libjpeg API, driven so that a codec
// error never ends the program (the library's own handler would call exit()) and a hostile
// header never makes it allocate more than the data can stand for.
//
// Errors carry the program's messages: std::runtime_error "Cannot initialize Intel Jpeg
// library\n" when the codec cannot start; std::domain_error "Cannot read JPEG header",
// "Cannot allocate memory for JPEG\n", "Cannot read JPEG data from file\n", "Unsupported
// number of channels", "Unsupported bitcount", "Cannot write JPEG data to file\n".

#include "app/string_table.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrova {

inline constexpr int kJpegInitError = 21512;
inline constexpr int kJpegHeaderError = 21513;
inline constexpr int kJpegMemoryError = 21514;
inline constexpr int kJpegReadError = 21515;
inline constexpr int kJpegChannelsError = 21516;
inline constexpr int kJpegBitCountError = 21517;
inline constexpr int kJpegWriteError = 21518;

// The largest pixel block a decode may allocate (1 GiB, about 350 megapixels at 24 bits).
inline constexpr std::size_t kMaxDecodedBytes = std::size_t{1} << 30;

// rx = boxWidth / basisWidth, ry = boxHeight / basisHeight. Without enlarging, 1 when both
// are at least 1; otherwise the smaller of the two (ry when equal). A zero basis side
// counts as an infinite ratio on that side.
double FitRatio(double boxWidth, double boxHeight, bool allowEnlarge, int basisWidth,
                int basisHeight);

// The decoder's reduction (1, 2, 4 or 8) for a picture of width x height loaded for the
// requested box: 1 for a 0 x 0 request; else from the fit ratio x (no enlarging): 8 if
// x <= 1/8, 4 if x <= 1/4, 2 if x <= 1/2, else 1. One side 0 gives x = 0 and so 8.
int ReducedDecodeFactor(int width, int height, int requestedWidth, int requestedHeight);

// The size the decoder produces at `factor`: ceil(n / factor) on each side.
constexpr int ReducedSide(int n, int factor) {
    return (n + factor - 1) / factor;
}

// The steps a decode may reduce by: the halvings above (thumbnails, prints), or for a
// picture that is shown at once any eighth, 1/8 to 8/8, which the codec scales in its
// inverse transform at no extra cost.
enum class DecodeSteps { Halvings, Eighths };

// The eighths (1 to 8) for a screen decode of width x height for the requested box: the
// fewest at which the decoded picture, ceil(n x eighths / 8) on each side, still covers
// the picture fitted into the box (trunc(n x x), x the fit ratio without enlarging), so
// that it is only ever shrunk for drawing. 8 for a 0 x 0 request or a box the picture
// fits in; one side 0 gives 1.
int ScreenDecodeEighths(int width, int height, int requestedWidth, int requestedHeight);

// The size the decoder produces at `eighths` / 8: ceil(n x eighths / 8).
constexpr int EighthsSide(int n, int eighths) {
    return static_cast<int>((static_cast<long long>(n) * eighths + 7) / 8);
}

struct DecodedJpeg {
    std::unique_ptr<std::uint8_t[]> pixels; // 24-bit rows, RowStride(width, 3) apart
    int fileWidth = 0;
    int fileHeight = 0;
    int width = 0;
    int height = 0;
    // The decoder worked around damage (libjpeg's warnings: data cut short or corrupt);
    // what it could not read is grey.
    bool damaged = false;
};

// Decodes a whole JPEG from memory at the reduction chosen for the requested box (0 x 0 =
// full size; `steps` says which reductions count) into blue-green-red rows padded to 4
// bytes, telling `progress` (when given) after every row. Grey is expanded, CMYK and YCCK
// (four channels) are converted to colour. A truncated scan decodes with grey for what is
// missing, as libjpeg does. Refuses, before allocating, a header whose size the data
// cannot hold or whose pixels would pass kMaxDecodedBytes.
DecodedJpeg DecodeJpeg(std::span<const std::uint8_t> data, int requestedWidth, int requestedHeight,
                       DecodeSteps steps = DecodeSteps::Halvings,
                       const DecodeProgress& progress = {});

struct JpegHeaderInfo {
    int width = 0;
    int height = 0;
    int channels = 0;
};

// Reads the header only (the markers up to the first scan), never the scan data.
JpegHeaderInfo ReadJpegHeader(std::span<const std::uint8_t> data);

// Encodes 3- or 4-byte pixels (the fourth byte dropped) as a baseline 3-channel YCbCr JPEG
// with a JFIF APP0 and no comment. `quality` is clamped to 1..100.
std::vector<std::uint8_t> EncodeJpeg(const PixelView& view, int quality);

} // namespace kestrova
