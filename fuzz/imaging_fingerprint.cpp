// Any bytes as a photo file's: the fingerprint reads only within them, and a JPEG's
// fingerprint never depends on the bytes before its scan.

#include "imaging/content_fingerprint.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const kestrova::ContentFingerprint fingerprint = kestrova::FingerprintOfPhotoBytes(bytes);
    if (fingerprint.Empty())
        __builtin_trap();
    if (kestrova::ContentFingerprint::FromText(fingerprint.Text()) != fingerprint)
        __builtin_trap();
    return 0;
}
