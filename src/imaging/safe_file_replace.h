#pragma once
// Replacing a photo file so that it is never left half-written: the new content goes to a
// temporary file in the photo's own folder (same file system, so the final rename is
// atomic), is flushed to the disk, and only then takes the photo's name. A crash, a kill
// or a full disk at any moment leaves either the old file or the new one under the name.
//
// Everything here blocks on the file system and writes through to the disk (fsync).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kestrova {

// An open, empty, uniquely named temporary file beside `targetPath` ("<folder>/<prefix>"
// followed by six random characters and ".tmp"). Closing or destroying the object without
// Commit() removes the file again. Throws std::domain_error naming the folder and the
// reason when the file cannot be created (read-only folder, no space left).
class TemporaryFileBeside {
public:
    TemporaryFileBeside(const std::string& targetPath, const std::string& prefix);
    ~TemporaryFileBeside();
    TemporaryFileBeside(const TemporaryFileBeside&) = delete;
    TemporaryFileBeside& operator=(const TemporaryFileBeside&) = delete;

    const std::string& Path() const { return m_path; }
    int Descriptor() const { return m_fd; }

    // Appends all of `bytes`; throws std::domain_error("Cannot write PATH: reason") on a
    // failed or short write (for example a full disk).
    void Write(std::span<const std::uint8_t> bytes);

    // Gives the file `mode` (permission bits), flushes it to the disk, closes it and
    // renames it over the target, then flushes the folder so the rename itself survives a
    // power cut. Throws std::domain_error naming the file and the reason; the target is
    // then untouched and the temporary file removed.
    void Commit(unsigned mode);

    // As Commit(), but never replaces an existing file at the target: returns false, with
    // the temporary file removed and the existing file untouched, when one is there.
    bool CommitWithoutReplacing(unsigned mode);

    // Closes the descriptor (flushing it first) without renaming; the file stays until
    // destruction or Commit-by-path. Used when another writer fills the file by its path.
    void CloseDescriptor();

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// Flushes the file at `path` (its data and size) to the disk. Throws std::domain_error
// naming the file and the reason.
void FlushFileToDisk(const std::string& path);

// Flushes the folder that holds `path`, so that a rename or a new name in it is durable.
// Best effort: errors are ignored (some file systems cannot sync a folder).
void FlushFolderOf(const std::string& path);

// The permission bits of the file at `path`, or 0644 when it cannot be read.
unsigned FilePermissions(const std::string& path);

} // namespace kestrova
