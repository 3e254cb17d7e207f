// libFuzzer target: the auto-configuration settings file ("[URL]" and "AutoConfigJSURL=")
// as a server sends it. The address found must be a piece of one line of the input.

#include "net/pac_engine.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string address = kestrova::PacEngine::SettingsScriptAddress(text);
    if (address.size() > size || address.find('\n') != std::string::npos ||
        address.find('\r') != std::string::npos)
        std::abort();
    return 0;
}
