#include "platform/durable_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
// A temporary nobody holds locked is still left alone this long: the writer that made it
// may not have taken its lock yet (it takes it right after making the file), or the file
// system may not keep locks, where only a write this recent tells it is in use. Short, so
// that a run started again right after a kill finds its leftovers gone.
constexpr std::time_t kUnlockedGrace = 10;
// Temporaries of older versions carry no lock; only their age tells they are stale.
constexpr std::time_t kStaleAge = 24 * 60 * 60;

std::string SystemText(int code) {
    return std::strerror(code);
}

std::string MessageFor(DurableStep step, const std::string& path, const std::string& reason) {
    switch (step) {
    case DurableStep::Rename:
        return "Cannot replace " + path + ": " + reason;
    case DurableStep::FlushFolder:
        return "Cannot flush the folder of " + path + ": " + reason;
    case DurableStep::Remove:
        return "Cannot delete " + path + ": " + reason;
    case DurableStep::CreateTemporary:
    case DurableStep::Write:
    case DurableStep::Flush:
    case DurableStep::Verify:
        break;
    }
    return "Cannot write " + path + ": " + reason;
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

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// ".kestrova-" followed by the six characters mkstemp chose and ".tmp".
bool IsOwnTemporaryName(std::string_view name) {
    return name.size() == kDurableTemporaryPrefix.size() + 6 + kTemporarySuffix.size() &&
           StartsWith(name, kDurableTemporaryPrefix) && EndsWith(name, kTemporarySuffix);
}

// The names older versions gave their temporary files.
bool IsOlderTemporaryName(std::string_view name) {
    if (!EndsWith(name, kTemporarySuffix))
        return false;
    if (StartsWith(name, ".kvx-") || StartsWith(name, ".korig") || StartsWith(name, ".kst-copy-") ||
        StartsWith(name, ".kst-setup-"))
        return true;
    return StartsWith(name, "krt") && name.size() == 3 + 6 + kTemporarySuffix.size();
}

// The empty files that tests of whether a folder takes a new file make and remove at once
// (".x###x-XXXXXX" of the copy's target, ".tarnwell-probe-XXXXXX" beside a catalog): one is
// left only when the test was killed half-way.
bool IsProbeName(std::string_view name) {
    return (StartsWith(name, ".x###x-") && name.size() == 7 + 6) ||
           (StartsWith(name, ".tarnwell-probe-") && name.size() == 16 + 6);
}

// A symbolic link is replaced through its target, so that a file kept elsewhere and
// linked in stays where the user put it. The links are read one by one rather than by
// realpath(), which fails for a link to a file not made yet: that link must not be
// replaced by a file either. A loop of links gives the path back unchanged (the rename
// then fails or replaces the link, as the system decides).
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        current = target.front() == '/' ? target : FolderOfPath(current) + "/" + target;
    }
    return path;
}

std::mutex g_cleanedMutex;
std::set<std::string> g_cleanedFolders; // guarded by g_cleanedMutex

void CleanFolderOnce(const std::string& folder) {
    {
        std::lock_guard lock(g_cleanedMutex);
        if (!g_cleanedFolders.insert(folder).second)
            return;
    }
    RemoveStaleTemporaries(folder);
}

} // namespace

DurableWriteError::DurableWriteError(DurableStep step, const std::string& path, int code,
                                     const std::string& reason)
    : std::domain_error(MessageFor(step, path, reason.empty() ? SystemText(code) : reason)),
      m_step(step), m_path(path), m_code(code),
      m_reason(reason.empty() ? SystemText(code) : reason) {}

std::string FolderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

