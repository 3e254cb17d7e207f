#pragma once
// Writes a file so that a crash, a full disk or a kill at any moment leaves either the old
// file or the complete new one under its name: the bytes go to a temporary file in the
// same folder (".kvx-*.tmp", never taken for a photo), which is flushed to disk and then
// renamed over the target. The folder is flushed after the rename. Blocks on disk I/O.

#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>

namespace kestrova {

inline constexpr const char* kFileError = "File error";

class AtomicFile {
public:
    // Creates the temporary file beside `path`. Throws std::domain_error(`message`) when it
    // cannot be created.
    AtomicFile(const std::string& path, const char* message);
    // Removes the temporary file unless Commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends all of `bytes`; a failed or short write throws std::domain_error(`message`).
    void Write(std::span<const std::uint8_t> bytes);
    // Gives the new file the access and modification times, the permission bits and (where
    // allowed) the owner of `like`, instead of "now" and the target's or the default
    // permissions.
    void KeepTimesOf(const struct stat& like);
    // Flushes, closes and renames over the target. Throws std::domain_error(`message`) on
    // failure, leaving the target as it was.
    void Commit();

    const std::string& TemporaryPath() const { return m_temporary; }

private:
    std::string m_target;
    std::string m_temporary;
    const char* m_message;
    int m_fd = -1;
    bool m_keepTimes = false;
    struct stat m_like {};
};

} // namespace kestrova
