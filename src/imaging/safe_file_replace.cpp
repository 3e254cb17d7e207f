/*
 * Replaces or creates a file so that its name refers to either the old content or the complete new
 * one. A TemporaryFileBeside creates a uniquely named file in the target's folder, Write appends
 * to it, and one of the two commit methods sets permissions, flushes, closes and renames it. Until
 * a commit succeeds, the destructor deletes the temporary file, so an exception at any step leaves
 * the target alone. Failed system calls are reported through errno, which Reason must read before
 * another call changes it.
 */
#include "imaging/safe_file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Gives "photos" for "photos/a.jpg", "." for a bare "a.jpg" and "/" for "/a.jpg", where cutting at
// the slash would leave an empty string.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Reason() {
    return std::strerror(errno);
}

} // namespace

TemporaryFileBeside::TemporaryFileBeside(const std::string& targetPath, const std::string& prefix)
    : m_target(targetPath) {
    // The file sits in the target's own folder because rename cannot move a file to another file
    // system.
    std::string pattern = FolderOf(targetPath) + "/" + prefix + "XXXXXX.tmp";
    // The 4 is the length of ".tmp", which follows the six X characters that mkostemps replaces in
    // place; pattern then holds the real name.
    m_fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (m_fd < 0)
        throw std::domain_error("Cannot create a temporary file in " + FolderOf(targetPath) + ": " +
                                Reason());
    m_path = pattern;
}

TemporaryFileBeside::~TemporaryFileBeside() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_path.empty())
        ::unlink(m_path.c_str());
}

void TemporaryFileBeside::Write(std::span<const std::uint8_t> bytes) {
    // write may take only part of the bytes, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is supplied for the message.
            if (n == 0)
                errno = ENOSPC;
            throw std::domain_error("Cannot write " + m_path + ": " + Reason());
        }
        done += static_cast<std::size_t>(n);
    }
}

void TemporaryFileBeside::CloseDescriptor() {
    if (m_fd < 0)
        return;
    // The member is cleared before closing, so that the destructor does not close the same number
    // again if close reports an error.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw std::domain_error("Cannot write " + m_path + ": " + Reason());
}

void TemporaryFileBeside::Commit(unsigned mode) {
    // After CloseDescriptor the file is opened again by name; a read-only descriptor is enough for
    // fchmod and fsync.
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw std::domain_error("Cannot open " + m_path + ": " + Reason());
    }
    // A delayed-allocation file system may only find out at fsync or close that the disk
    // is full; both must succeed before the old photo is given up.
    if (::fchmod(m_fd, mode & 07777) != 0 || ::fsync(m_fd) != 0)
        throw std::domain_error("Cannot write " + m_path + ": " + Reason());
    CloseDescriptor();
    if (::rename(m_path.c_str(), m_target.c_str()) != 0)
        throw std::domain_error("Cannot replace " + m_target + ": " + Reason());
    // From here on the temporary name is gone, and the destructor must not unlink it.
    m_committed = true;
    FlushFolderOf(m_target);
}

bool TemporaryFileBeside::CommitWithoutReplacing(unsigned mode) {
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw std::domain_error("Cannot open " + m_path + ": " + Reason());
    }
    if (::fchmod(m_fd, mode & 07777) != 0 || ::fsync(m_fd) != 0)
        throw std::domain_error("Cannot write " + m_path + ": " + Reason());
    CloseDescriptor();
    // The kernel checks and renames in one step. On a false return the temporary file remains
    // until the destructor removes it.
    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        // A file system without the no-replace rename: look first (the window is tiny and
        // only another program could slip a file in).
        if (errno != EINVAL && errno != ENOSYS)
            throw std::domain_error("Cannot create " + m_target + ": " + Reason());
        // lstat does not follow links, so a symbolic link whose target is missing still counts as
        // an existing file.
        struct stat info {};
        if (::lstat(m_target.c_str(), &info) == 0)
            return false;
        if (::rename(m_path.c_str(), m_target.c_str()) != 0)
            throw std::domain_error("Cannot create " + m_target + ": " + Reason());
    }
    m_committed = true;
    FlushFolderOf(m_target);
    return true;
}

void FlushFileToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::domain_error("Cannot open " + path + ": " + Reason());
    const bool ok = ::fsync(fd) == 0;
    // close may overwrite errno, so the value from fsync is kept for the message.
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        errno = savedErrno;
        throw std::domain_error("Cannot write " + path + ": " + Reason());
    }
}

// Flushes the folder entry that a rename changed. Failures are ignored, since the rename has
// already taken place.
void FlushFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

unsigned FilePermissions(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0644;
    // The mask drops the file type bits: 0100644 becomes 0644.
    return static_cast<unsigned>(info.st_mode) & 07777;
}

} // namespace kestrova
