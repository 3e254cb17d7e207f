#pragma once
// Daily copies of the catalog in "snapshots/" beside it, the last kKeptSnapshots of them,
// and putting one back.
//
// A snapshot is made from a connection of its own (the catalog may be open elsewhere in
// the process): VACUUM INTO a durable write's temporary file, the file flushed, its
// integrity checked, and only then the rename to "NAME-YYYY-MM-DD.db" (NAME: the catalog's
// file name without ".db"). A kill at any moment leaves at most a temporary file, which
// the next durable write in the folder clears away; the catalog itself is only read.
//
// Restoring never deletes anything: the current catalog first gets a second name
// ("NAME.db.before-restore-YYYYMMDD-HHMMSS", a hard link), then the checked copy of the
// snapshot takes the catalog's name by an atomic rename, so the catalog's name holds the
// old or the restored catalog at every moment and the old one is kept either way.
//
// Blocks on the catalog file and the folder; throws std::runtime_error /
// std::domain_error (from SQLite) and DurableWriteError with the file and the reason.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

inline constexpr int kKeptSnapshots = 7;

struct CatalogSnapshot {
    std::string name; // file name in the snapshot folder
    std::string path;
    std::time_t taken = 0; // the file's last write
    std::int64_t bytes = 0;
};

// "<catalog folder>/snapshots".
std::string SnapshotFolder(const std::string& catalogPath);
// The snapshots of the catalog, oldest first (by the day in the name).
std::vector<CatalogSnapshot> ListSnapshots(const std::string& catalogPath);
// For a message about a catalog that cannot be used: the newest snapshot (its name, when
// it was taken, its folder) and the command that puts it back, or that none was kept.
// Reads the snapshot folder.
std::string SnapshotAdvice(const std::string& catalogPath);

// Takes the snapshot of `now`'s local day unless one exists already or there is no
// catalog, and keeps the newest kKeptSnapshots. The path of the new snapshot, or nothing
// when none was due. Throws when the copy fails or does not pass its integrity check
// (nothing is left behind then).
std::optional<std::string> TakeDailySnapshot(const std::string& catalogPath,
                                             std::time_t now = std::time(nullptr));
// The same for an exit path: a failure is written to the log instead of thrown.
void TakeDailySnapshotQuietly(const std::string& catalogPath);

// What a restore did.
struct RestoredCatalog {
    std::string snapshot; // the snapshot put back
    std::string keptAs;   // where the catalog that was in use went
};

// Where a program keeps what belongs to the catalog it opened, for the snapshot a clean
// exit takes: a file's path, or a server's address (with the password held in memory, if
// any) and the machine's folder for that library (PhotoCatalog::ServerLibraryFolder).
struct CatalogPlace {
    std::string location;
    std::string password;
    std::string libraryFolder;
};

// A catalog on a server: its snapshots are pg_dump's archives (custom format)
// "tarnwell-YYYY-MM-DD.dump" in `libraryFolder`/snapshots, on the same rule as a file's
// (one a day, the last kKeptSnapshots kept), each checked with pg_restore --list before it
// takes its name; ListSnapshots(`libraryFolder` + "/tarnwell.db") lists them. The password
// goes to pg_dump in its environment only, never on its command line. Throws
// std::runtime_error with pg_dump's own words when it fails (nothing is left behind).
std::optional<std::string> TakeDailyServerSnapshot(const std::string& location,
                                                   const std::string& password,
                                                   const std::string& libraryFolder,
                                                   std::time_t now = std::time(nullptr));
// The daily snapshot of either kind for an exit path; a failure is logged, not thrown.
void TakeDailySnapshotQuietly(const CatalogPlace& place);

// Puts the snapshot named `name` (as ListSnapshots names it) back as the catalog. Refuses
// (std::runtime_error) an unknown name, a snapshot that fails its integrity check and a
// catalog another program is changing.
RestoredCatalog RestoreSnapshot(const std::string& catalogPath, const std::string& name,
                                std::time_t now = std::time(nullptr));

// "ok" or SQLite's first complaint from PRAGMA integrity_check of the database at `path`
// (opened read-only). Throws when the file cannot be opened as a database.
std::string CheckDatabaseIntegrity(const std::string& path);
// The same from PRAGMA quick_check: every page, b-tree and overflow chain, every record's
// format and size, but not whether each index entry matches its row, the part that reads
// every row again for each of its indexes (most of the time for a file of blobs).
std::string QuickCheckDatabase(const std::string& path);

} // namespace kestrova
