#pragma once
// A read-only memory mapping of a whole file. The file descriptor and the mapping are held
// until the object goes away. An empty file maps to an empty span (no mapping is made).

#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>

namespace kestrova {

class MappedFile {
public:
    // Opens an existing regular file for reading and maps it. Throws std::domain_error with
    // `message` when the file cannot be opened, is not a regular file or cannot be mapped.
    MappedFile(const std::string& path, const std::string& message);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {m_data, m_size}; }
    // The file's status when it was opened (times, mode).
    const struct stat& Status() const { return m_status; }
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    struct stat m_status {};
};

} // namespace kestrova
