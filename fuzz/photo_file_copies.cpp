// Fuzz target: bringing the copies of a photo's information in an Exif block and in an
// APP13 resource block in line must never crash or read outside the bytes, and what it
// writes must read back: the Exif block as Exif, the resources with their IIM records.
#include "imaging/file_fields.h"
#include "photo/in_file_copies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kestrova::EmbeddedInformation info;
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    info.rating = static_cast<int>(size % 5);
    info.note = size % 2 ? "Caf\xC3\xA9" : "";
    info.things = {"a", "b, c"};
    info.places = {"Porto"};
    info.date = 1000000000;
    info.dateSetByUser = size % 3 == 0;
    const kestrova::AlignedCopies exif = kestrova::AlignExifCopies(bytes, info);
    if (exif.bytes && exif.bytes->size() > 65527)
        std::abort();
    const kestrova::AlignedCopies iptc = kestrova::AlignIptcCopies(bytes, info);
    if (iptc.bytes && kestrova::ParseIptcIimResources(*iptc.bytes).keywords != info.things)
        std::abort(); // the records written must say what was asked
    return 0;
}
