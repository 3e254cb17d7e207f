/*
 * Maps a whole file for reading when constructed and gives back mapping and descriptor when
 * destroyed, with the status taken at opening supplying the size.
 */
#include "imaging/mapped_file.h"

#include "app/file_opening.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrova {

MappedFile::MappedFile(const std::string& path, const std::string& message) {
    m_fd = OpenFileToRead(path, nullptr, &m_status);
    if (m_fd < 0)
        throw std::domain_error(message);
    m_size = static_cast<std::size_t>(m_status.st_size);
    if (m_size == 0)
        return;
    void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, m_fd, 0);
    // A constructor that throws gets no destructor call, so the descriptor has to be closed by
    // hand here.
    if (data == MAP_FAILED) {
        ::close(m_fd);
        throw std::domain_error(message);
    }
    m_data = static_cast<const std::uint8_t*>(data);
}

MappedFile::~MappedFile() {
    if (m_data)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace kestrova
