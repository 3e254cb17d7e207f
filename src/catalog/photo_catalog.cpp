#include "catalog/photo_catalog.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/lower_case_text.h"
#include "catalog/shared_strings.h"
#include "catalog/stamp_list.h"
#include "platform/closing_descriptor.h"
#include "platform/durable_file.h"
#include "platform/mounts.h"
#include "platform/path_presence.h"
#include "platform/special_folders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <span>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Location, Filename and CurrentPhotoFolder are paths: compared byte for byte, as the
// Linux file system does. Every other text compares ignoring case.
const std::set<std::string, std::less<>> kExactTextColumns = {"Location", "Filename",
                                                              "CurrentPhotoFolder"};

struct BuiltInStampType {
    std::int32_t type;
    const char* name;
    bool sortable;
    std::int32_t style;
    std::int32_t format;
};
// Ensured by the creation steps, in this order. There is no type 8.
constexpr BuiltInStampType kBuiltInStampTypes[] = {
    {1, "Rating", true, 1, 4},         {2, "Note", false, 0, 0},
    {3, "Person", true, 2, 2},         {4, "Thing", true, 2, 3},
    {5, "Event", true, 2, 3},          {6, "Date", true, 0, 5},
    {7, "FileCreateDate", true, 0, 1}, {9, "CameraDate", true, 0, 1},
    {10, "PersonalPlace", true, 2, 3}, {11, "UserDate", true, 0, 1},
};

std::string TextOr(int number, const char* fallback) {
    std::string text = LoadString(number);
    return text.empty() ? std::string(fallback) : text;
}

