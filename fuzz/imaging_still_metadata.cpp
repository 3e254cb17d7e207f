// Fuzzes the bounded metadata walks and writers of the still formats: the PNG chunks and
// WebP RIFF chunks (read, then written again with a packet and a turn), the Exif block with
// an orientation added, and the sidecar's orientation scan. The first byte picks the walk.

#include "imaging/exif_orientation.h"
#include "imaging/png_chunks.h"
#include "imaging/sidecar_files.h"
#include "imaging/webp_chunks.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const int orientation = 1 + (data[0] >> 3) % 8;
    try {
        switch (data[0] & 3) {
        case 0: {
            (void)kestrova::ReadPngChunks(bytes);
            const auto again = kestrova::RewritePngChunks(bytes, "<x/>", orientation);
            if (kestrova::ReadPngChunks(again).packet != "<x/>")
                std::abort();
            break;
        }
        case 1: {
            (void)kestrova::ReadWebPChunks(bytes);
            (void)kestrova::RewriteWebPChunks(bytes, "<x/>", orientation);
            break;
        }
        case 2: {
            const auto block = kestrova::ExifBlockWithOrientation(bytes, orientation);
            if (kestrova::ExifBlockOrientation(block) != orientation)
                std::abort();
            break;
        }
        default:
            (void)kestrova::PacketOrientation(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    } catch (const std::exception&) {
    }
    return 0;
}
