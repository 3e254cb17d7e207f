/*
 * Reads tags straight out of a TIFF-structured byte block without copying: the results hold spans
 * into the caller's block, which must outlive them. The three searches share their steps: learn
 * the byte order from the header, wrap the block in a Reader, check each range with Fits before
 * reading it, and let EntryAt locate the value. They differ in reach: one directory, the first
 * plus its Exif directory, or a walk over nested and linked directories kept on a small explicit
 * stack. ExifInteger decodes a found entry, for which its caller must supply the block's byte
 * order.
 */
#include "imaging/exif_directory_walk.h"

#include <vector>

namespace kestrova {
namespace {

constexpr std::uint16_t kExifDirectoryTag = 0x8769;
constexpr std::uint16_t kInteropDirectoryTag = 0xA005;

// Bytes per value of each TIFF type; 0 for types the walk does not know.
std::uint64_t TypeSize(std::uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

class Reader {
public:
    Reader(std::span<const std::uint8_t> block, bool bigEndian)
        : m_block(block), m_big(bigEndian) {}
    // Neither this nor U32 checks bounds; the range must have passed Fits, or the header's size
    // check, first.
    std::uint16_t U16(std::uint64_t at) const {
        const std::uint8_t* p = m_block.data() + at;
        return m_big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                     : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::uint64_t at) const {
        const std::uint8_t* p = m_block.data() + at;
        return m_big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                        std::uint32_t{p[2]} << 8 | p[3])
                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[1]} << 8 | p[0]);
    }
    // Whether [at, at + length) lies inside the block.
    bool Fits(std::uint64_t at, std::uint64_t length) const {
        // Comparing `at` first keeps the subtraction from wrapping, and no sum `at + length` is
        // formed that could overflow.
        return at <= m_block.size() && length <= m_block.size() - at;
    }

private:
    std::span<const std::uint8_t> m_block;
    bool m_big;
};

// One open directory on FindExifTag's stack; `next` lets a parent resume where it left off once a
// child is finished.
struct Level {
    std::uint32_t directory = 0; // offset of the entry count
    std::uint32_t next = 0;      // index of the next entry to read
    std::uint16_t count = 0;
};

// Whether the block is big-endian ("MM") or little-endian ("II"); nothing for anything
// else or a block too short for its header.
std::optional<bool> BigEndian(std::span<const std::uint8_t> block) {
    // Success also guarantees that the directory offset in bytes 4 to 7 can be read.
    if (block.size() < 8)
        return std::nullopt;
    if (block[0] == 'I' && block[1] == 'I')
        return false;
    if (block[0] == 'M' && block[1] == 'M')
        return true;
    return std::nullopt;
}

// The entry at `entry` with its value's bytes; nothing when they lie outside the block.
std::optional<ExifEntry> EntryAt(std::span<const std::uint8_t> block, const Reader& read,
                                 std::uint64_t entry) {
    const std::uint16_t type = read.U16(entry + 2);
    const std::uint32_t count = read.U32(entry + 4);
    // The 64-bit product cannot wrap even for 8 × (2^32 − 1), so a huge count cannot pass as a
    // small size. An unknown type gives size 0 and so an empty value.
    const std::uint64_t size = TypeSize(type) * count;
    std::uint64_t at = entry + 8;
    // Up to four bytes sit in the entry itself; longer values are reached through an offset there.
    // Two SHORTs (4 bytes) are inline, three (6 bytes) are not.
    if (size > 4) {
        at = read.U32(entry + 8);
        if (!read.Fits(at, size))
            return std::nullopt;
    }
    return ExifEntry{read.U16(entry), type, count,
                     block.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(size))};
}

} // namespace

std::optional<ExifEntry> FindFirstDirectoryTag(std::span<const std::uint8_t> block,
                                               std::uint16_t tag) {
    const std::optional<bool> big = BigEndian(block);
    if (!big)
        return std::nullopt;
    const Reader read(block, *big);
    const std::uint32_t directory = read.U32(4);
    if (!read.Fits(directory, 2))
        return std::nullopt;
    const std::uint16_t count = read.U16(directory);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = directory + std::uint64_t{2} + 12 * i;
        // Checked entry by entry, so a directory cut short by the block's end still yields the
        // entries before the cut.
        if (!read.Fits(entry, 12))
            return std::nullopt;
        if (read.U16(entry) == tag)
            return EntryAt(block, read, entry);
    }
    return std::nullopt;
}

std::optional<long> ExifInteger(const ExifEntry& entry, bool bigEndian) {
    const auto v = entry.value;
    switch (entry.type) {
    case 1:
    case 6:
        // A count of 0 leaves the value empty, hence the size checks in each case.
        if (v.empty())
            return std::nullopt;
        return entry.type == 6 ? static_cast<long>(static_cast<std::int8_t>(v[0])) : long{v[0]};
    case 3:
    case 8: {
        if (v.size() < 2)
            return std::nullopt;
        const auto u = static_cast<std::uint16_t>(bigEndian ? v[0] << 8 | v[1] : v[1] << 8 | v[0]);
        // The signed cast reinterprets the same bits: 0xFFFE is -2 as type 8 and 65534 as type 3.
        return entry.type == 8 ? static_cast<long>(static_cast<std::int16_t>(u)) : long{u};
    }
    case 4:
    case 9: {
        if (v.size() < 4)
            return std::nullopt;
        const std::uint32_t u = bigEndian ? std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 |
                                                std::uint32_t{v[2]} << 8 | v[3]
                                          : std::uint32_t{v[3]} << 24 | std::uint32_t{v[2]} << 16 |
                                                std::uint32_t{v[1]} << 8 | v[0];
        return entry.type == 9 ? static_cast<long>(static_cast<std::int32_t>(u))
                               : static_cast<long>(u);
    }
    default:
        return std::nullopt;
    }
}

