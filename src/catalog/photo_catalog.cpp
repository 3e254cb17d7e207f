// PhotoCatalog: opening and closing the catalog file, and reading its version.

#include "catalog/photo_catalog.h"

#include "app/diagnostic_log.h"
#include "catalog/postgres_database.h"
#include "platform/mounts.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace kestrova {

SplitAssetPath SplitPhotoPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

PhotoCatalog::PhotoCatalog() : m_db(std::make_unique<SqliteDatabase>()) {}

PhotoCatalog::~PhotoCatalog() {
    Close();
}

void PhotoCatalog::OpenServer(const std::string& location) {
    m_check.reset();
    auto db = std::make_unique<PostgresDatabase>(location, SqlOpenMode::ReadWriteCreate,
                                                 m_busyTimeoutMs, m_serverPassword);
    db->ListenToOthers();
    m_db = std::move(db);
    m_db->SetRollbackListener([this] { m_events.Discard(); });
    m_location = location;
    m_path = m_db->Path();
    m_readOnlyReason.clear();
    m_changeDepth = 0;
    m_damage.clear();
    m_sound.reset();
    m_checkHoldsWrites = false;
    m_dailyCheckStoppedAt = 0;
    m_events.Discard();
    m_textIndex.Clear();
}

void PhotoCatalog::OpenFile(const std::string& path) {
    if (IsServerLocation(path)) {
        OpenServer(path);
        return;
    }
    m_check.reset();
    // Looked at before SQLite rolls a journal back: a run that ended half-way through a
    // change leaves one, and such an end is when a whole check is due.
    struct stat info {};
    const bool hadData = ::stat(path.c_str(), &info) == 0 && info.st_size > 0;
    const bool journalLeft = std::exchange(m_journalSeen, false) ||
                             (::stat((path + "-journal").c_str(), &info) == 0 && info.st_size > 0);
    // A file that other computers reach too is only read: nothing of this program writes
    // into it (nor beside it).
    m_sharedFile = SharedFileSystemReason(path);
    std::unique_ptr<SqliteDatabase> db;
    try {
        db = std::make_unique<SqliteDatabase>(path,
                                              m_sharedFile.empty()
                                                  ? SqliteDatabase::Mode::ReadWriteCreate
                                                  : SqliteDatabase::Mode::ReadOnly,
                                              m_busyTimeoutMs);
    } catch (const std::runtime_error& e) {
        if (!m_sharedFile.empty() && !hadData)
            throw std::runtime_error(m_sharedFile + "; and no catalog is there to read");
        throw;
    }
    // Each page a change reads on its way is checked as it is read: a change that meets a
    // damaged page fails before anything of it reaches the file.
    db->Execute("PRAGMA cell_size_check = ON");
    // 64 MB: the re-scan reads each folder's rows once, so a cache that holds the whole
    // path index buys it nothing, and a cache as large as the catalog file (256 MB held
    // at a million photos) became most of both programs' memory. Pages are only taken as
    // they are read; the system's page cache keeps the rest of the file at hand.
    db->Execute("PRAGMA cache_size = -65536");
    m_db = std::move(db);
    // Whatever ends a transaction without committing it (our rollback, or SQLite's own
    // after a failed write) takes its change notes with it.
    m_db->SetRollbackListener([this] { m_events.Discard(); });
    m_location = path;
    m_path = path;
    m_readOnlyReason.clear();
    m_changeDepth = 0;
    m_damage.clear();
    m_checkHoldsWrites = false;
    m_dailyCheckStoppedAt = 0;
    m_events.Discard();
    m_textIndex.Clear();
    if (!m_sharedFile.empty())
        return; // never written, so never checked before a write
    try {
        LearnFileAtOpen(hadData, journalLeft);
    } catch (...) {
        m_db->Close();
        throw;
    }
}

std::string PhotoCatalog::SharedFileSystemReason(const std::string& path) {
    const std::string type = FileSystemTypeOf(path);
    if (!IsSharedFileSystem(type))
        return {};
    return path + ": the catalog is on a " + SharedFileSystemName(type) + " file system (" + type +
           "), whose locks do not keep two computers from writing it at once, so it is open "
           "for reading only; to share a library between computers, keep its catalog on a "
           "PostgreSQL server (kestrova-cli catalog copy --to postgresql://...)";
}

bool PhotoCatalog::Open(const std::string& path) {
    if (IsOpen())
        return false;
    if (!IsServerLocation(path))
        RefuseEmptiedCatalog(path);
    OpenFile(path);
    try {
        try {
            RefuseTooNewVersion();
            RunCreationSteps();
            RunVersionStep();
        } catch (const std::runtime_error& e) {
            // A catalog that needed a step written (an older version, a missing row).
            if (!m_sharedFile.empty())
                throw std::runtime_error(m_sharedFile + " (" + e.what() + ")");
            throw;
        }
        if (PostgresDatabase* server = m_db->Postgres(); server && !server->MayWrite())
            m_readOnlyReason = m_path + ": this server role may read the catalog but not "
                                        "change it; ask whoever keeps the server for a role "
                                        "that may";
        if (!m_sharedFile.empty())
            m_readOnlyReason = m_sharedFile;
    } catch (...) {
        m_check.reset();
        m_db->Close();
        m_path.clear();
        m_autoCommit = true;
        throw;
    }
    return true;
}

void PhotoCatalog::Close() noexcept {
    if (!IsOpen())
        return;
    try {
        Commit();
    } catch (const std::exception& e) {
        WriteLog("Closing the catalog: %s\n", e.what());
    }
    // A whole check that has its verdict is recorded; one still running is of no use once
    // the program stops writing.
    HarvestWholeCheck(false);
    m_check.reset();
    m_sound.reset();
    m_db->Close();
    m_events.Discard();
    m_changeDepth = 0;
    m_singletonsRow = -1;
    m_textIndex.Clear();
}

int PhotoCatalog::ReadVersion(const std::string& path, int busyTimeoutMs) {
    if (IsServerLocation(path)) {
        PostgresDatabase db(path, SqlOpenMode::ReadOnly, busyTimeoutMs);
        if (!db.TableExists("Singletons"))
            return 0;
        const auto query = db.Prepare("SELECT DBVersion FROM Singletons ORDER BY rowid LIMIT 1");
        return query->Step() ? query->ColumnInt(0) : 0;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return 0;
    // Opened for writing although nothing is written: a journal left by a program killed
    // half-way through a change must be rolled back before the file can be read, which a
    // read-only connection refuses to do. A write-protected file still opens (read-only).
    SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite, busyTimeoutMs);
    bool hasColumn = false;
    for (const std::string& column : db.Columns("Singletons"))
        hasColumn = hasColumn || column == "DBVersion";
    if (!hasColumn)
        return 0;
    SqliteStatement query(db, "SELECT DBVersion FROM Singletons ORDER BY rowid LIMIT 1");
    return query.Step() ? query.ColumnInt(0) : 0;
}

} // namespace kestrova
