#pragma once
// The one way the program writes a file that must survive a crash, a kill or a full disk:
// the new content goes to a hidden temporary file in the target's own folder (same file
// system, so the final rename is atomic), is flushed to the disk, and only then takes the
// target's name by a rename; the folder is flushed after the rename so that the new name
// itself survives a power cut. At every moment the target's name holds either the old
// file or the complete new one.
//
// Every failure is a DurableWriteError that says which step failed, on which file, and
// the system's reason, so callers never have to guess.
//
// Temporary names are short and fixed in length (".kestrova-XXXXXX.tmp"), whatever the
// target's name, so a target whose name is as long as the file system allows can still be
// replaced. While a write is under way its temporary file is locked (flock); the first
// write of a process into a folder removes the temporaries a killed run left there (those
// nobody holds locked and that were not written for ten seconds, and any left by older
// versions that are more than a day old).
//
// Everything here blocks on the file system and writes through to the disk (fsync).
// A DurableFile is used by one thread at a time.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kestrova {

// The step of a durable write that failed.
enum class DurableStep {
    CreateTemporary, // the temporary file could not be made in the target's folder
    Write,           // writing the new content (a full disk, no space for the data)
    Flush,           // giving the file its attributes and flushing it to the disk
    Rename,          // the temporary file could not take the target's name
    FlushFolder,     // the folder could not be flushed after the rename
    Verify,          // the written file did not read back as expected
    Remove,          // a file could not be removed
};

// A failed durable write. what() is one line for the user: the file and the reason,
// for example "Cannot write /photos/a.jpg: No space left on device".
class DurableWriteError : public std::domain_error {
public:
    DurableWriteError(DurableStep step, const std::string& path, int code,
                      const std::string& reason = {});

    DurableStep Step() const { return m_step; }
    // The file the write was for.
    const std::string& Path() const { return m_path; }
    // The system's error number; 0 for a Verify failure.
    int Code() const { return m_code; }
    // The system's error text, or the reason given for a Verify failure.
    const std::string& Reason() const { return m_reason; }

private:
    DurableStep m_step;
    std::string m_path;
    int m_code;
    std::string m_reason;
};

// The name every temporary file of a durable write starts with.
inline constexpr std::string_view kDurableTemporaryPrefix = ".kestrova-";

// A write in progress to `target`. Destroying it without a successful Commit removes the
// temporary file and leaves the target as it was.
class DurableFile {
public:
    // Creates the temporary file beside `target` (cleaning the folder's stale temporaries
    // first, once per folder and process). Throws DurableWriteError(CreateTemporary).
    explicit DurableFile(std::string target);
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    const std::string& Target() const { return m_target; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // The open temporary file, for writers that need the descriptor (still owned here).
    int Descriptor() const { return m_fd; }

    // Appends all of `bytes`. Throws DurableWriteError(Write) on a failed or short write.
    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view bytes);

    // The permission bits the new file gets. Without a call: those of the file it
    // replaces, else 0666 less the umask.
    void SetMode(mode_t mode);
    // Gives the new file the access and modification times, the permission bits and
    // (where allowed) the owner of `like`.
    void KeepAttributesOf(const struct stat& like);
    // Gives the new file only the access and modification times of `like`.
    void KeepTimesOf(const struct stat& like);

    // Gives the file its attributes and flushes it to the disk, keeping it open (and
    // locked) for a check before the commit. A delayed-allocation file system may only
    // find out here that the disk is full. Throws DurableWriteError(Flush).
    void Flush();

    // Flushes (when not done yet), renames over the target, flushes the folder. The file
    // replaced hands on its owner and group where this process may give them (root always
    // may; KeepAttributesOf's owner comes first). Throws DurableWriteError(Flush, Rename or
    // FlushFolder).
    void Commit();

    // As Commit, but into `name` (in the same folder; Target() when empty), and never
    // replacing anything there: false, with the temporary file kept for another try, when
    // a file, folder or link already has the name.
    bool CommitWithoutReplacing(const std::string& name = {});

private:
    void ApplyAttributesAndSync();
    void FlushFolderOrThrow(const std::string& path);

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_flushed = false;
    bool m_committed = false;
    bool m_modeSet = false;
    mode_t m_mode = 0;
    bool m_keepOwner = false;
    bool m_keepTimes = false;
    struct stat m_like {};
};

// Replaces `path` by `bytes` through a DurableFile. A symbolic link at `path` is followed:
// its target is replaced, so a file kept elsewhere and linked in stays where the user put
// it. A new file gets `newFileMode`, an existing one keeps its permission bits.
void ReplaceFileDurably(const std::string& path, std::string_view bytes, mode_t newFileMode);

// Appends `text` to the file at `path` (made with mode 0644 when missing) in one write
// call. Throws DurableWriteError(CreateTemporary for an unopenable file, else Write).
void AppendToFile(const std::string& path, std::string_view text);

// Flushes the file at `path` (its data and size) to the disk, for a file another writer
// made (a database written by SQLite). Throws DurableWriteError(Flush).
void FlushFileToDisk(const std::string& path);

// Renames `from` over `to` in the same folder and flushes the folder, for a complete file
// that was made by another writer and already flushed. Throws DurableWriteError(Rename or
// FlushFolder).
void RenameDurably(const std::string& from, const std::string& to);

// Removes the file at `path` and flushes its folder, so that the removal survives a
// crash. Throws DurableWriteError(Remove) when the file cannot be removed.
void RemoveDurably(const std::string& path);

// Flushes `folder` itself, so that a new name or a removal in it is durable. Best effort
// where the file system cannot flush a folder; throws DurableWriteError(FlushFolder) for
// an input/output error.
void FlushFolder(const std::string& folder);

// Removes the stale temporary files of durable writes in `folder` now (see above), and
// returns how many it removed. Used by the writes themselves, the import's walk of a
// folder that holds one, and tests.
int RemoveStaleTemporaries(const std::string& folder);
// Whether `name` is one the program gives its temporary files: a durable write's, an
// older version's, or the empty probe of a writability test.
bool IsProgramTemporaryName(std::string_view name);
// The stale temporaries in `folder` (full paths), by the rule above; nothing is removed.
std::vector<std::string> StaleTemporaries(const std::string& folder);
// Removes `path` when it still is a stale temporary (checked again under its lock) and
// flushes its folder; false when it is not, or no longer there.
bool RemoveStaleTemporary(const std::string& path);

// The folder part of `path` ("." for a bare name, "/" for a file in the root).
std::string FolderOfPath(const std::string& path);

} // namespace kestrova
