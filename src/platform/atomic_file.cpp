#include "platform/atomic_file.h"

#include "platform/durable_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

std::string ErrnoText(int code) {
    return std::strerror(code);
}

} // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes,
                                         std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        error = ErrnoText(code);
        errno = code; // callers tell a missing file from an unreadable one
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = ErrnoText(errno);
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            error = "file too large";
            close(fd);
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode,
                           std::string& error) {
    try {
        ReplaceFileDurably(path, bytes, newFileMode);
    } catch (const DurableWriteError& e) {
        error = e.Reason();
        return false;
    }
    error.clear();
    return true;
}

FolderLock::FolderLock(const std::string& folder) {
    m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        close(m_fd); // closing releases the lock
}

bool MakeFolders(const std::string& folder, std::string& error) {
    if (folder.empty())
        return true;
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = ErrnoText(ENOTDIR);
        return false;
    }
    const std::string parent = FolderOfPath(folder);
    if (parent != folder && !MakeFolders(parent, error))
        return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

} // namespace kestrova
