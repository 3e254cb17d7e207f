// libFuzzer target: the bytes a second instance hands over, arriving in reads of any size,
// and the command line they carry. What is taken never holds the zero byte, never passes
// the limit, and the request's text is a piece of it.

#include "app/command_line.h"
#include "app/single_instance_guard.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the size of the reads the rest arrives in.
    const std::size_t chunk = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    std::string text;
    kestrova::HandOverStep step = kestrova::HandOverStep::More;
    while (left > 0 && step == kestrova::HandOverStep::More) {
        const std::size_t n = left < chunk ? left : chunk;
        step = kestrova::TakeHandOverBytes(text, {bytes, n});
        bytes += n;
        left -= n;
    }
    if (text.find('\0') != std::string::npos || text.size() > size)
        std::abort();
    if (step != kestrova::HandOverStep::Done)
        return 0;
    const kestrova::CommandLineRequest request = kestrova::ParseCommandLine(text);
    if (request.kind == kestrova::CommandLineKind::None
            ? !request.text.empty()
            : text.find(request.text) == std::string::npos)
        std::abort();
    return 0;
}
