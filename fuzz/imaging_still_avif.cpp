// Fuzzes the Avif decoder's two entry points (facts, then a decode for a box).

#include "still_decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzStillDecoder(kestrova::PhotoFormat::Avif, data, size);
}
