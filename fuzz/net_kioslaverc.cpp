// libFuzzer target: KDE's kioslaverc as a user's home holds it. The proxy server and script
// address found must each be a piece of one line of the input.

#include "net/proxy_discovery.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto settings = kestrova::ParseKioslaverc(text);
    if (!settings)
        return 0;
    for (const std::string* value : {&settings->proxyServer, &settings->scriptAddress})
        if (value->size() > size || value->find('\n') != std::string::npos)
            std::abort();
    return 0;
}