// The program's own "%s.old[%d]" text filled in without handing it to printf.
std::string BackupName(const std::string& catalogPath, int n) {
    std::string pattern = TextOr(5053, "%s.old[%d]");
    std::string result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            result += pattern[i + 1] == 's' ? catalogPath : std::to_string(n);
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

// Copies `from` into a durable write of `to`: with `overwrite` it replaces `to`
// atomically, without it it fails with EEXIST when `to` exists. Either way `to` is never
// seen half-written. Returns 0 or the errno of the failing step.
int CopyFileSafely(const std::string& from, const std::string& to, bool overwrite) {
    const ClosingDescriptor input{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (input.fd < 0 || ::fstat(input.fd, &info) != 0)
        return errno;
    try {
        DurableFile out(to);
        out.SetMode(info.st_mode);
        std::vector<std::uint8_t> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(input.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            out.Write(std::span(buffer.data(), static_cast<std::size_t>(n)));
        }
        if (overwrite)
            out.Commit();
        else if (!out.CommitWithoutReplacing())
            return EEXIST;
    } catch (const DurableWriteError& e) {
        WriteLog("%s\n", e.what());
        return e.Code() != 0 ? e.Code() : EIO;
    }
    return 0;
}

// Moves a file of an earlier version from the pictures folder to its new place.
void MoveOldFile(const std::string& oldPath, const std::string& newPath, bool isCatalog) {
    // A file that cannot be seen properly counts as there, so that it is never overwritten.
    if (PathIsThere(newPath, false) || !PathIsThere(oldPath, false))
        return;
    if (isCatalog) {
        // Opening it rolls back a journal that a killed run left beside it, so that the
        // copy is whole. A file that does not open is moved as it is.
        try {
            PhotoCatalog::ReadVersion(oldPath);
        } catch (const std::exception&) {
        }
    }
    if (CopyFileSafely(oldPath, newPath, true) != 0) {
        WriteLog("Could not move %s to %s\n", oldPath.c_str(), newPath.c_str());
        return;
    }
    try {
        RemoveDurably(oldPath);
    } catch (const DurableWriteError& e) {
        WriteLog("%s\n", e.what());
    }
}

// The Asset columns an AssetRef reads and writes as integers, by AssetRef column number.
constexpr const char* kAssetIntColumns[] = {
    "AssetID",      "RollID", "CachedRating", "CachedDate",    "Missing",
    "LocationType", "Tossed", "ToEmail",      "ToRemotePrint", "ToCopy"};
enum AssetIntColumn {
    kColAssetID,
    kColRollID,
    kColCachedRating,
    kColCachedDate,
    kColMissing,
    kColLocationType,
    kColFirstFlag,
};

} // namespace

SplitAssetPath SplitPhotoPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string(), std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// ---- opening and closing ------------------------------------------------------------

PhotoCatalog::PhotoCatalog() = default;

PhotoCatalog::~PhotoCatalog() {
    Close();
}

void PhotoCatalog::OpenFile(const std::string& path) {
    m_db = SqliteDatabase(path, SqliteDatabase::Mode::ReadWriteCreate, m_busyTimeoutMs);
    // Room for the path and number indexes of a million photos: lookups by path are the
    // import's hot loop. Pages are only taken as they are read.
    m_db.Execute("PRAGMA cache_size = -262144");
    // Whatever ends a transaction without committing it (our rollback, or SQLite's own
    // after a failed write) takes its change notes with it.
    sqlite3_rollback_hook(m_db.Handle(), &PhotoCatalog::OnRollback, this);
    m_path = path;
    m_changeDepth = 0;
    m_damage.clear();
    m_verified = false;
    m_checkedAt.reset();
    m_events.Discard();
    m_textIndex.Clear();
}

void PhotoCatalog::OnRollback(void* catalog) {
    static_cast<PhotoCatalog*>(catalog)->m_events.Discard();
}

bool PhotoCatalog::Open(const std::string& path) {
    if (IsOpen())
        return false;
    OpenFile(path);
    try {
        RefuseTooNewVersion();
        RunCreationSteps();
        RunVersionStep();
    } catch (...) {
        m_db.Close();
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
    m_db.Close();
    m_events.Discard();
    m_changeDepth = 0;
    m_singletonsRow = -1;
    m_textIndex.Clear();
}

std::string PhotoCatalog::CatalogFolder() {
    return RemovableMediaMode() ? ProgramFolder() : UserDataFolder();
}

bool PhotoCatalog::OpenAtStartup(MessageDialog* dialog) {
    const bool removable = RemovableMediaMode();
    return OpenAtStartup(dialog, CatalogFolder(), removable ? std::string() : PicturesFolder(),
                         removable);
}

bool PhotoCatalog::OpenAtStartup(MessageDialog* dialog, const std::string& folder,
                                 const std::string& picturesFolder, bool removableMedia) {
    if (!removableMedia) {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    const std::string catalogName = TextOr(107, "tarnwell.db");
    const std::string thumbnailName = TextOr(105, "tarnwell.thumbs");
    const std::string catalogPath = folder + "/" + catalogName;
    const std::string thumbnailPath = folder + "/" + thumbnailName;

    if (!removableMedia && !picturesFolder.empty()) {
        MoveOldFile(picturesFolder + "/" + catalogName, catalogPath, true);
        MoveOldFile(picturesFolder + "/" + thumbnailName, thumbnailPath, false);
    }

    const int version = ReadVersion(catalogPath, m_busyTimeoutMs);
    // Version 11 is one that Open() turns back into 10, so only later ones are refused.
    if (version > kCurrentVersion + 1) {
        if (dialog)
            dialog->Show(LoadBrandText(5197), false);
        return false;
    }
    if (version < kCurrentVersion) {
        // Keep the old catalog as it was before the upgrade changes it. A missing
        // catalog makes the first copy fail and nothing is kept.
        for (int n = 1;; ++n) {
            const int rc = CopyFileSafely(catalogPath, BackupName(catalogPath, n), false);
            if (rc != EEXIST)
                break;
        }
    }
    if (!Open(catalogPath))
        return false;
    m_thumbnailPath = thumbnailPath;
    return true;
}

int PhotoCatalog::ReadVersion(const std::string& path, int busyTimeoutMs) {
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

// ---- creation and version steps -----------------------------------------------------

void PhotoCatalog::RefuseTooNewVersion() {
    // Checked before the creation steps so that a newer program's catalog is left exactly
    // as it was: nothing is added to a file this version cannot read.
    bool hasColumn = false;
    for (const std::string& column : m_db.Columns("Singletons"))
        hasColumn = hasColumn || column == "DBVersion";
    if (!hasColumn)
        return;
    SqliteStatement query(m_db, "SELECT DBVersion FROM Singletons ORDER BY rowid LIMIT 1");
    if (!query.Step())
        return;
    const std::int32_t version = query.ColumnInt(0);
    if (version > kCurrentVersion + 1 || version < 0)
        throw std::domain_error(LoadString(kCatalogTooNewError));
}

void PhotoCatalog::RunCreationSteps() {
    // Deferred: an open that finds everything in place writes nothing and so never waits
    // for another program's write lock.
    CatalogChange change(*this, ChangeLock::Deferred);
    for (std::string_view description :
         {kAssetViewDescription, kStampViewDescription, kPeopleViewDescription,
          kStringViewDescription, kSingletonsViewDescription, kStampStructViewDescription})
        m_db.EnsureView(description, kExactTextColumns);
    // The two sorted views of Asset. Byte order on the path columns whatever an older
    // file declared, so that lookups compare paths exactly.
    m_db.Execute("CREATE INDEX IF NOT EXISTS AssetByPath ON Asset"
                 "(Location COLLATE BINARY, Filename COLLATE BINARY, LocationType)");
    // A photo's annotations are found by its number (deleting a photo, its card).
    m_db.Execute("CREATE INDEX IF NOT EXISTS StampByAsset ON Stamp(AssetID, StampType)");

    // 1. The Singletons row. A catalog that holds photos but has lost the row goes on
    // from what is in use: the last roll any photo has, the first person, and (below)
    // counters past the highest numbers. Its identifier is new, so the thumbnails, whose
    // owner can no longer be proven, are made again.
    SqliteStatement count(m_db, "SELECT count(*) FROM Singletons");
    count.Step();
    const bool hasSingletons = count.ColumnInt64(0) > 0;
    count.Reset(); // an open read would keep the schema from changing below
    if (!hasSingletons) {
        std::int32_t roll = -1;
        std::int32_t person = 1;
        SqliteStatement inUse(m_db, "SELECT (SELECT max(RollID) FROM Asset), "
                                    "(SELECT min(PersonID) FROM People)");
        if (inUse.Step()) {
            if (!inUse.ColumnIsNull(0))
                roll = inUse.ColumnInt(0);
            if (!inUse.ColumnIsNull(1))
                person = inUse.ColumnInt(1);
        }
        inUse.Reset();
        if (CountRows("Asset") > 0 || CountRows("String") > 0) {
            VerifyBeforeWriting();
            WriteLog("%s has no counters row: rebuilding it from the numbers in use\n",
                     m_path.c_str());
        }
        const Guid guid = NewGuid();
        m_db.Prepare("INSERT INTO Singletons (NextAssetID, NextPersonID, CurrentPersonID, "
                     "NextStringKey, DBVersion, CurrentRollID, DBGUID, CurrentPhotoFolder) "
                     "VALUES (1, 1, ?1, 0, ?2, ?3, ?4, '')")
            .Bind(1, person)
            .Bind(2, kCurrentVersion)
            .Bind(3, roll)
            .BindBlob(4, guid)
            .Run();
    }
    LoadSingletons();
    MakeNumbersUnique();
    RaiseCountersPastNumbersInUse();

    // 2. The person who uses the program.
    SqliteStatement person(m_db, "SELECT 1 FROM People WHERE PersonID = ?1");
    person.Bind(1, m_singletons.currentPersonID);
    if (!person.Step()) {
        const std::int32_t personId = NextPersonID();
        const Guid guid = NewGuid();
        m_db.Prepare("INSERT INTO People (PersonID, ID, Fullname, Email) VALUES (?1, ?2, ?3, '')")
            .Bind(1, personId)
            .BindBlob(2, guid)
            .Bind(3, "Tarnwell User")
            .Run();
    }

    // 3. The built-in stamp types.
    for (const BuiltInStampType& t : kBuiltInStampTypes) {
        if (!DefineStampType(t.type, t.name, t.sortable, t.style, t.format, false))
            throw std::domain_error(LoadString(kCatalogConfigurationError));
    }

    // 4. The directory of categories: the key of each built-in type's name is its number,
    // "<dummy>" standing in for the missing type 8.
    SqliteStatement strings(m_db, "SELECT count(*) FROM String");
    strings.Step();
    if (strings.ColumnInt64(0) == 0) {
        AddCategoryText("Category");
        std::vector<std::string> names;
        SqliteStatement types(m_db, "SELECT StampName FROM StampStruct ORDER BY rowid");
        while (types.Step())
            names.push_back(types.ColumnText(0));
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == 7)
                AddCategoryText("<dummy>");
            AddCategoryText(names[i]);
        }
    }
    change.Done();
}

void PhotoCatalog::AddCategoryText(const std::string& text) {
    SqliteStatement find(
        m_db, "SELECT rowid FROM String WHERE Category = 0 AND String = ?1 ORDER BY rowid LIMIT 1");
    find.Bind(1, text);
    if (find.Step()) {
        m_db.Prepare("UPDATE String SET String = ?1, RefCount = RefCount + 1 WHERE rowid = ?2")
            .Bind(1, text)
            .Bind(2, find.ColumnInt64(0))
            .Run();
        return;
    }
    const std::int32_t key = NextStringKey();
    m_db.Prepare("INSERT INTO String (Category, Key, String, RefCount) VALUES (0, ?1, ?2, 1)")
        .Bind(1, key)
        .Bind(2, text)
        .Run();
}

namespace {

// Whether `table` has an index named `index` that SQLite enforces as unique.
bool HasUniqueIndex(SqliteDatabase& db, std::string_view table, std::string_view index) {
    SqliteStatement query(db, "SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2");
    query.Bind(1, table).Bind(2, index);
    return query.Step() && query.ColumnInt(0) != 0;
}

} // namespace

void PhotoCatalog::MakeNumbersUnique() {
    // Catalogs written before these indexes were unique may hold numbers that two
    // programs handed out at once. Each is repaired once, then the index keeps it so.
    const bool assetsUnique = HasUniqueIndex(m_db, "Asset", "AssetByID");
    const bool keysUnique = HasUniqueIndex(m_db, "String", "StringByKey");
    if (assetsUnique && keysUnique)
        return;
    VerifyBeforeWriting();
    if (!assetsUnique) {
        if (RepairDuplicateAssetIDs()) {
            // The thumbnail stored under a shared number shows one of the photos that had
            // it; a new catalog identifier makes the cache start afresh.
            m_singletons.dbGuid = NewGuid();
            m_db.Cached("UPDATE Singletons SET DBGUID = ?1 WHERE rowid = ?2")
                .BindBlob(1, m_singletons.dbGuid)
                .Bind(2, m_singletonsRow)
                .Run();
        }
        m_db.Execute("DROP INDEX IF EXISTS AssetByID");
        m_db.Execute("CREATE UNIQUE INDEX AssetByID ON Asset(AssetID)");
    }
    if (!keysUnique) {
        RepairDuplicateStringKeys();
        m_db.Execute("DROP INDEX IF EXISTS StringByKey");
        m_db.Execute("CREATE UNIQUE INDEX StringByKey ON String(Key)");
    }
}

bool PhotoCatalog::RepairDuplicateAssetIDs() {
    // Rows sharing an AssetID: the first (lowest rowid) keeps it. A later row for the same
    // file is a second record of one photo and goes. A later row for another file is
    // another photo: it gets a new number past every number in use. The annotations of
    // the shared number stay with the first row, since nothing tells whose they were.
    struct Row {
        std::int64_t rowid;
        std::int32_t assetId;
        std::string path;
    };
    std::vector<Row> rows;
    {
        SqliteStatement query(m_db,
                              "SELECT rowid, AssetID, LocationType, Location, Filename FROM Asset "
                              "WHERE AssetID IN (SELECT AssetID FROM Asset GROUP BY AssetID "
                              "HAVING count(*) > 1) ORDER BY AssetID, rowid");
        while (query.Step()) {
            rows.push_back({query.ColumnInt64(0), query.ColumnInt(1),
                            std::to_string(query.ColumnInt(2)) + ":" + query.ColumnText(3) +
                                std::string(1, '\0') + query.ColumnText(4)});
        }
    }
    if (rows.empty())
        return false;
    std::int64_t next = m_singletons.nextAssetID;
    {
        SqliteStatement highest(m_db, "SELECT max(AssetID) FROM Asset");
        if (highest.Step())
            next = std::max(next, highest.ColumnInt64(0) + 1);
    }
    bool renumbered = false;
    std::set<std::string> paths;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (i == 0 || rows[i - 1].assetId != row.assetId) {
            paths = {row.path};
            continue;
        }
        if (!paths.insert(row.path).second) {
            WriteLog("%s: removing a second row of photo %d\n", m_path.c_str(), row.assetId);
            m_db.Prepare("DELETE FROM Asset WHERE rowid = ?1").Bind(1, row.rowid).Run();
            continue;
        }
        WriteLog("%s: photo number %d was given twice; the later photo becomes %lld\n",
                 m_path.c_str(), row.assetId, static_cast<long long>(next));
        m_db.Prepare("UPDATE Asset SET AssetID = ?1 WHERE rowid = ?2")
            .Bind(1, next)
            .Bind(2, row.rowid)
            .Run();
        ++next;
        renumbered = true;
    }
    return renumbered;
}

void PhotoCatalog::RepairDuplicateStringKeys() {
    // Rows sharing a Key: the first keeps it, each later one gets a new key past every key
    // in use, and the stamps that meant the later text follow it. A stamp names its
    // text's category (its type) and keeps the text in lower case, which tells two texts
    // of one category apart. The items of a persisted list follow their list's name.
    struct Row {
        std::int64_t rowid;
        std::int32_t key;
        std::int32_t category;
        std::string text;
    };
    std::vector<Row> rows;
    {
        SqliteStatement query(m_db, "SELECT rowid, Key, Category, String FROM String "
                                    "WHERE Key IN (SELECT Key FROM String GROUP BY Key "
                                    "HAVING count(*) > 1) ORDER BY Key, rowid");
        while (query.Step())
            rows.push_back({query.ColumnInt64(0), query.ColumnInt(1), query.ColumnInt(2),
                            query.ColumnText(3)});
    }
    if (rows.empty())
        return;
    std::int64_t next = m_singletons.nextStringKey;
    {
        SqliteStatement highest(m_db, "SELECT max(Key) FROM String");
        if (highest.Step())
            next = std::max(next, highest.ColumnInt64(0) + 1);
    }
    std::size_t first = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (i == 0 || rows[i - 1].key != row.key) {
            first = i;
            continue;
        }
        WriteLog("%s: text key %d was given twice; \"%s\" becomes %lld\n", m_path.c_str(), row.key,
                 row.text.c_str(), static_cast<long long>(next));
        m_db.Prepare("UPDATE String SET Key = ?1 WHERE rowid = ?2")
            .Bind(1, next)
            .Bind(2, row.rowid)
            .Run();
        bool sameCategoryBefore = false;
        for (std::size_t j = first; j < i; ++j)
            sameCategoryBefore = sameCategoryBefore || rows[j].category == row.category;
        if (row.category != 0) {
            // Stamps of shared-text types only; with another text of this category under
            // the old key, only those whose text is this one.
            std::string sql = "UPDATE Stamp SET IndexInt = ?1 WHERE StampType = ?2 AND "
                              "IndexInt = ?3 AND StampType IN (SELECT StampType FROM "
                              "StampStruct WHERE StampFormat = 3)";
            if (sameCategoryBefore)
                sql += " AND SortedString = ?4";
            SqliteStatement move = m_db.Prepare(sql);
            move.Bind(1, next).Bind(2, row.category).Bind(3, row.key);
            if (sameCategoryBefore)
                move.Bind(4, LowerCaseText(row.text));
            move.Run();
        } else if (!sameCategoryBefore) {
            // The only category name under this key: its list items follow it.
            m_db.Prepare("UPDATE String SET Category = ?1 WHERE Category = ?2")
                .Bind(1, next)
                .Bind(2, row.key)
                .Run();
        }
        ++next;
    }
}

