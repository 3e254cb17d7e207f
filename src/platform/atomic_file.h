#pragma once
// Small, safe file services for files the program rewrites as a whole (preference files):
// reading with a size cap, replacing atomically, and an advisory lock that serialises the
// read-change-write of several processes. Each call blocks on file I/O.

#include <optional>
#include <string>
#include <sys/types.h>

namespace kestrova {

// The whole file, or nothing when it cannot be read or is larger than `maxBytes`; then
// `error` says why ("No such file or directory", "file too large", …).
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes,
                                         std::string& error);

// ReplaceFileDurably (platform/durable_file.h) for callers that keep an error text rather
// than catch: on failure `path` is untouched, `error` holds the system's reason and the
// result is false.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode,
                           std::string& error);

// An exclusive advisory lock (flock) on a folder, held for the object's lifetime. Other
// processes taking the same lock wait. Locked() is false when the folder cannot be
// opened; callers then go on without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Creates `folder` and its missing parents (mode 0700 for the ones it makes). False with
// `error` set when that fails.
bool MakeFolders(const std::string& folder, std::string& error);

} // namespace kestrova
