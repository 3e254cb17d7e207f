/*
 * Reads the EXIF and XMP chunks of a WebP file held in memory and builds new files with other
 * metadata. ReadWebPChunks walks the RIFF chunks itself, while the two writers let libwebpmux take
 * the container apart and assemble it again. RewriteWebPChunks starts with that walk, because the
 * new orientation is set in the Exif block found there. Failures leave as exceptions through Bad,
 * and results are returned as vectors of their own.
 */
#include "imaging/webp_chunks.h"

#include "imaging/exif_orientation.h"
#include "imaging/photo_format.h"
#include "imaging/still_decoder.h"

#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrova {
namespace {

[[noreturn]] void Bad(std::string_view reason) {
    throw std::domain_error(BadStillFileText(PhotoFormat::WebP, reason));
}

// Put together byte by byte, so neither the alignment of `p` nor the machine's byte order matters:
// 10 02 00 00 (hex) is 528. The widening before the shift keeps a high top byte out of the sign
// bit of an `int`.
std::uint32_t U32Le(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Returns a view into `data`, so the caller copies it while the file's bytes are still there.
std::span<const std::uint8_t> ExifOf(std::span<const std::uint8_t> data) {
    // Some writers keep the JPEG segment's "Exif\0\0" in front of the TIFF structure.
    if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
        return data.subspan(6);
    return data;
}

struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

} // namespace

WebPChunkFacts ReadWebPChunks(std::span<const std::uint8_t> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        Bad("not a WebP file");
    // The RIFF size may claim more than the file holds (a cut file): the walk stops at the
    // smaller end.
    const std::size_t end =
        std::min<std::size_t>(file.size(), std::size_t{U32Le(file.data() + 4)} + 8);
    // The 8 added above stands for the "RIFF" name and the size field, which the declared size
    // leaves out. The sum is made in `std::size_t`, so a declared size near 4 GiB does not wrap on
    // a 64-bit machine.
    WebPChunkFacts facts;
    std::size_t at = 12;
    // `at` can pass `end`, by the padding byte of the last chunk or when the declared size is
    // tiny; testing that first keeps the unsigned subtraction from wrapping.
    while (at <= end && end - at >= 8) {
        // Compared with the room left instead of being added to `at`, so a huge length cannot
        // overflow. A chunk that does not fit ends the walk, and what earlier chunks gave is kept.
        const std::uint32_t length = U32Le(file.data() + at + 4);
        if (length > end - at - 8)
            break;
        const auto data = file.subspan(at + 8, length);
        // The first chunk of a kind that has content wins; later duplicates are skipped. The blank
        // in "XMP " is part of the four-character name.
        if (std::memcmp(file.data() + at, "EXIF", 4) == 0 && facts.exif.empty()) {
            const auto exif = ExifOf(data);
            facts.exif.assign(exif.begin(), exif.end());
        } else if (std::memcmp(file.data() + at, "XMP ", 4) == 0 && facts.packet.empty()) {
            facts.packet.assign(reinterpret_cast<const char*>(data.data()), data.size());
        }
        // Chunks start at even offsets, and the padding byte is not counted in the length: a
        // length of 13 advances by 8 + 13 + 1 = 22.
        at += 8 + std::size_t{length} + (length & 1);
    }
    return facts;
}

std::vector<std::uint8_t> RewriteWebPChunks(std::span<const std::uint8_t> file,
                                            std::optional<std::string_view> packet,
                                            std::optional<int> orientation) {
    const WebPChunkFacts facts = ReadWebPChunks(file);
    const WebPData input{file.data(), file.size()};
    // The 0 means that the mux refers to the bytes of `file` without copying them, so they must
    // stay in place until it is assembled.
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&input, 0));
    if (!mux)
        Bad("the container cannot be read");
    // No value leaves the XMP chunk alone, whereas an empty one removes it. The result of the
    // deletion is ignored because a file without the chunk is no error.
    if (packet) {
        WebPMuxDeleteChunk(mux.get(), "XMP ");
        if (!packet->empty()) {
            const WebPData xmp{reinterpret_cast<const std::uint8_t*>(packet->data()),
                               packet->size()};
            if (WebPMuxSetChunk(mux.get(), "XMP ", &xmp, 1) != WEBP_MUX_OK)
                Bad("the information cannot be placed in the container");
        }
    }
    if (orientation) {
        // Made from the block read at the start, before the old chunk is deleted. The final 1 in
        // the call below has the mux copy the data, so `block` may end with this scope.
        const std::vector<std::uint8_t> block = ExifBlockWithOrientation(facts.exif, *orientation);
        const WebPData exif{block.data(), block.size()};
        WebPMuxDeleteChunk(mux.get(), "EXIF");
        if (WebPMuxSetChunk(mux.get(), "EXIF", &exif, 1) != WEBP_MUX_OK)
            Bad("the orientation cannot be placed in the container");
    }
    WebPData output{};
    if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK)
        Bad("the container cannot be written again");
    // The assembled bytes are libwebp's own allocation: they are copied out before WebPDataClear
    // frees them.
    std::vector<std::uint8_t> out(output.bytes, output.bytes + output.size);
    WebPDataClear(&output);
    return out;
}

// Unlike RewriteWebPChunks this neither walks the chunks nor deletes any: an empty argument leaves
// the container's chunk of that kind as it is.
std::vector<std::uint8_t> AddWebPMetadata(std::span<const std::uint8_t> file,
                                          std::span<const std::uint8_t> exif,
                                          std::string_view packet) {
    const WebPData input{file.data(), file.size()};
    std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&input, 0));
    if (!mux)
        Bad("the container cannot be read");
    if (!exif.empty()) {
        const WebPData data{exif.data(), exif.size()};
        if (WebPMuxSetChunk(mux.get(), "EXIF", &data, 1) != WEBP_MUX_OK)
            Bad("the Exif block cannot be placed in the container");
    }
    if (!packet.empty()) {
        const WebPData data{reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()};
        if (WebPMuxSetChunk(mux.get(), "XMP ", &data, 1) != WEBP_MUX_OK)
            Bad("the information cannot be placed in the container");
    }
    WebPData output{};
    if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK)
        Bad("the container cannot be written");
    std::vector<std::uint8_t> out(output.bytes, output.bytes + output.size);
    WebPDataClear(&output);
    return out;
}

} // namespace kestrova