void PhotoCatalog::RaiseCountersPastNumbersInUse() {
    // A counter at or below a number in use would hand that number out again: a lost or
    // damaged counters row, or a catalog written by a program that read its counters too
    // early. Each counter goes past the highest number in use, never back.
    struct Counter {
        const char* column;
        const char* highest;
        std::int32_t SingletonsCache::*cached;
    };
    static constexpr Counter kCounters[] = {
        {"NextAssetID", "SELECT max(AssetID) FROM Asset", &SingletonsCache::nextAssetID},
        {"NextStringKey", "SELECT max(Key) FROM String", &SingletonsCache::nextStringKey},
        {"NextPersonID", "SELECT max(PersonID) FROM People", &SingletonsCache::nextPersonID},
    };
    for (const Counter& counter : kCounters) {
        SqliteStatement query(m_db, counter.highest);
        if (!query.Step() || query.ColumnIsNull(0))
            continue;
        const std::int64_t highest = query.ColumnInt64(0);
        query.Reset();
        std::int32_t& value = m_singletons.*counter.cached;
        if (highest < value || highest >= std::numeric_limits<std::int32_t>::max())
            continue;
        VerifyBeforeWriting();
        WriteLog("%s: %s was %d with %lld in use\n", m_path.c_str(), counter.column, value,
                 static_cast<long long>(highest));
        value = static_cast<std::int32_t>(highest + 1);
        WriteSingletonInt(counter.column, value);
    }
}

