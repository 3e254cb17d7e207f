#pragma once
// Our own area-averaging resampler: every target pixel is the average of the part of the
// source it covers, each source pixel weighted by the area it shares with the target
// pixel. Works for shrinking and for enlarging, in one pass over the source rows; keeps
// one row of partial sums, never a whole intermediate picture.

#include "imaging/pixel_view.h"

namespace kestrova {

// Resamples the whole of `source` into the whole of `target` (any sizes of at least 1 x 1;
// 3- or 4-byte pixels on either side, a fourth target byte is set to 255). Does nothing when
// either view is invalid or empty. Fixed-point arithmetic, exact for flat areas.
void ResampleArea(const PixelView& source, const PixelView& target);

} // namespace kestrova
