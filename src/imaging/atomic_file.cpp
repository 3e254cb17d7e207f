#include "imaging/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace kestrova {
namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Permission bits a newly created file gets: 0666 less the process's umask, read from
// /proc (calling umask() to learn it would race with other threads).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

} // namespace

AtomicFile::AtomicFile(const std::string& path, const char* message)
    : m_target(path), m_message(message) {
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = FolderOf(path) + "/.kvx-" + base + "-XXXXXX.tmp";
    m_fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (m_fd < 0)
        throw std::domain_error(m_message);
    m_temporary = pattern;
}

AtomicFile::~AtomicFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::domain_error(m_message);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void AtomicFile::KeepTimesOf(const struct stat& like) {
    m_keepTimes = true;
    m_like = like;
}

void AtomicFile::Commit() {
    mode_t mode;
    if (m_keepTimes) {
        mode = m_like.st_mode & 07777;
    } else {
        struct stat existing {};
        mode =
            ::stat(m_target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    }
    if (m_keepTimes) {
        // The owner too, where we may (a photo rewritten by another user keeps its owner);
        // failing that the file still gets the old permission bits.
        [[maybe_unused]] const int ignored = ::fchown(m_fd, m_like.st_uid, m_like.st_gid);
    }
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        throw std::domain_error(m_message);
    if (m_keepTimes) {
        const struct timespec times[2] = {m_like.st_atim, m_like.st_mtim};
        if (::futimens(m_fd, times) != 0)
            throw std::domain_error(m_message);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw std::domain_error(m_message);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw std::domain_error(m_message);
    m_temporary.clear();
    // The rename itself must reach the disk too.
    const int folder = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace kestrova