void PhotoCatalog::RunVersionStep() {
    std::int32_t version = m_singletons.dbVersion;
    if (version == kCurrentVersion + 1) {
        // Version 11 was written by a release that changed nothing else.
        CatalogChange change(*this);
        WriteSingletonInt("DBVersion", kCurrentVersion);
        m_singletons.dbVersion = version = kCurrentVersion;
        change.Done();
        Commit();
    }
    if (version > kCurrentVersion || version < 0)
        throw std::domain_error(LoadString(kCatalogTooNewError));

    struct AutoCommitOnExit {
        PhotoCatalog& catalog;
        ~AutoCommitOnExit() { catalog.SetAutoCommit(true); }
    } restore{*this};
    SetAutoCommit(false);
    if (version <= 4)
        DefineStampType(11, "UserDate", true, 0, 1, false);
    if (version <= 7) {
        // The thumbnails of such a catalog predate their owner check: a new identifier
        // makes the cache start afresh.
        CatalogChange change(*this);
        m_singletons.dbGuid = NewGuid();
        m_db.Cached("UPDATE Singletons SET DBGUID = ?1 WHERE rowid = ?2")
            .BindBlob(1, m_singletons.dbGuid)
            .Bind(2, m_singletonsRow)
            .Run();
        change.Done();
    }
    if (version <= 8)
        RemoveDuplicateAssets();
    DefineStampType(12, "Mask", false, 2, 0, false);
    Commit();
    if (version < kCurrentVersion) {
        {
            CatalogChange change(*this);
            WriteSingletonInt("DBVersion", kCurrentVersion);
            m_singletons.dbVersion = kCurrentVersion;
            change.Done();
        }
        Commit();
        if (!Defragment())
            WriteLog("Defragmenting %s after the upgrade failed\n", m_path.c_str());
    }
}

// ---- Singletons ---------------------------------------------------------------------

void PhotoCatalog::LoadSingletons() {
    SqliteStatement query(m_db, "SELECT rowid, NextAssetID, NextPersonID, CurrentPersonID, "
                                "NextStringKey, DBVersion, CurrentRollID, DBGUID, "
                                "CurrentPhotoFolder FROM Singletons ORDER BY rowid LIMIT 1");
    if (!query.Step())
        throw std::domain_error(m_path + ": the catalog has no Singletons row");
    m_singletonsRow = query.ColumnInt64(0);
    m_singletons.nextAssetID = query.ColumnInt(1);
    m_singletons.nextPersonID = query.ColumnInt(2);
    m_singletons.currentPersonID = query.ColumnInt(3);
    m_singletons.nextStringKey = query.ColumnInt(4);
    m_singletons.dbVersion = query.ColumnInt(5);
    m_singletons.currentRollID = query.ColumnInt(6);
    m_singletons.dbGuid = GuidFromBlob(query.ColumnBlob(7));
    m_singletons.currentPhotoFolder = query.ColumnText(8);
}

void PhotoCatalog::WriteSingletonInt(const char* column, std::int32_t value) {
    // `column` is one of this file's own column names, never outside text.
    m_db.Cached("UPDATE Singletons SET " + QuoteIdentifier(column) + " = ?1 WHERE rowid = ?2")
        .Bind(1, value)
        .Bind(2, m_singletonsRow)
        .Run();
}

std::int32_t PhotoCatalog::TakeCounter(const char* column, std::int32_t& cached) {
    CatalogChange change(*this);
    // Read and advanced in one statement inside the write lock: never a value this
    // program read earlier and another program has handed out since.
    const std::string name = QuoteIdentifier(column);
    SqliteStatement& take = m_db.Cached("UPDATE Singletons SET " + name + " = " + name +
                                        " + 1 WHERE rowid = ?1 RETURNING " + name + " - 1");
    take.Bind(1, m_singletonsRow);
    if (!take.Step())
        throw std::domain_error(m_path + ": the catalog has no Singletons row");
    const std::int32_t value = take.ColumnInt(0);
    take.Reset();
    cached = value + 1;
    change.Done();
    return value;
}

std::int32_t PhotoCatalog::NextAssetID() {
    return TakeCounter("NextAssetID", m_singletons.nextAssetID);
}
std::int32_t PhotoCatalog::NextPersonID() {
    return TakeCounter("NextPersonID", m_singletons.nextPersonID);
}
std::int32_t PhotoCatalog::NextStringKey() {
    return TakeCounter("NextStringKey", m_singletons.nextStringKey);
}
std::int32_t PhotoCatalog::CurrentPersonID() const {
    return m_singletons.currentPersonID;
}
std::int32_t PhotoCatalog::CurrentRollID() const {
    return m_singletons.currentRollID;
}
std::int32_t PhotoCatalog::DBVersion() const {
    return m_singletons.dbVersion;
}
Guid PhotoCatalog::CatalogGuid() const {
    return m_singletons.dbGuid;
}
std::string PhotoCatalog::CurrentPhotoFolder() const {
    return m_singletons.currentPhotoFolder;
}

