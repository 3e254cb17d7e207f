#pragma once
// The content fingerprint of a photo file: a 128-bit XXH3 hash of the bytes that make the
// picture, so that two files showing the same picture have the same fingerprint however
// their information differs. For a JPEG that is everything from its start-of-scan segment
// to the end of the file (the scans and the end marker), which a rewrite of its Exif, XMP,
// IPTC or comment segments leaves untouched; for any other file the whole file. One changed
// pixel re-encodes the scan data and so changes the fingerprint.
//
// Pure computation over bytes the caller has (a mapping or a buffer): nothing is cached and
// nothing is written. The JPEG walk is JpegSegmentIndex's, bounded by the data.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

struct ContentFingerprint {
    std::array<std::uint8_t, 16> bytes{};

    // All zero: no fingerprint was taken (a row imported before fingerprints existed).
    bool Empty() const;
    // 32 lower-case hexadecimal digits, the hash's high half first.
    std::string Text() const;
    // The text form back; nothing (Empty()) for anything but 32 hexadecimal digits.
    static ContentFingerprint FromText(std::string_view text);
    // The 16 bytes as stored in the catalog; FromBlob of any other length gives Empty().
    std::span<const std::uint8_t> Blob() const { return bytes; }
    static ContentFingerprint FromBlob(std::span<const std::uint8_t> blob);

    friend bool operator==(const ContentFingerprint&, const ContentFingerprint&) = default;
    friend auto operator<=>(const ContentFingerprint&, const ContentFingerprint&) = default;
};

// The fingerprint of a photo file's bytes: the scan data of a JPEG (data that starts with
// 0xFF 0xD8 and has a start-of-scan segment), the whole data otherwise. Never throws.
ContentFingerprint FingerprintOfPhotoBytes(std::span<const std::uint8_t> data);

// The fingerprint of the file at `path`, mapped for the reading. Throws std::domain_error
// naming the file and the system's reason when it cannot be opened or mapped.
ContentFingerprint FingerprintOfFile(const std::string& path);

} // namespace kestrova
