// Any bytes as /proc/self/mountinfo: parsing and matching must stay in bounds.

#include "platform/mounts.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = kestrova::ParseMountInfo(text);
    for (const char* path : {"/", "/media/a b/c", "/home"}) {
        const kestrova::MountEntry* entry = kestrova::FindMountOf(entries, path);
        if (entry && entry->mountPoint.empty())
            __builtin_trap();
    }
    return 0;
}