void PhotoCatalog::AdvanceRoll() {
    CatalogChange change(*this);
    SqliteStatement& advance =
        m_db.Cached("UPDATE Singletons SET CurrentRollID = CurrentRollID + 1 WHERE rowid = ?1 "
                    "RETURNING CurrentRollID");
    advance.Bind(1, m_singletonsRow);
    if (advance.Step())
        m_singletons.currentRollID = advance.ColumnInt(0);
    advance.Reset();
    NoteChange(CatalogEventKind::RollChanged, -1);
    change.Done();
}

void PhotoCatalog::SetCurrentPhotoFolder(const std::string& folder) {
    CatalogChange change(*this);
    m_db.Cached("UPDATE Singletons SET CurrentPhotoFolder = ?1 WHERE rowid = ?2")
        .Bind(1, folder)
        .Bind(2, m_singletonsRow)
        .Run();
    m_singletons.currentPhotoFolder = folder;
    NoteChange(CatalogEventKind::PhotoFolderChanged, -1);
    change.Done();
}

// ---- commit policy ------------------------------------------------------------------

void PhotoCatalog::Commit() {
    if (m_db.InTransaction()) {
        if (!m_verified && m_db.TransactionHasWrites()) {
            // A transaction that began without the check (the steps of Open) wrote: look
            // at the file before it is changed for good.
            try {
                VerifyBeforeWriting();
            } catch (...) {
                m_db.Rollback();
                throw;
            }
        }
        m_db.CommitTransaction();
    }
    m_events.Committed();
}

void PhotoCatalog::BeginChange(ChangeLock lock) {
    if (!IsOpen())
        throw std::logic_error("change to a closed catalog");
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (!m_db.InTransaction()) {
        if (lock == ChangeLock::Deferred) {
            m_db.Begin();
        } else {
            m_db.BeginImmediate();
            try {
                VerifyBeforeWriting();
                // Another program may have written since this one last looked.
                if (m_singletonsRow >= 0)
                    LoadSingletons();
            } catch (...) {
                m_db.Rollback();
                throw;
            }
        }
    }
    ++m_changeDepth;
}

PhotoCatalog::CheckStamp PhotoCatalog::CurrentCheckStamp() {
    CheckStamp stamp;
    stamp.ownChanges = sqlite3_total_changes64(m_db.Handle());
    SqliteStatement& version = m_db.Cached("PRAGMA data_version");
    if (version.Step())
        stamp.otherCommits = version.ColumnInt64(0);
    version.Reset();
    return stamp;
}

std::string PhotoCatalog::FindDamage() {
    std::string problems;
    try {
        SqliteStatement check(m_db, "PRAGMA quick_check(3)");
        while (check.Step()) {
            const std::string line = check.ColumnText(0);
            if (line == "ok")
                return {};
            problems += (problems.empty() ? "" : "; ") + line;
        }
    } catch (const std::domain_error& e) {
        // SQLite gave up reading a page: the message names the file and the damage.
        return e.what();
    }
    return m_path + ": the catalog is damaged and is left as it is: " + problems;
}

void PhotoCatalog::VerifyBeforeWriting() {
    if (m_verified)
        return;
    std::string damage = FindDamage();
    if (!damage.empty()) {
        WriteLog("%s\n", damage.c_str());
        m_damage = std::move(damage);
        throw std::domain_error(m_damage);
    }
    m_verified = true;
    m_checkedAt = CurrentCheckStamp();
}

void PhotoCatalog::CheckIntegrity() {
    if (!IsOpen())
        throw std::logic_error("check of a closed catalog");
    if (!m_damage.empty())
        throw std::domain_error(m_damage);
    if (m_checkedAt && *m_checkedAt == CurrentCheckStamp())
        return;
    m_verified = false;
    VerifyBeforeWriting();
}

void PhotoCatalog::EndChange() {
    if (m_changeDepth > 0)
        --m_changeDepth;
    if (m_changeDepth == 0 && m_autoCommit)
        Commit();
}

void PhotoCatalog::AbandonChange() noexcept {
    if (m_changeDepth > 0)
        --m_changeDepth;
    if (m_changeDepth == 0 && m_autoCommit && m_db.InTransaction()) {
        m_db.Rollback();
        try {
            LoadSingletons(); // counters taken in the rolled-back change come back
        } catch (const std::exception& e) {
            WriteLog("Rereading the catalog counters: %s\n", e.what());
        }
    }
}

CatalogChange::~CatalogChange() {
    if (!m_done)
        m_catalog.AbandonChange();
}

void CatalogChange::Done() {
    m_done = true;
    m_catalog.EndChange();
}

CatalogReading::CatalogReading(PhotoCatalog& catalog) : m_catalog(catalog) {
    SqliteDatabase& db = catalog.m_db;
    if (db.IsOpen() && !db.InTransaction()) {
        // Deferred: the first read takes the shared lock, and nothing here writes.
        db.Cached("BEGIN DEFERRED").Run();
        m_began = true;
    }
}

CatalogReading::~CatalogReading() {
    SqliteDatabase& db = m_catalog.m_db;
    if (!m_began || !db.IsOpen() || !db.InTransaction() || m_catalog.m_changeDepth > 0)
        return;
    // With AutoCommit off, a change made meanwhile waits for the owner's Commit.
    if (!m_catalog.m_autoCommit && ::sqlite3_txn_state(db.Handle(), nullptr) == SQLITE_TXN_WRITE)
        return;
    try {
        // Through the catalog's commit, so that what a change inside the read wrote is
        // checked and its change set delivered.
        m_catalog.Commit();
    } catch (const std::exception& e) {
        WriteLog("Ending a read of the catalog: %s\n", e.what());
    }
}

// ---- photo rows ---------------------------------------------------------------------

const std::string& PhotoCatalog::ProgramDrive() const {
    if (!m_programDriveKnown) {
        std::string mount = MountPointOf(ProgramFolder());
        while (!mount.empty() && mount.back() == '/')
            mount.pop_back();
        m_programDrive = mount;
        m_programDriveKnown = true;
    }
    return m_programDrive;
}

void PhotoCatalog::SetProgramDrive(std::string mountPoint) {
    while (!mountPoint.empty() && mountPoint.back() == '/')
        mountPoint.pop_back();
    m_programDrive = std::move(mountPoint);
    m_programDriveKnown = true;
}

