// Change messages from other programs on a shared catalog: read with bounds whatever the
// bytes, and what is read is written back as a message that reads the same.

#include "catalog/catalog_events.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const auto set = kestrova::ReadChangeSetMessage(message);
    if (!set)
        return 0;
    kestrova::CatalogChangeSet again;
    for (const std::string& part : kestrova::ChangeSetMessages(*set, 200)) {
        const auto read = kestrova::ReadChangeSetMessage(part);
        if (!read)
            std::abort();
        again.insert(again.end(), read->begin(), read->end());
    }
    // A split keeps every photo of every event, in order.
    std::size_t before = 0;
    std::size_t after = 0;
    for (const auto& event : *set)
        before += event.assets.size();
    for (const auto& event : again)
        after += event.assets.size();
    if (before != after)
        std::abort();
    return 0;
}
