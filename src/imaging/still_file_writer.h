#pragma once
// Rewrites the information of a still photo whose format keeps it in the file (PNG, WebP,
// TIFF: photo_format.h): its XMP packet and its Exif orientation tag, the picture's bytes
// copied unchanged. PNG and WebP through their own chunk code (png_chunks.h, webp_chunks.h),
// TIFF through Exiv2, which rewrites the directory structure as it must. The new file
// replaces the old one by an atomic rename and keeps the file's times and permissions, so
// the photo is never half-written. Blocks on the file.

#include "imaging/photo_format.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The file's bytes with `packet` as its XMP (an empty packet removes it) and, when given,
// `orientation` (1 to 8) as its orientation tag. Throws std::domain_error "Cannot read
// FORMAT file: REASON" for a file that cannot be read or written again; std::logic_error
// for a format whose file is never rewritten.
std::vector<std::uint8_t> RewriteStillBytes(PhotoFormat format, std::span<const std::uint8_t> file,
                                            std::optional<std::string_view> packet,
                                            std::optional<int> orientation);

// RewriteStillBytes on the file at `path`, written back durably. False with the file
// unchanged when it cannot be read, rewritten or written; `failure` (when given) then
// names the file and the reason.
bool RewriteStillFile(const std::string& path, PhotoFormat format,
                      std::optional<std::string_view> packet, std::optional<int> orientation,
                      std::string* failure = nullptr);

// Writes an edited `picture` into the photo at `path` in its own format (still_encoder.h),
// with the photo's information, through a temporary file and a rename; the file keeps its
// permissions. Throws std::domain_error naming the file and the reason.
void SaveEditedStill(const std::string& path, PhotoFormat format, const PixelView& picture);

} // namespace kestrova