std::string PhotoCatalog::StoredLocation(const SplitAssetPath& split, bool onRemovableMedium,
                                         std::int32_t& locationType) const {
    if (onRemovableMedium) {
        const std::string& drive = ProgramDrive();
        if (split.folder.size() > drive.size() &&
            split.folder.compare(0, drive.size(), drive) == 0 &&
            split.folder[drive.size()] == '/') {
            locationType = kLocationOnMedium;
            return split.folder.substr(drive.size());
        }
    }
    locationType = kLocationFolder;
    return split.folder;
}

AssetRef PhotoCatalog::AddAsset(const std::string& path, bool onRemovableMedium) {
    CatalogChange change(*this);
    const std::int32_t assetId = NextAssetID();
    // The roll as the file has it now, inside the write lock.
    std::int32_t rollId = m_singletons.currentRollID + 1;
    {
        SqliteStatement& roll =
            m_db.Cached("SELECT CurrentRollID FROM Singletons WHERE rowid = ?1");
        roll.Bind(1, m_singletonsRow);
        if (roll.Step())
            rollId = roll.ColumnInt(0) + 1;
        roll.Reset();
    }
    const Guid id = NewGuid();
    const SplitAssetPath split = SplitPhotoPath(path);
    std::int32_t locationType = kLocationFolder;
    const std::string location = StoredLocation(split, onRemovableMedium, locationType);
    m_db.Cached("INSERT INTO Asset (AssetID, LocationType, Location, Filename, RollID, ID, "
                "CachedRating, CachedDate, Missing, Tossed, ToEmail, ToRemotePrint, ToCopy) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, 0, 0, 0, 0, 0)")
        .Bind(1, assetId)
        .Bind(2, locationType)
        .Bind(3, location)
        .Bind(4, split.name)
        .Bind(5, rollId)
        .BindBlob(6, id)
        .Run();
    const std::int64_t row = m_db.LastInsertRowId();
    NoteChange(CatalogEventKind::PhotosAdded, assetId);
    change.Done();
    // The new row is the one with the new number; AssetIDs are handed out once.
    return AssetRef(this, row);
}

AssetRef PhotoCatalog::FindAssetByPath(const std::string& path) {
    // Only the row number: the path index answers on its own.
    return SearchPath(path, "SELECT rowid FROM Asset WHERE Location = ?1 COLLATE BINARY AND "
                            "Filename = ?2 COLLATE BINARY AND LocationType = ?3 LIMIT 1")
        .photo;
}

PhotoCatalog::FoundAsset PhotoCatalog::LookUpAsset(const std::string& path) {
    return SearchPath(path,
                      "SELECT rowid, AssetID, Missing FROM Asset WHERE Location = ?1 COLLATE "
                      "BINARY AND Filename = ?2 COLLATE BINARY AND LocationType = ?3 LIMIT 1");
}

PhotoCatalog::FoundAsset PhotoCatalog::SearchPath(const std::string& path, const char* sql) {
    const SplitAssetPath split = SplitPhotoPath(path);
    SqliteStatement& query = m_db.Cached(sql);
    const bool withValues = query.ColumnCount() == 3;
    auto found = [&]() -> std::optional<FoundAsset> {
        std::optional<FoundAsset> result;
        if (query.Step())
            result = FoundAsset{AssetRef(this, query.ColumnInt64(0)),
                                withValues ? query.ColumnInt(1) : 0,
                                withValues ? query.ColumnInt(2) : 0};
        query.Reset();
        return result;
    };
    query.Bind(1, split.folder).Bind(2, split.name).Bind(3, kLocationFolder);
    if (auto result = found())
        return *result;
    const std::string& drive = ProgramDrive();
    if (split.folder.size() > drive.size() && split.folder.compare(0, drive.size(), drive) == 0 &&
        split.folder[drive.size()] == '/') {
        query.Bind(1, std::string_view(split.folder).substr(drive.size()))
            .Bind(2, split.name)
            .Bind(3, kLocationOnMedium);
        if (auto result = found())
            return *result;
    }
    return {};
}

PhotoCatalog::FolderAssets PhotoCatalog::LookUpFolder(const std::string& folder) {
    FolderAssets assets;
    SqliteStatement& query =
        m_db.Cached("SELECT Filename, rowid, AssetID, Missing FROM Asset WHERE Location = ?1 "
                    "COLLATE BINARY AND LocationType = ?2");
    // By name, the first row of a name kept: the row LookUpAsset's LIMIT 1 meets first.
    auto read = [&](std::string_view location, std::int32_t type,
                    std::vector<FolderAssets::Row>& rows) {
        query.Bind(1, location).Bind(2, type);
        while (query.Step())
            rows.push_back(
                {query.ColumnText(0), FoundAsset{AssetRef(this, query.ColumnInt64(1)),
                                                 query.ColumnInt(2), query.ColumnInt(3)}});
        query.Reset();
        // Sorted here: an ORDER BY would add a sorter to every row's step.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.name != b.name ? a.name < b.name : a.found.photo.Row() < b.found.photo.Row();
        });
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [](const auto& a, const auto& b) { return a.name == b.name; }),
                   rows.end());
    };
    read(folder, kLocationFolder, assets.m_whole);
    const std::string& drive = ProgramDrive();
    if (folder.size() > drive.size() && folder.compare(0, drive.size(), drive) == 0 &&
        folder[drive.size()] == '/')
        read(std::string_view(folder).substr(drive.size()), kLocationOnMedium, assets.m_onMedium);
    return assets;
}

PhotoCatalog::FoundAsset PhotoCatalog::FolderAssets::Find(std::string_view name) const {
    for (const std::vector<Row>* rows : {&m_whole, &m_onMedium}) {
        const auto it =
            std::lower_bound(rows->begin(), rows->end(), name,
                             [](const Row& row, std::string_view n) { return row.name < n; });
        if (it != rows->end() && it->name == name)
            return it->found;
    }
    return {};
}

AssetRef PhotoCatalog::FindAssetByID(std::int32_t assetId) {
    SqliteStatement& query = m_db.Cached("SELECT rowid FROM Asset WHERE AssetID = ?1 LIMIT 1");
    query.Bind(1, assetId);
    if (!query.Step())
        return {};
    const std::int64_t row = query.ColumnInt64(0);
    query.Reset();
    return AssetRef(this, row);
}

