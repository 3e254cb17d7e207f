// Any text as the dated-folder pattern (a preference the user may edit by hand): the folder
// made from it never leads out of the destination.

#include "discovery/device_import.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    const std::string folder = kestrova::DatedFolder(pattern, 1718000000);
    if (!folder.empty() && folder.front() == '/')
        __builtin_trap();
    std::size_t start = 0;
    while (start <= folder.size()) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string part = folder.substr(start, end - start);
        if (part.empty() && !folder.empty())
            __builtin_trap();
        if (part == "." || part == "..")
            __builtin_trap();
        start = end + 1;
    }
    return 0;
}
