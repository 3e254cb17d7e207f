#pragma once
// A bounded walk over the chunks of a WebP file's RIFF container (EXIF and XMP), and the
// writer's side through libwebpmux: the same file with another XMP packet and another Exif
// orientation, the picture's bitstream copied unchanged. Nothing here touches a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct WebPChunkFacts {
    std::vector<std::uint8_t> exif; // the EXIF chunk's TIFF structure; empty when none
    std::string packet;             // the XMP chunk; empty when none
};

// Throws std::domain_error "Cannot read WebP file: REASON" for a file that is no RIFF WebP
// container or whose chunks run past its end.
WebPChunkFacts ReadWebPChunks(std::span<const std::uint8_t> file);

// The file with its XMP chunk holding `packet` (an empty packet removes it) and, when
// `orientation` is given, its EXIF chunk's orientation tag set to it (ExifBlockWithOrientation).
// Throws std::domain_error "Cannot read WebP file: REASON" when the container cannot be
// read or written again.
std::vector<std::uint8_t> RewriteWebPChunks(std::span<const std::uint8_t> file,
                                            std::optional<std::string_view> packet,
                                            std::optional<int> orientation);

// A WebP file (from the encoder, without metadata) with an EXIF chunk of `exif` and an XMP
// chunk of `packet`, each only when not empty.
std::vector<std::uint8_t> AddWebPMetadata(std::span<const std::uint8_t> file,
                                          std::span<const std::uint8_t> exif,
                                          std::string_view packet);

} // namespace kestrova