bool PhotoCatalog::DeleteAsset(std::int32_t assetId) {
    const AssetRef asset = FindAssetByID(assetId);
    if (!asset.IsValid())
        return false;
    CatalogChange change(*this);
    // The photo's subjects, events and places each hold a reference to a shared text; give
    // them back, or pick lists would offer texts that no photo has any more.
    std::vector<std::int32_t> sharedKeys;
    {
        SqliteStatement& keys = m_db.Cached(
            "SELECT String.Key FROM Stamp "
            "JOIN StampStruct ON StampStruct.StampType = Stamp.StampType "
            "JOIN String ON String.Key = Stamp.IndexInt AND String.Category = Stamp.StampType "
            "WHERE Stamp.AssetID = ?1 AND StampStruct.StampFormat = ?2");
        keys.Bind(1, assetId).Bind(2, static_cast<std::int32_t>(kFormatSharedText));
        while (keys.Step())
            sharedKeys.push_back(keys.ColumnInt(0));
        keys.Reset();
    }
    SharedStrings strings(*this);
    for (const std::int32_t key : sharedKeys)
        strings.ReleaseString(key);
    m_db.Cached("DELETE FROM Stamp WHERE AssetID = ?1").Bind(1, assetId).Run();
    m_db.Cached("DELETE FROM Asset WHERE rowid = ?1").Bind(1, asset.Row()).Run();
    NoteChange(CatalogEventKind::PhotosRemoved, assetId);
    change.Done();
    return true;
}

void PhotoCatalog::RemoveDuplicateAssets() {
    // Rows are duplicates when Location + Filename are equal, whatever their type. Linux
    // tells "IMG.JPG" from "img.jpg", so the comparison is exact: those are two photos.
    std::unordered_map<std::string, std::int32_t> firstOfPath;
    std::set<std::int32_t> marked;
    {
        SqliteStatement rows(m_db, "SELECT AssetID, Location, Filename FROM Asset ORDER BY rowid");
        while (rows.Step()) {
            const std::int32_t assetId = rows.ColumnInt(0);
            if (marked.contains(assetId))
                continue;
            const auto [it, added] =
                firstOfPath.emplace(rows.ColumnText(1) + rows.ColumnText(2), assetId);
            if (!added && it->second != assetId)
                marked.insert(assetId);
        }
    }
    CatalogChange change(*this);
    for (std::int32_t assetId : marked) {
        m_db.Cached("DELETE FROM Asset WHERE rowid = "
                    "(SELECT rowid FROM Asset WHERE AssetID = ?1 LIMIT 1)")
            .Bind(1, assetId)
            .Run();
        NoteChange(CatalogEventKind::PhotosRemoved, assetId);
    }
    change.Done();
}

bool PhotoCatalog::DefineStampType(std::int32_t type, const std::string& name, bool sortable,
                                   std::int32_t style, std::int32_t format, bool overwrite) {
    SqliteStatement& find =
        m_db.Cached("SELECT rowid, StampName, Sortable, StampStyle, StampFormat FROM StampStruct "
                    "WHERE StampType = ?1 ORDER BY rowid LIMIT 1");
    find.Bind(1, type);
    if (!find.Step()) {
        find.Reset();
        CatalogChange change(*this);
        m_db.Cached("INSERT INTO StampStruct (StampType, StampName, Sortable, StampStyle, "
                    "StampFormat) VALUES (?1, ?2, ?3, ?4, ?5)")
            .Bind(1, type)
            .Bind(2, name)
            .Bind(3, sortable ? 1 : 0)
            .Bind(4, style)
            .Bind(5, format)
            .Run();
        change.Done();
        return true;
    }
    const std::int64_t row = find.ColumnInt64(0);
    const bool same = find.ColumnText(1) == name && (find.ColumnInt(2) != 0) == sortable &&
                      find.ColumnInt(3) == style && find.ColumnInt(4) == format;
    find.Reset();
    if (same)
        return true;
    if (!overwrite)
        return false;
    CatalogChange change(*this);
    m_db.Cached("UPDATE StampStruct SET StampName = ?1, Sortable = ?2, StampStyle = ?3, "
                "StampFormat = ?4 WHERE rowid = ?5")
        .Bind(1, name)
        .Bind(2, sortable ? 1 : 0)
        .Bind(3, style)
        .Bind(4, format)
        .Bind(5, row)
        .Run();
    change.Done();
    return true;
}

std::int64_t PhotoCatalog::CountRows(std::string_view view) {
    bool known = false;
    for (std::string_view name : kCatalogViewNames)
        known = known || name == view;
    if (!known)
        throw std::invalid_argument("no catalog view named " + std::string(view));
    SqliteStatement query(m_db, "SELECT count(*) FROM " + QuoteIdentifier(view));
    query.Step();
    return query.ColumnInt64(0);
}

// ---- defragmenting ------------------------------------------------------------------

bool PhotoCatalog::Defragment() {
    if (!IsOpen())
        return false;
    const std::string path = m_path;
    const std::string target = path + ".defragged";
    std::error_code ignored;
    try {
        Commit();
        // A copy left by a run that was killed half-way is of no use.
        fs::remove(target, ignored);
        fs::remove(target + "-journal", ignored);
        m_db.Prepare("VACUUM INTO ?1").Bind(1, target).Run();
        FlushFileToDisk(target);
    } catch (const std::exception& e) {
        WriteLog("Defragmenting %s: %s\n", path.c_str(), e.what());
        fs::remove(target, ignored);
        return false;
    }
    // From here the catalog is closed: the compact copy replaces it in one rename, so a
    // kill at any moment leaves either the old or the new file under the catalog's name.
    m_db.Close();
    bool renamed = true;
    try {
        RenameDurably(target, path);
    } catch (const DurableWriteError& e) {
        WriteLog("Defragmenting %s: %s\n", path.c_str(), e.what());
        renamed = e.Step() != DurableStep::Rename;
        if (!renamed)
            fs::remove(target, ignored);
    }
    // Reattach (creation steps, no version step). A failure here leaves the catalog
    // closed and is the caller's error to report: the file itself is whole.
    OpenFile(path);
    RunCreationSteps();
    Commit();
    return renamed;
}

// ---- AssetRef -----------------------------------------------------------------------

std::int32_t AssetRef::ReadInt(int column) const {
    if (!IsValid())
        return 0;
    static const std::vector<std::string> kSql = [] {
        std::vector<std::string> sql;
        for (const char* name : kAssetIntColumns)
            sql.push_back(std::string("SELECT ") + name + " FROM Asset WHERE rowid = ?1");
        return sql;
    }();
    SqliteStatement& query = m_catalog->Database().Cached(kSql[column]);
    query.Bind(1, m_row);
    std::int32_t value = 0;
    if (query.Step())
        value = query.ColumnInt(0);
    query.Reset();
    return value;
}

