// Fuzz target: reading an XMP packet from a photo file, and merging our information into
// it, must never crash, read outside the bytes, or produce a packet that does not parse.
#include "photo/xmp_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    kestrova::ParseInformationPacket(packet);
    kestrova::EmbeddedInformation info;
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    info.title = std::string(packet.substr(0, 64));
    info.things = "a, b";
    try {
        const std::string merged = kestrova::BuildInformationPacket(info, packet);
        if (!kestrova::ParseInformationPacket(merged))
            std::abort(); // what we write must always read back
    } catch (const std::domain_error&) {
        // more than one APP1 segment holds: refused, as documented
    }
    return 0;
}
