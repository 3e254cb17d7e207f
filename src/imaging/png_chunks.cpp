/*
 * Reads and rewrites the metadata chunks of a PNG file held in memory, without decoding the
 * picture. The three public functions first split the file with Chunks, whose entries point into
 * the caller's bytes. Reading collects size, Exif and XMP from them; the writers build a new byte
 * vector, copying kept chunks whole and adding new ones through AppendChunk, which computes their
 * CRC. Stored CRCs are not verified, just copied along. A malformed chunk structure throws
 * std::domain_error through Bad.
 */
#include "imaging/png_chunks.h"

#include "imaging/exif_orientation.h"
#include "imaging/photo_format.h"
#include "imaging/still_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrova {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

[[noreturn]] void Bad(std::string_view reason) {
    throw std::domain_error(BadStillFileText(PhotoFormat::Png, reason));
}

std::uint32_t U32(const std::uint8_t* p) {
    // Bytes are widened before shifting, so a high first byte cannot run into the sign of an int.
    // The caller guarantees four readable bytes.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// All three members are views into the file's bytes, so that buffer must outlive the chunk list.
struct Chunk {
    std::string_view type;
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> whole; // length, type, data and CRC
};

// Every chunk up to and with IEND, checked against the file's end.
std::vector<Chunk> Chunks(std::span<const std::uint8_t> file) {
    // The signature's 8 bytes plus a complete IHDR chunk: 4 length, 4 type, 13 data and 4 CRC.
    if (file.size() < 8 + 25 || std::memcmp(file.data(), kSignature, 8) != 0)
        Bad("not a PNG file");
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (true) {
        // The position never passes the file's end, so the subtraction cannot wrap. The 12 bytes
        // are length, type and CRC, the least a chunk takes.
        if (file.size() - at < 12)
            Bad("the file ends inside a chunk");
        const std::uint32_t length = U32(file.data() + at);
        // The length is compared with what remains instead of being added to the position first.
        // An IHDR at 8 with length 13 moves the position to 33.
        if (length > 0x7FFFFFFF || length > file.size() - at - 12)
            Bad("the file ends inside a chunk");
        Chunk chunk;
        chunk.type = std::string_view(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        chunk.data = file.subspan(at + 8, length);
        chunk.whole = file.subspan(at, std::size_t{length} + 12);
        chunks.push_back(chunk);
        at += std::size_t{length} + 12;
        // The list is therefore never empty, which lets callers use front(). Bytes after IEND are
        // not listed and so vanish in a rewrite.
        if (chunk.type == "IEND")
            return chunks;
    }
}

// An XMP iTXt chunk's text; nothing for another iTXt. Compressed text is inflated up to
// kMaxPngPacket bytes.
std::optional<std::string> XmpText(std::span<const std::uint8_t> data) {
    const auto zero = std::find(data.begin(), data.end(), 0);
    if (zero == data.end() ||
        std::string_view(reinterpret_cast<const char*>(data.data()),
                         static_cast<std::size_t>(zero - data.begin())) != kXmpKeyword)
        return std::nullopt;
    // Past the keyword and its zero byte, which was found above, so this is at most the data's
    // size.
    std::size_t at = kXmpKeyword.size() + 1;
    if (data.size() - at < 2)
        return std::nullopt;
    const bool compressed = data[at] != 0;
    // Skips the compression flag and the method byte; the method is not looked at.
    at += 2;
    for (int skip = 0; skip < 2; ++skip) { // language tag, translated keyword
        const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), 0);
        if (end == data.end())
            return std::nullopt;
        at = static_cast<std::size_t>(end - data.begin()) + 1;
    }
    const auto text = data.subspan(at);
    if (!compressed)
        return std::string(reinterpret_cast<const char*>(text.data()),
                           std::min(text.size(), kMaxPngPacket));
    std::string out;
    // Zeroed fields make zlib use its own allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = const_cast<Bytef*>(text.data());
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(text.size(), 0xFFFFFFFFu));
    char buffer[16384];
    int status = Z_OK;
    // The output grows by at most one buffer per pass, and the limit is tested before the next, so
    // a small chunk cannot inflate without bound.
    while (status == Z_OK && out.size() < kMaxPngPacket) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    // A stream that is corrupt, cut short or stopped by the limit before its end gives nothing
    // rather than part of a packet. The zlib state has already been released on either outcome.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// The type must have four characters, and the data must fit a 32-bit length. It must not point
// into the output vector, which may reallocate while growing.
void AppendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 std::span<const std::uint8_t> data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so its start is noted after the length is
    // written. For 5 data bytes it spans 9 and the chunk takes 17.
    const std::size_t crcFrom = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + crcFrom, static_cast<uInt>(out.size() - crcFrom));
    PutU32(out, static_cast<std::uint32_t>(crc));
}

