// libFuzzer target: a photo's APP13 payload as 8BIM resources, and the IPTC-IIM records
// themselves. The reading must end, stay inside the bytes and give texts no longer than
// the bytes they came from (Latin-1 at most doubles in UTF-8).

#include "imaging/file_fields.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Check(const kestrova::IptcIimFields& fields, std::size_t size) {
    std::size_t total = fields.caption.size() + fields.headline.size() + fields.city.size() +
                        fields.state.size() + fields.country.size();
    for (const auto& keyword : fields.keywords)
        total += keyword.size();
    if (total > 2 * size)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    Check(kestrova::ParseIptcIimResources(bytes), size);
    Check(kestrova::ParseIptcIimRecords(bytes), size);
    return 0;
}