DurableFile::DurableFile(std::string target) : m_target(std::move(target)) {
    const std::string folder = FolderOfPath(m_target);
    CleanFolderOnce(folder);
    std::string pattern = folder + "/" + std::string(kDurableTemporaryPrefix) + "XXXXXX" +
                          std::string(kTemporarySuffix);
    m_fd = ::mkostemps(pattern.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
    if (m_fd < 0)
        throw DurableWriteError(DurableStep::CreateTemporary, m_target, errno);
    m_temporary = pattern;
    // The lock tells a cleaner in another process that this file is in use; it goes when
    // the descriptor is closed, after the rename.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

DurableFile::~DurableFile() {
    if (!m_committed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

void DurableFile::Write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw DurableWriteError(DurableStep::Write, m_target, n == 0 ? ENOSPC : errno);
        done += static_cast<std::size_t>(n);
    }
    m_flushed = false;
}

void DurableFile::Write(std::string_view bytes) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void DurableFile::SetMode(mode_t mode) {
    m_modeSet = true;
    m_mode = mode & 07777;
}

void DurableFile::KeepAttributesOf(const struct stat& like) {
    KeepTimesOf(like);
    SetMode(like.st_mode);
    m_keepOwner = true;
}

void DurableFile::KeepTimesOf(const struct stat& like) {
    m_keepTimes = true;
    m_like = like;
}

void DurableFile::ApplyAttributesAndSync() {
    if (!m_modeSet) {
        struct stat existing {};
        m_mode =
            ::stat(m_target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
        m_modeSet = true;
    }
    if (m_keepOwner) {
        // A photo rewritten by another user keeps its owner where we may; failing that it
        // still gets the old permission bits.
        [[maybe_unused]] const int ignored = ::fchown(m_fd, m_like.st_uid, m_like.st_gid);
    }
    // File systems without permissions (FAT on a memory stick) refuse fchmod; the content
    // matters more than the mode there.
    (void)::fchmod(m_fd, m_mode);
    if (m_keepTimes) {
        const struct timespec times[2] = {m_like.st_atim, m_like.st_mtim};
        if (::futimens(m_fd, times) != 0)
            throw DurableWriteError(DurableStep::Flush, m_target, errno);
    }
    if (::fsync(m_fd) != 0)
        throw DurableWriteError(DurableStep::Flush, m_target, errno);
}

void DurableFile::Flush() {
    if (m_flushed)
        return;
    ApplyAttributesAndSync();
    m_flushed = true;
}

void DurableFile::FlushFolderOrThrow(const std::string& path) {
    // The descriptor (and with it the lock) goes only now: until the rename, a cleaner
    // must see the file as in use.
    ::close(m_fd);
    m_fd = -1;
    FlushFolder(FolderOfPath(path));
}

void DurableFile::Commit() {
    // The file replaced hands on its owner and group (root editing a user's photo must not
    // make it root's), where this process may give them.
    struct stat existing {};
    if (!m_keepOwner && ::stat(m_target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(m_fd, existing.st_uid, existing.st_gid) == 0 && m_flushed && ::fsync(m_fd) != 0)
        throw DurableWriteError(DurableStep::Flush, m_target, errno);
    Flush();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw DurableWriteError(DurableStep::Rename, m_target, errno);
    m_committed = true;
    FlushFolderOrThrow(m_target);
}

bool DurableFile::CommitWithoutReplacing(const std::string& name) {
    const std::string target = name.empty() ? m_target : name;
    Flush();
    if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
        0) {
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS)
            throw DurableWriteError(DurableStep::Rename, target, errno);
        // A file system without the no-replace rename: a hard link fails when the name is
        // taken; one without hard links (FAT disks) gets a look first (the window is tiny
        // and only another program could slip a file in).
        if (::link(m_temporary.c_str(), target.c_str()) == 0) {
            ::unlink(m_temporary.c_str());
        } else {
            if (errno == EEXIST)
                return false;
            struct stat info {};
            if (::lstat(target.c_str(), &info) == 0)
                return false;
            if (::rename(m_temporary.c_str(), target.c_str()) != 0)
                throw DurableWriteError(DurableStep::Rename, target, errno);
        }
    }
    m_committed = true;
    m_target = target;
    FlushFolderOrThrow(target);
    return true;
}

void ReplaceFileDurably(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    const std::string target = FollowLinks(path);
    struct stat info {};
    DurableFile file(target);
    if (::stat(target.c_str(), &info) != 0)
        file.SetMode(newFileMode);
    file.Write(bytes);
    file.Commit();
}

void AppendToFile(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw DurableWriteError(DurableStep::CreateTemporary, path, errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n == 0 ? ENOSPC : errno;
            ::close(fd);
            throw DurableWriteError(DurableStep::Write, path, code);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void FlushFileToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw DurableWriteError(DurableStep::Flush, path, errno);
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok)
        throw DurableWriteError(DurableStep::Flush, path, code);
}

void RenameDurably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw DurableWriteError(DurableStep::Rename, to, errno);
    FlushFolder(FolderOfPath(to));
}

void RemoveDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        throw DurableWriteError(DurableStep::Remove, path, errno);
    FlushFolder(FolderOfPath(path));
}

void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    // Some file systems cannot flush a folder at all (EINVAL); an input/output error means
    // the new name may not be on the disk.
    if (!ok && code == EIO)
        throw DurableWriteError(DurableStep::FlushFolder, folder + "/", code);
}

namespace {

// Whether the entry `name` of the open folder `dirFd` is a stale temporary: a regular file
// of one of the program's temporary names that no writer holds locked (a writer takes its
// lock at creation and never again) and that is old enough (a minute unwritten for the
// program's own names, a day for older versions' that carry no lock). With `remove` it is
// removed while the lock is held, so that nobody can start using it meanwhile.
bool StaleTemporaryAt(int dirFd, const char* name, bool remove) {
    const std::string_view shown = name;
    const bool own = IsOwnTemporaryName(shown) || IsProbeName(shown);
    if (!own && !IsOlderTemporaryName(shown))
        return false;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    const std::time_t age = std::time(nullptr) - opened.st_mtime;
    bool stale = same && unused && ((own && age >= kUnlockedGrace) || age >= kStaleAge);
    if (stale && remove)
        stale = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return stale;
}

// The stale temporaries of `folder` (their names), each removed with `remove`.
std::vector<std::string> StaleTemporariesIn(const std::string& folder, bool remove) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (StaleTemporaryAt(dirFd, entry->d_name, remove))
            found.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

} // namespace

int RemoveStaleTemporaries(const std::string& folder) {
    return static_cast<int>(StaleTemporariesIn(folder, true).size());
}

bool IsProgramTemporaryName(std::string_view name) {
    return IsOwnTemporaryName(name) || IsOlderTemporaryName(name) || IsProbeName(name);
}

std::vector<std::string> StaleTemporaries(const std::string& folder) {
    std::vector<std::string> paths;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const std::string& name : StaleTemporariesIn(folder, false))
        paths.push_back(prefix + name);
    return paths;
}

bool RemoveStaleTemporary(const std::string& path) {
    const std::string folder = FolderOfPath(path);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool removed = StaleTemporaryAt(dirFd, name.c_str(), true);
    ::close(dirFd);
    if (removed)
        FlushFolder(folder);
    return removed;
}

} // namespace kestrova