void AppendXmpChunk(std::vector<std::uint8_t>& out, std::string_view packet) {
    // The keyword's end, no compression, no language, no translated keyword. Put together as
    // text: GCC 12 takes the same inserts into a byte vector for overflows.
    std::string data(kXmpKeyword);
    // XmpText reads this back: the keyword's 17 characters end at the zero at 17, flag and method
    // are at 18 and 19, the two empty texts end at 20 and 21, and the packet starts at 22.
    data.append(5, '\0');
    data.append(packet);
    AppendChunk(out, "iTXt", {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::span<const std::uint8_t> ExifOf(std::span<const std::uint8_t> data) {
    // Some writers keep the JPEG segment's "Exif\0\0" in front of the TIFF structure.
    if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
        return data.subspan(6);
    return data;
}

} // namespace

PngChunkFacts ReadPngChunks(std::span<const std::uint8_t> file) {
    const std::vector<Chunk> chunks = Chunks(file);
    if (chunks.front().type != "IHDR" || chunks.front().data.size() < 13)
        Bad("the file has no header chunk");
    PngChunkFacts facts;
    const std::uint32_t width = U32(chunks.front().data.data());
    const std::uint32_t height = U32(chunks.front().data.data() + 4);
    // The upper bound keeps the conversions to int below from turning negative.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        Bad("the picture has no size");
    facts.width = static_cast<int>(width);
    facts.height = static_cast<int>(height);
    const std::uint8_t depth = chunks.front().data[8];
    const std::uint8_t colour = chunks.front().data[9];
    // Samples per pixel by PNG colour type: 2 is RGB, 4 grey with alpha, 6 RGB with alpha; grey
    // and palette have one.
    const int samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    // Bits are rounded up to whole bytes, plus the filter byte in front of the row. An 8-bit RGB
    // picture of 100 x 100 has rows of 301 bytes, 30100 in all.
    const std::uint64_t rowBytes = (std::uint64_t{width} * samples * depth + 7) / 8 + 1;
    const std::uint64_t rawBytes = rowBytes * height;
    std::uint64_t idatBytes = 0;
    for (const Chunk& chunk : chunks)
        if (chunk.type == "IDAT")
            idatBytes += chunk.data.size();
    // Deflate expands by at most about 1032 to 1, so too little IDAT data cannot yield the whole
    // picture. For 30100 raw bytes, 29 bytes of IDAT pass and 28 do not. The result is reported,
    // not thrown.
    facts.dataCanHoldPicture = idatBytes * 1032 + 1032 >= rawBytes;
    // The first chunk that yields something wins; an empty Exif chunk or an iTXt without XMP
    // leaves the place open for a later one.
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "eXIf" && facts.exif.empty()) {
            const auto exif = ExifOf(chunk.data);
            facts.exif.assign(exif.begin(), exif.end());
        } else if (chunk.type == "iTXt" && facts.packet.empty()) {
            if (auto text = XmpText(chunk.data))
                facts.packet = std::move(*text);
        }
    }
    return facts;
}

// An absent argument leaves that information as it is. An empty packet removes the XMP, while a
// non-empty one replaces it.
std::vector<std::uint8_t> RewritePngChunks(std::span<const std::uint8_t> file,
                                           std::optional<std::string_view> packet,
                                           std::optional<int> orientation) {
    const std::vector<Chunk> chunks = Chunks(file);
    if (chunks.front().type != "IHDR")
        Bad("the file has no header chunk");
    // The first eXIf chunk, wherever it is, takes the new tag; without one, a new chunk
    // goes before the picture data. A second eXIf chunk (not allowed) is left out, so the
    // file says one thing.
    const auto firstExif =
        std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.type == "eXIf"; });
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    out.reserve(file.size() + (packet ? packet->size() + 64 : 0) + 64);
    bool exifWritten = false;
    for (auto chunk = chunks.begin(); chunk != chunks.end(); ++chunk) {
        // Drops each XMP chunk that can be read, not just the first, so no old packet stays beside
        // the new one. Other iTXt chunks are copied.
        if (packet && chunk->type == "iTXt" && XmpText(chunk->data).has_value())
            continue;
        if (orientation && chunk->type == "eXIf") {
            if (chunk == firstExif) {
                const auto block = ExifOf(chunk->data);
                AppendChunk(out, "eXIf", ExifBlockWithOrientation(block, *orientation));
                exifWritten = true;
            }
            continue;
        }
        // Picture data may be split over several IDAT chunks; the flag makes the new Exif chunk go
        // in once, before the first.
        if (orientation && !exifWritten && firstExif == chunks.end() && chunk->type == "IDAT") {
            AppendChunk(out, "eXIf", ExifBlockWithOrientation({}, *orientation));
            exifWritten = true;
        }
        out.insert(out.end(), chunk->whole.begin(), chunk->whole.end());
        // Written straight after the header, ahead of the picture data, wherever the old packet
        // stood.
        if (chunk->type == "IHDR" && packet && !packet->empty())
            AppendXmpChunk(out, *packet);
    }
    return out;
}

// Existing metadata is not looked for, so this suits a file that has no Exif or XMP yet; otherwise
// the old chunks remain beside the new. Empty arguments add nothing.
std::vector<std::uint8_t> AddPngMetadata(std::span<const std::uint8_t> file,
                                         std::span<const std::uint8_t> exif,
                                         std::string_view packet) {
    const std::vector<Chunk> chunks = Chunks(file);
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    out.reserve(file.size() + exif.size() + packet.size() + 64);
    for (const Chunk& chunk : chunks) {
        out.insert(out.end(), chunk.whole.begin(), chunk.whole.end());
        if (chunk.type == "IHDR") {
            if (!exif.empty())
                AppendChunk(out, "eXIf", exif);
            if (!packet.empty())
                AppendXmpChunk(out, packet);
        }
    }
    return out;
}

} // namespace kestrova