void AssetRef::WriteInt(int column, std::int32_t value, bool onlyWhenChanged) {
    if (!IsValid())
        return;
    if (onlyWhenChanged && ReadInt(column) == value)
        return;
    static const std::vector<std::string> kSql = [] {
        std::vector<std::string> sql;
        for (const char* name : kAssetIntColumns)
            sql.push_back(std::string("UPDATE Asset SET ") + name + " = ?1 WHERE rowid = ?2");
        return sql;
    }();
    CatalogChange change(*m_catalog);
    m_catalog->Database().Cached(kSql[column]).Bind(1, value).Bind(2, m_row).Run();
    const std::int32_t assetId = ReadInt(kColAssetID);
    if (column == kColMissing)
        m_catalog->NoteChange(CatalogEventKind::MissingChanged, assetId);
    else if (column >= kColFirstFlag)
        m_catalog->NoteChange(CatalogEventKind::FlagChanged, assetId, column - kColFirstFlag);
    else
        m_catalog->NoteChange(CatalogEventKind::InformationChanged, assetId);
    change.Done();
}

std::int32_t AssetRef::AssetID() const {
    return ReadInt(kColAssetID);
}
std::int32_t AssetRef::RollID() const {
    return ReadInt(kColRollID);
}
std::int32_t AssetRef::CachedRating() const {
    return ReadInt(kColCachedRating);
}
std::int32_t AssetRef::CachedDate() const {
    return ReadInt(kColCachedDate);
}
std::int32_t AssetRef::Missing() const {
    return ReadInt(kColMissing);
}
std::int32_t AssetRef::LocationType() const {
    return ReadInt(kColLocationType);
}
void AssetRef::SetCachedRating(std::int32_t rating) {
    WriteInt(kColCachedRating, rating, false);
}
void AssetRef::SetCachedDate(std::int32_t date) {
    WriteInt(kColCachedDate, date, false);
}
void AssetRef::SetMissing(std::int32_t missing) {
    WriteInt(kColMissing, missing, true);
}

bool AssetRef::Flag(int index) const {
    if (index < 0 || index > 3)
        return false;
    return ReadInt(kColFirstFlag + index) != 0;
}

void AssetRef::SetFlag(int index, bool on) {
    if (index < 0 || index > 3)
        return;
    WriteInt(kColFirstFlag + index, on ? 1 : 0, true);
}

Guid AssetRef::Identifier() const {
    if (!IsValid())
        return {};
    SqliteStatement& query = m_catalog->Database().Cached("SELECT ID FROM Asset WHERE rowid = ?1");
    query.Bind(1, m_row);
    Guid id{};
    if (query.Step())
        id = GuidFromBlob(query.ColumnBlob(0));
    query.Reset();
    return id;
}

void AssetRef::SetIdentifier(const Guid& id) {
    if (!IsValid())
        return;
    CatalogChange change(*m_catalog);
    m_catalog->Database()
        .Cached("UPDATE Asset SET ID = ?1 WHERE rowid = ?2")
        .BindBlob(1, id)
        .Bind(2, m_row)
        .Run();
    m_catalog->NoteChange(CatalogEventKind::InformationChanged, AssetID());
    change.Done();
}

namespace {

StoredAssetPath ReadStoredPath(PhotoCatalog& catalog, std::int64_t row) {
    SqliteStatement& query = catalog.Database().Cached(
        "SELECT LocationType, Location, Filename FROM Asset WHERE rowid = ?1");
    query.Bind(1, row);
    StoredAssetPath stored;
    if (query.Step())
        stored = {query.ColumnInt(0), query.ColumnText(1), query.ColumnText(2)};
    query.Reset();
    return stored;
}

} // namespace

std::string StoredAssetPath::FullPath(const std::string& programDrive) const {
    switch (type) {
    case kLocationWholePath:
        return location;
    case kLocationFolder:
        return location + filename;
    case kLocationOnMedium:
        return programDrive + location + filename;
    default:
        return {};
    }
}

std::string StoredAssetPath::FolderPath(const std::string& programDrive) const {
    switch (type) {
    case kLocationWholePath:
        return SplitPhotoPath(location).folder;
    case kLocationFolder:
        return location;
    case kLocationOnMedium:
        return programDrive + location;
    default:
        return {};
    }
}

std::string StoredAssetPath::FullPath(const PhotoCatalog& catalog) const {
    return FullPath(catalog.ProgramDrive());
}

std::string StoredAssetPath::FolderPath(const PhotoCatalog& catalog) const {
    return FolderPath(catalog.ProgramDrive());
}

std::string StoredAssetPath::FileName() const {
    switch (type) {
    case kLocationWholePath:
        return SplitPhotoPath(location).name;
    case kLocationFolder:
    case kLocationOnMedium:
        return filename;
    default:
        return {};
    }
}

std::string AssetRef::FullPath() const {
    if (!IsValid())
        return {};
    return ReadStoredPath(*m_catalog, m_row).FullPath(m_catalog->ProgramDrive());
}

std::string AssetRef::FolderPath() const {
    if (!IsValid())
        return {};
    return ReadStoredPath(*m_catalog, m_row).FolderPath(m_catalog->ProgramDrive());
}

std::string AssetRef::FileName() const {
    if (!IsValid())
        return {};
    return ReadStoredPath(*m_catalog, m_row).FileName();
}

void AssetRef::SetPath(const std::string& path, bool onRemovableMedium) {
    if (!IsValid())
        return;
    const SplitAssetPath split = SplitPhotoPath(path);
    std::int32_t locationType = kLocationFolder;
    const std::string location = m_catalog->StoredLocation(split, onRemovableMedium, locationType);
    CatalogChange change(*m_catalog);
    m_catalog->Database()
        .Cached("UPDATE Asset SET LocationType = ?1, Location = ?2, Filename = ?3 WHERE rowid = ?4")
        .Bind(1, locationType)
        .Bind(2, location)
        .Bind(3, split.name)
        .Bind(4, m_row)
        .Run();
    m_catalog->NoteChange(CatalogEventKind::PhotosMoved, AssetID());
    change.Done();
}

BulkCommit::BulkCommit(PhotoCatalog& catalog) : m_catalog(catalog), m_was(catalog.AutoCommit()) {
    m_catalog.SetAutoCommit(false);
}

BulkCommit::~BulkCommit() {
    try {
        m_catalog.Commit();
    } catch (const std::exception& error) {
        WriteLog("Committing a bulk change failed: %s\n", error.what());
    }
    m_catalog.SetAutoCommit(m_was);
}

} // namespace kestrova
