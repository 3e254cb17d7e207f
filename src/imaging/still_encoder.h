#pragma once
// Writes an edited picture back into a still photo of a format whose edits are saved in
// place (PNG, WebP, TIFF: photo_format.h), in the same format: PNG and TIFF (LZW) stay
// lossless, a lossless WebP is written lossless again and a lossy one at quality 90. The
// information of `source` (its Exif block, set upright since the pixels now are, and its
// XMP packet) goes with it. Nothing here touches a file.

#include "imaging/photo_format.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova {

// The quality a lossy WebP is saved at after an edit, as a JPEG is.
inline constexpr int kEditedWebPQuality = 90;

// The file `source` (the photo as it is now) becomes with `picture` (24-bit, upright) as
// its pixels. Throws std::domain_error "Cannot read FORMAT file: REASON" when the source
// cannot be read or the picture not encoded; std::logic_error for another format.
std::vector<std::uint8_t> EncodeStillLike(PhotoFormat format, std::span<const std::uint8_t> source,
                                          const PixelView& picture);

} // namespace kestrova
