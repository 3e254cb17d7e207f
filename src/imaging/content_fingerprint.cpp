/*
 * Hashes a photo's bytes into a 16-byte value and converts that value to and from text and blob
 * form. A file is mapped, its bytes are narrowed to the JPEG scan where there is one, and the
 * result is hashed. The all-zero value is reserved for "none", which is also how both parsers
 * report bad input instead of throwing.
 */
#include "imaging/content_fingerprint.h"

#include "imaging/jpeg_segment_index.h"
#include "imaging/mapped_file.h"
#include "platform/digit_value.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <xxhash.h>

namespace kestrova {
namespace {

ContentFingerprint HashOf(std::span<const std::uint8_t> data) {
    const XXH128_hash_t hash = XXH3_128bits(data.data(), data.size());
    ContentFingerprint out;
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first, whatever the machine's byte order: i = 0 shifts by 56, i =
        // 7 by 0. Stored values depend on this order.
        out.bytes[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(hash.high64 >> (56 - 8 * i));
        out.bytes[static_cast<std::size_t>(8 + i)] =
            static_cast<std::uint8_t>(hash.low64 >> (56 - 8 * i));
    }
    // The all-zero value means "none"; a hash that happens to be zero is moved off it.
    if (out.Empty())
        out.bytes[15] = 1;
    return out;
}

} // namespace

bool ContentFingerprint::Empty() const {
    for (std::uint8_t b : bytes)
        if (b != 0)
            return false;
    return true;
}

std::string ContentFingerprint::Text() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

ContentFingerprint ContentFingerprint::FromText(std::string_view text) {
    ContentFingerprint out;
    if (text.size() != 32)
        return out;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        // Returns a fresh value, since out may already hold the bytes decoded before the bad
        // digit.
        if (high < 0 || low < 0)
            return ContentFingerprint{};
        out.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

ContentFingerprint ContentFingerprint::FromBlob(std::span<const std::uint8_t> blob) {
    ContentFingerprint out;
    if (blob.size() == out.bytes.size())
        std::memcpy(out.bytes.data(), blob.data(), blob.size());
    return out;
}

ContentFingerprint FingerprintOfPhotoBytes(std::span<const std::uint8_t> data) {
    if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        JpegSegmentIndex index;
        index.OpenBuffer(data);
        // A JPEG in which no scan is found falls through to the whole-data hash.
        if (const auto scan = index.Find(kStartOfScanMarker, 0, true))
            return HashOf(data.subspan(scan->offset));
    }
    return HashOf(data);
}

ContentFingerprint FingerprintOfFile(const std::string& path) {
    // Cleared so that a failure which sets no errno isn't reported with a stale reason.
    errno = 0;
    try {
        const MappedFile file(path, path);
        return FingerprintOfPhotoBytes(file.Bytes());
    } catch (const std::domain_error&) {
        // Saved first, because building the message may itself change errno.
        const int error = errno;
        throw std::domain_error(path + ": " +
                                (error != 0 ? std::strerror(error) : "cannot be read"));
    }
}

} // namespace kestrova
