#pragma once
// Finds a tag in an Exif block (the TIFF structure of an Exif APP1 segment, without its
// "Exif\0\0" prefix). The walk starts at the directory named at block offset 4, reads its
// 12-byte entries in order, descends into the Exif (0x8769) and interoperability (0xA005)
// directories where their entries appear (type 4, count 1; at most 16 levels open), and
// follows next-directory links; a link of 0 returns to the parent. All offsets count from
// the start of the block and are checked against its length: a bad one ends the walk
// without a result. A directory reached a second time (a loop) is treated as a link of 0,
// and the walk reads at most kMaxExifEntries entries, so hostile blocks end quickly.

#include <cstdint>
#include <optional>
#include <span>

namespace kestrova {

inline constexpr int kMaxExifDepth = 16;
inline constexpr std::uint32_t kMaxExifEntries = 1u << 16;

struct ExifEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // The value's bytes inside the block (count x the type's size; empty for an unknown
    // type). Numbers in it are in the block's byte order.
    std::span<const std::uint8_t> value;
};

// The first value of an integer entry (BYTE, SHORT, LONG and their signed forms) in the
// block's byte order; nothing for other types or no value.
std::optional<long> ExifInteger(const ExifEntry& entry, bool bigEndian);

// The first entry with `tag` in walk order, or nothing (also for a block that is not
// "II" or "MM", or shorter than 8 bytes).
std::optional<ExifEntry> FindExifTag(std::span<const std::uint8_t> block, std::uint16_t tag);

// The entry with `tag` in the first directory only (the picture's own; later directories
// describe the embedded preview), or nothing.
std::optional<ExifEntry> FindFirstDirectoryTag(std::span<const std::uint8_t> block,
                                               std::uint16_t tag);

// The picture's own entries of several tags in one walk: the first directory, then the
// Exif directory (0x8769) it names; never the embedded preview's directory that follows
// the first, nor the interoperability directory. `found[i]` becomes the first entry with
// `tags[i]` (left as it is when there is none); `found` has room for every tag.
void FindPictureTags(std::span<const std::uint8_t> block, std::span<const std::uint16_t> tags,
                     std::span<std::optional<ExifEntry>> found);

} // namespace kestrova
