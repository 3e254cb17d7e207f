#pragma once
// A bounded walk over the chunks of a PNG file: its size (IHDR), its Exif block (eXIf) and
// its XMP packet (the iTXt chunk keyed "XML:com.adobe.xmp", inflated when compressed, at
// most kMaxPngPacket bytes). Also the writer's side: the same file with another packet or
// another orientation tag, every other chunk copied byte for byte. Nothing here decodes
// pixels or touches a file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr std::size_t kMaxPngPacket = std::size_t{16} << 20;

struct PngChunkFacts {
    int width = 0;
    int height = 0;
    // Whether the picture data (the IDAT chunks) is long enough to inflate to the rows
    // IHDR announces: deflate packs at most 1032 bytes into one.
    bool dataCanHoldPicture = false;
    std::vector<std::uint8_t> exif; // the eXIf chunk's TIFF structure; empty when none
    std::string packet;             // empty when none
};

// Throws std::domain_error "Cannot read PNG file: REASON" for a file without the PNG
// signature and IHDR, or whose chunks run past its end before IEND.
PngChunkFacts ReadPngChunks(std::span<const std::uint8_t> file);

// The file with its XMP iTXt chunks replaced by one holding `packet` (right after IHDR;
// an empty packet only removes them), and, when `orientation` is given, its eXIf chunk's
// orientation tag set to it (an eXIf chunk holding only that tag is added before the
// first IDAT when the file has none, or has no tag to change). Throws as ReadPngChunks.
std::vector<std::uint8_t> RewritePngChunks(std::span<const std::uint8_t> file,
                                           std::optional<std::string_view> packet,
                                           std::optional<int> orientation);

// A PNG file (from the encoder, without metadata) with an eXIf chunk of `exif` and an XMP
// iTXt chunk of `packet` put right after its IHDR, each only when not empty.
std::vector<std::uint8_t> AddPngMetadata(std::span<const std::uint8_t> file,
                                         std::span<const std::uint8_t> exif,
                                         std::string_view packet);

} // namespace kestrova
