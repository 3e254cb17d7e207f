// The texts sent to and read from the catalog server: any bytes go there and come back
// exactly, what goes there is valid UTF-8 without a zero byte, and any bytes the server
// hands back decode without reading past them.

#include "catalog/server_text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string server = kestrova::ToServerText(input);
    if (!kestrova::IsServerTextAsIs(server) || server.find('\0') != std::string::npos)
        std::abort();
    if (kestrova::FromServerText(server) != input)
        std::abort();
    if (kestrova::IsServerTextAsIs(input) && server != input)
        std::abort();
    (void)kestrova::FromServerText(input);
    return 0;
}
