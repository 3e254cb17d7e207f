// Fuzzes the decoder entry: any bytes either decode into a picture of the size the header
// gives or fail with an exception; never a crash, never a hang, never a huge allocation.
// The first byte picks the requested box, so scaled decoding is fuzzed too.

#include "imaging/jpeg_codec.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static const int kBoxes[4][2] = {{0, 0}, {140, 105}, {500, 375}, {200, 0}};
    const int* box = kBoxes[data[0] & 3];
    const std::span<const std::uint8_t> jpeg(data + 1, size - 1);
    try {
        const kestrova::DecodedJpeg decoded = kestrova::DecodeJpeg(jpeg, box[0], box[1]);
        const int factor =
            kestrova::ReducedDecodeFactor(decoded.fileWidth, decoded.fileHeight, box[0], box[1]);
        if (decoded.width != kestrova::ReducedSide(decoded.fileWidth, factor) ||
            decoded.height != kestrova::ReducedSide(decoded.fileHeight, factor))
            std::abort();
        if ((data[0] & 4) && decoded.width * decoded.height < 1 << 20) {
            // And on through the thumbnail path.
            auto image = kestrova::DecodeJpegFromMemory(jpeg);
            if (auto thumbnail = image->ScaledCopy(140, 105))
                (void)thumbnail->EncodeJpegToMemory(50);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
