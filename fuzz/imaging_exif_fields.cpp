// libFuzzer target: the Exif properties other programs keep a photo's information in
// (Rating, ImageDescription, XPKeywords), read from raw TIFF blocks. The reading must end
// and stay inside the block.

#include "imaging/file_fields.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kestrova::ExifInformationFields fields =
        kestrova::ReadExifInformationFields(std::span<const std::uint8_t>(data, size));
    std::size_t total = fields.description.size();
    for (const auto& keyword : fields.xpKeywords)
        total += keyword.size();
    // UTF-16 keywords turn into at most three bytes of UTF-8 for each two read.
    if (total > 2 * size)
        std::abort();
    return 0;
}
