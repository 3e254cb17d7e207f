#pragma once
// System file times as the thumbnail cache stores them: 100-nanosecond intervals since
// 1601-01-01 UTC, kept as 8 bytes with the low 32 bits first (little-endian).

#include <array>
#include <compare>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace kestrova {

struct FileTime {
    std::uint64_t ticks = 0; // 100 ns since 1601-01-01 UTC
    friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL;

// A POSIX time (seconds and nanoseconds since 1970, UTC) as a file time; times before 1601
// become 0.
FileTime FileTimeFromUnix(std::time_t seconds, long nanoseconds = 0);
// The current system time.
FileTime FileTimeNow();
// The last-write time of the file at `path`; nothing on failure.
bool FileTimeOfLastWrite(const std::string& path, FileTime& result);

std::array<std::uint8_t, 8> FileTimeBytes(FileTime time);
// 0 for a value that is not 8 bytes long.
FileTime FileTimeFromBytes(std::span<const std::uint8_t> bytes);

} // namespace kestrova
