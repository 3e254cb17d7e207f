#pragma once
// What every still-format fuzz target does with its input: the facts, then a decode for a
// box the first byte picks. Any bytes either give a picture within the caps or fail with an
// exception; never a crash, a hang or a huge allocation.

#include "imaging/pixel_view.h"
#include "imaging/still_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

inline int FuzzStillDecoder(kestrova::PhotoFormat format, const std::uint8_t* data,
                            std::size_t size) {
    if (size < 1)
        return 0;
    static const int kBoxes[4][2] = {{0, 0}, {140, 105}, {60, 45}, {1920, 1080}};
    const int* box = kBoxes[data[0] & 3];
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    const kestrova::StillDecoder& decoder = kestrova::DecoderFor(format);
    try {
        const kestrova::StillFacts facts = decoder.ReadFacts(file);
        if (facts.width < 1 || facts.height < 1 || facts.orientation < 1 || facts.orientation > 8)
            std::abort();
        // A header may claim a picture of up to the decoders' cap (a gigabyte of pixels)
        // that a few kilobytes of data can legitimately stand for; decoding such claims
        // over and over only measures the allocator. The parsers are fuzzed on the rest.
        if (static_cast<long long>(facts.width) * facts.height > (1LL << 24))
            return 0;
    } catch (const std::exception&) {
    }
    try {
        const kestrova::StoredPicture picture = decoder.Decode(file, box[0], box[1]);
        if (!picture.pixels || picture.width < 1 || picture.height < 1)
            std::abort();
        // Every byte of the picture is there to be read.
        volatile std::uint8_t last =
            picture.pixels[kestrova::RowStride(picture.width, 3) * picture.height - 1];
        (void)last;
    } catch (const std::exception&) {
    }
    return 0;
}
