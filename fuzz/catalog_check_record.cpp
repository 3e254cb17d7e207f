// Any bytes as the catalog's check record: the parse stays in bounds, and a record it
// accepts reads back the same after it is written again.

#include "catalog/catalog_check.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = kestrova::ParseCheckRecord(text);
    if (record) {
        const auto again = kestrova::ParseCheckRecord(kestrova::FormatCheckRecord(*record));
        if (!again || again->state != record->state || again->checkedAt != record->checkedAt)
            __builtin_trap();
    }
    return 0;
}
