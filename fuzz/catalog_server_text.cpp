// The texts sent to and read from the catalog server: any bytes go there and come back
// exactly, what goes there is valid UTF-8 without a zero byte, and any bytes the server
// hands back decode without reading past them.

#include "catalog/server_text.h"
#include "platform/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Whether `text` is what a PostgreSQL text may hold: well-formed UTF-8 (no overlong form, no
// surrogate, nothing past U+10FFFF) without a zero byte. The stand-ins' own range is valid.
bool ServerMayHold(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = kestrova::Utf8Lead(lead, code);
        if (length == 0 || text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (b & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string server = kestrova::ToServerText(input);
    if (!ServerMayHold(server))
        std::abort();
    if (kestrova::FromServerText(server) != input)
        std::abort();
    if (kestrova::IsServerTextAsIs(input) && server != input)
        std::abort();
    (void)kestrova::FromServerText(input);
    return 0;
}
