#pragma once
// Our own area-averaging resampler: every target pixel is the average of the part of the
// source it covers, each source pixel weighted by the area it shares with the target
// pixel. Works for shrinking and for enlarging, in one pass over the source rows; keeps
// one row of partial sums, never a whole intermediate picture.

#include "imaging/pixel_view.h"

#include <functional>

namespace kestrova {

// Resamples the whole of `source` into the whole of `target` (any sizes of at least 1 x 1;
// 3- or 4-byte pixels on either side, a fourth target byte is set to 255). Does nothing when
// either view is invalid or empty. Fixed-point arithmetic, exact for flat areas.
// `beforeRow` (when given) is called with each source row's number before the row is first
// read, in increasing order: a source still being written can be waited for row by row.
// When it returns false the resampling stops there, the target partly written.
void ResampleArea(const PixelView& source, const PixelView& target,
                  const std::function<bool(int row)>& beforeRow = {});

} // namespace kestrova
