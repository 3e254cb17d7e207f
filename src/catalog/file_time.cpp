/*
 * Converts between POSIX times, 100-nanosecond ticks since 1601 and their 8-byte form, with the
 * current time and a file's modification time both going through FileTimeFromUnix.
 */
#include "catalog/file_time.h"

#include <sys/stat.h>

namespace kestrova {

FileTime FileTimeFromUnix(std::time_t seconds, long nanoseconds) {
    // The sum is computed unsigned; storing it as signed makes a time before 1601 negative again,
    // so the check below can catch it.
    const long long since1601 = static_cast<long long>(seconds) + kFileTimeEpochOffset;
    if (since1601 < 0)
        return {};
    return {static_cast<std::uint64_t>(since1601) * 10000000ULL +
            static_cast<std::uint64_t>(nanoseconds < 0 ? 0 : nanoseconds) / 100};
}

FileTime FileTimeNow() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

// `result` keeps its old value when stat fails. A symbolic link gives the time of its target.
bool FileTimeOfLastWrite(const std::string& path, FileTime& result) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    result = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return true;
}

std::array<std::uint8_t, 8> FileTimeBytes(FileTime time) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time.ticks >> (8 * i));
    return bytes;
}

FileTime FileTimeFromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 8)
        return {};
    std::uint64_t ticks = 0;
    // Starts at the highest byte, so that byte 0 ends up lowest, mirroring FileTimeBytes.
    for (int i = 7; i >= 0; --i)
        ticks = ticks << 8 | bytes[static_cast<std::size_t>(i)];
    return {ticks};
}

} // namespace kestrova
