#include "platform/atomic_file.h"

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

std::string ParentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A symbolic link is replaced through its target, so that a preference file kept
// elsewhere and linked in stays where the user put it. The links are read one by one
// rather than by realpath(), which fails for a link to a file not made yet: that link
// must not be replaced by a file either. A loop of links gives the path back unchanged
// (the rename then fails or replaces the link, as the system decides).
std::string ResolveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        current = target.front() == '/' ? target : ParentOf(current) + "/" + target;
    }
    return path;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
    const std::string target = ResolveTarget(path);
    const std::string folder = ParentOf(target);
    mode_t mode = newFileMode;
    if (struct stat info{}; stat(target.c_str(), &info) == 0)
        mode = info.st_mode & 07777;

    std::string temp = target + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // File systems without permissions (FAT on a memory stick) refuse fchmod; the
    // content matters more than the mode there.
    (void)fchmod(fd, mode);
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    if (!ok)
        error = ErrnoText(errno);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = ErrnoText(errno);
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = ErrnoText(errno);
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too, or a crash could bring the old file back.
    if (const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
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
    const std::string parent = ParentOf(folder);
    if (parent != folder && !MakeFolders(parent, error))
        return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

} // namespace kestrova
