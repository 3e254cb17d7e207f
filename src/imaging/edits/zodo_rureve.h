#pragma once
// ZodoRureve: the one-click brightness and colour balance of the single-photo view. A pure
// kernel: no catalog, no undo, no Qt. One pass builds the value histogram, one pass
// rewrites the pixels; per pixel a few table look-ups and floating-point operations.

#include "imaging/pixel_view.h"

#include <array>
#include <cstdint>

namespace kestrova {

// Counts of V = max(R, G, B) over all pixels.
using ValueHistogram = std::array<std::uint64_t, 256>;

// The histogram of `view` (3- or 4-byte pixels; a fourth byte is not looked at).
ValueHistogram BuildValueHistogram(const PixelView& view);

// The output level of every input value for a picture with histogram `histogram` of
// `pixelCount` pixels: a gamma that lifts a dark median to middle grey, then a stretch
// that trims up to 3 % of the pixels at each end (never through a bin holding more than
// 5 % of the fullest one). A picture of one uniform grey has lo = hi and turns black.
// An empty picture (count 0) gives the identity table.
std::array<int, 256> BuildZodoRureveLevels(const ValueHistogram& histogram,
                                           std::uint64_t pixelCount);

// Adjusts `image` in place. Grey pixels move to their new level, saturated pixels are
// scaled (keeping their hue), black stays black; a fourth byte is left alone. An invalid
// or empty view is left as it is.
void ZodoRureve(const PixelView& image);

// Applies a level table to `image` as ZodoRureve's pixel step does (exposed for tests and
// for the benchmark).
void ApplyZodoRureveLevels(const PixelView& image, const std::array<int, 256>& levels);

} // namespace kestrova