void FindPictureTags(std::span<const std::uint8_t> block, std::span<const std::uint16_t> tags,
                     std::span<std::optional<ExifEntry>> found) {
    const std::optional<bool> big = BigEndian(block);
    if (!big || found.size() < tags.size())
        return;
    const Reader read(block, *big);
    // Reads one directory's entries; the Exif directory's offset comes out of the first.
    const auto directory = [&](std::uint32_t offset, std::optional<std::uint32_t>* exif) {
        if (!read.Fits(offset, 2))
            return;
        const std::uint16_t count = read.U16(offset);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = offset + std::uint64_t{2} + 12 * i;
            if (!read.Fits(entry, 12))
                return;
            const std::uint16_t tag = read.U16(entry);
            // Only the first well-formed pointer counts. The second pass gets a null `exif`, so a
            // pointer inside the Exif directory is not followed.
            if (exif && tag == kExifDirectoryTag && read.U16(entry + 2) == 4 &&
                read.U32(entry + 4) == 1 && !*exif)
                *exif = read.U32(entry + 8);
            for (std::size_t t = 0; t < tags.size(); ++t) {
                // An entry whose value lies outside the block leaves its slot empty, so a later
                // entry with the same tag can still fill it.
                if (tags[t] == tag && !found[t])
                    found[t] = EntryAt(block, read, entry);
            }
        }
    };
    const std::uint32_t first = read.U32(4);
    std::optional<std::uint32_t> exif;
    directory(first, &exif);
    // A pointer back to the first directory would only repeat entries already read.
    if (exif && *exif != first)
        directory(*exif, nullptr);
}

std::optional<ExifEntry> FindExifTag(std::span<const std::uint8_t> block, std::uint16_t tag) {
    const std::optional<bool> big = BigEndian(block);
    if (!big)
        return std::nullopt;
    const Reader read(block, *big);
    // One flag per byte offset, set when a directory opens there; this is what stops loops.
    std::vector<bool> visited(block.size(), false);
    Level levels[kMaxExifDepth];
    int depth = 0;

    // Makes `offset` the directory of level `at`; false for a bad offset.
    auto open = [&](int at, std::uint32_t offset) {
        if (!read.Fits(offset, 2))
            return false;
        const std::uint16_t count = read.U16(offset);
        // The whole entry table must fit, so the main loop reads entries without further checks.
        if (!read.Fits(offset + std::uint64_t{2}, std::uint64_t{12} * count))
            return false;
        visited[offset] = true;
        levels[at] = Level{offset, 0, count};
        return true;
    };

    if (!open(0, read.U32(4)))
        return std::nullopt;
    depth = 1;
    std::uint32_t entriesRead = 0;
    while (depth > 0) {
        Level& level = levels[depth - 1];
        if (level.next < level.count) {
            if (++entriesRead > kMaxExifEntries)
                return std::nullopt;
            const std::uint64_t entry = level.directory + std::uint64_t{2} + 12u * level.next;
            // Advance before descending, so that the parent resumes after the pointer entry.
            ++level.next;
            const std::uint16_t entryTag = read.U16(entry);
            const std::uint16_t type = read.U16(entry + 2);
            const std::uint32_t count = read.U32(entry + 4);
            // Tested before descending, so a search for a directory pointer's own tag returns that
            // entry. A match with a bad value ends the search.
            if (entryTag == tag)
                return EntryAt(block, read, entry);
            if ((entryTag == kExifDirectoryTag || entryTag == kInteropDirectoryTag) && type == 4 &&
                count == 1 && depth < kMaxExifDepth) {
                const std::uint32_t child = read.U32(entry + 8);
                // A repeated child is skipped, while one outside the block falls through to
                // `open`, which fails and ends the walk.
                if (child < block.size() && visited[child])
                    continue;
                if (!open(depth, child))
                    return std::nullopt;
                ++depth;
            }
            continue;
        }
        // The link follows the last entry: a directory at 8 with 3 entries has it at 8 + 2 + 36 =
        // 46.
        const std::uint64_t link = level.directory + std::uint64_t{2} + 12u * level.count;
        if (!read.Fits(link, 4))
            return std::nullopt;
        const std::uint32_t next = read.U32(link);
        if (next != 0 && !(next < block.size() && visited[next])) {
            // The linked directory replaces the finished one on the same level, so long chains use
            // no extra depth.
            if (!open(depth - 1, next))
                return std::nullopt;
            continue;
        }
        --depth;
    }
    return std::nullopt;
}

} // namespace kestrova
