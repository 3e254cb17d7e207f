// Fuzz target: reading an XMP packet from a photo file, and merging our information into
// it, must never crash, read outside the bytes, or produce a packet that does not parse;
// the scan of the program's own form must agree with the full parse wherever it answers.
#include "photo/xmp_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The scan of the program's own form must read what the full parse reads, or stand aside.
void ScanAgreesWithTheFullParse(std::string_view packet) {
    const auto scanned = kestrova::ReadOwnFormPacket(packet);
    if (!scanned)
        return;
    kestrova::OtherPropertiesInPacket other;
    const auto full = kestrova::ParseInformationPacket(packet, &other);
    if (!full || full->identifier != scanned->identifier || full->date != scanned->date ||
        full->rating != scanned->rating || full->note != scanned->note ||
        full->things != scanned->things || full->events != scanned->events ||
        full->places != scanned->places)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    kestrova::ParseInformationPacket(packet);
    ScanAgreesWithTheFullParse(packet);
    kestrova::EmbeddedInformation info;
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    info.title = std::string(packet.substr(0, 64));
    info.things = {"a", "b, c"};
    try {
        const std::string merged = kestrova::BuildInformationPacket(info, packet);
        if (!kestrova::ParseInformationPacket(merged))
            std::abort(); // what we write must always read back
        ScanAgreesWithTheFullParse(merged);
    } catch (const std::domain_error&) {
        // more than one APP1 segment holds: refused, as documented
    }
    return 0;
}
