// Fuzzes the Exif directory walk on raw TIFF blocks: it must end, stay inside the block,
// and return values that lie inside it.

#include "imaging/camera_date.h"
#include "imaging/exif_directory_walk.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);
    for (const std::uint16_t tag : {0x0132, 0x9003, 0x0001, 0x8769}) {
        if (auto entry = kestrova::FindExifTag(block, tag)) {
            if (!entry->value.empty() && (entry->value.data() < data ||
                                          entry->value.data() + entry->value.size() > data + size))
                std::abort();
        }
    }
    (void)kestrova::CameraDateOfExif(block);
    return 0;
}
