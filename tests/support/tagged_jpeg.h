#pragma once
// Gives a JPEG stream the camera's orientation tag: an Exif APP1 segment whose first
// directory holds only tag 0x0112, put right after the start-of-image marker, the way
// cameras and phones write it.

#include <string>

namespace kestrova::test {

inline std::string WithOrientationTag(const std::string& jpeg, int value) {
    // "Exif\0\0", then a little-endian TIFF header, one directory of one SHORT entry, and
    // a next-directory link of 0.
    std::string exif("Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += static_cast<char>(value);
    exif += std::string(3, '\0');
    exif += std::string(4, '\0');
    const std::size_t length = exif.size() + 2;
    const std::string segment = std::string{'\xFF', '\xE1', static_cast<char>(length >> 8),
                                            static_cast<char>(length & 0xFF)} +
                                exif;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

} // namespace kestrova::test
