// PhotoCatalog: the creation steps that make every view, column and index the catalog needs,
// the repairs of duplicate numbers, the version step, and the stamp types.

#include "catalog/photo_catalog.h"

#include "app/diagnostic_log.h"
#include "catalog/information_sync.h"
#include "catalog/lower_case_text.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrova {

namespace {

// Location, Filename, CurrentPhotoFolder and PairedClip are paths: compared byte for byte,
// as the Linux file system does. Every other text compares ignoring case.
const std::set<std::string, std::less<>> kExactTextColumns = {"Location", "Filename",
                                                              "CurrentPhotoFolder", "PairedClip"};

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

} // namespace

void PhotoCatalog::RefuseTooNewVersion() {
    // Checked before the creation steps so that a newer program's catalog is left exactly
    // as it was: nothing is added to a file this version cannot read.
    bool hasColumn = false;
    for (const std::string& column : m_db->Columns("Singletons"))
        hasColumn = hasColumn || column == "DBVersion";
    if (!hasColumn)
        return;
    const auto query = m_db->Prepare("SELECT DBVersion FROM Singletons ORDER BY rowid LIMIT 1");
    if (!query->Step())
        return;
    const std::int32_t version = query->ColumnInt(0);
    if (version > kCurrentVersion + 1 || version < 0)
        throw std::domain_error(LoadString(kCatalogTooNewError));
}

void PhotoCatalog::RunCreationSteps() {
    // Deferred: an open that finds everything in place writes nothing and so never waits
    // for another program's write lock.
    // On a server, where two programs may open a new catalog at once, the steps hold the
    // write lock from the start, so that one program's steps see the other's.
    CatalogChange change(*this, OnFile() ? ChangeLock::Deferred : ChangeLock::Immediate);
    for (std::string_view description :
         {kAssetViewDescription, kStampViewDescription, kPeopleViewDescription,
          kStringViewDescription, kSingletonsViewDescription, kStampStructViewDescription})
        m_db->EnsureView(description, kExactTextColumns);
    // The two sorted views of Asset. Byte order on the path columns whatever an older
    // file declared, so that lookups compare paths exactly.
    m_db->Execute("CREATE INDEX IF NOT EXISTS AssetByPath ON Asset"
                  "({exact:Location}, {exact:Filename}, LocationType)");
    // What tells a photo's file again after a rename, a move or a copy: the content
    // fingerprint and the inode number, taken when the photo was imported. Older catalogs
    // get the columns empty; only rows with a fingerprint are indexed.
    m_db->EnsureView(kAssetIdentityDescription, kExactTextColumns);
    m_db->Execute("CREATE INDEX IF NOT EXISTS AssetByFingerprint ON Asset(Fingerprint) "
                  "WHERE length(Fingerprint) > 0");
    // On a server the photo sets' orders by date (the start's) and by rating are read from
    // an index in that order, the set's numbers beside them: the server sorts a whole
    // library some times slower than SQLite does. A catalog file stays as it is.
    if (OnServer()) {
        m_db->Execute("CREATE INDEX IF NOT EXISTS AssetByDate ON Asset(CachedDate, "
                      "CachedRating, rowid) INCLUDE (AssetID) WHERE Tossed = 0 AND Missing = 0");
        m_db->Execute("CREATE INDEX IF NOT EXISTS AssetByRating ON Asset(CachedRating, "
                      "CachedDate, rowid) INCLUDE (AssetID) WHERE Tossed = 0 AND Missing = 0");
    }
    // What a video clip's row keeps (its running time, frame and file size) and a Live
    // Photo still's clip beside it; older catalogs get the columns 0 and empty.
    m_db->EnsureView(kAssetClipDescription, kExactTextColumns);
    // A photo's annotations are found by its number (deleting a photo, its card).
    m_db->Execute("CREATE INDEX IF NOT EXISTS StampByAsset ON Stamp(AssetID, StampType)");
    // Whether a photo's information and its file's are in step (information_sync.h).
    m_db->EnsureView(kInformationSyncDescription, kExactTextColumns);
    m_db->Execute("CREATE INDEX IF NOT EXISTS InformationSyncByAsset ON InformationSync(AssetID)");

    // 1. The Singletons row. A catalog that holds photos but has lost the row goes on
    // from what is in use: the last roll any photo has, the first person, and (below)
    // counters past the highest numbers. Its identifier is new, so the thumbnails, whose
    // owner can no longer be proven, are made again.
    const auto count = m_db->Prepare("SELECT count(*) FROM Singletons");
    count->Step();
    const bool hasSingletons = count->ColumnInt64(0) > 0;
    count->Reset(); // an open read would keep the schema from changing below
    if (!hasSingletons) {
        std::int32_t roll = -1;
        std::int32_t person = 1;
        const auto inUse = m_db->Prepare("SELECT (SELECT max(RollID) FROM Asset), "
                                         "(SELECT min(PersonID) FROM People)");
        if (inUse->Step()) {
            if (!inUse->ColumnIsNull(0))
                roll = inUse->ColumnInt(0);
            if (!inUse->ColumnIsNull(1))
                person = inUse->ColumnInt(1);
        }
        inUse->Reset();
        if (CountRows("Asset") > 0 || CountRows("String") > 0) {
            VerifyBeforeWriting();
            WriteLog("%s has no counters row: rebuilding it from the numbers in use\n",
                     m_path.c_str());
        }
        const Guid guid = NewGuid();
        m_db->Prepare("INSERT INTO Singletons (NextAssetID, NextPersonID, CurrentPersonID, "
                      "NextStringKey, DBVersion, CurrentRollID, DBGUID, CurrentPhotoFolder) "
                      "VALUES (1, 1, ?1, 0, ?2, ?3, ?4, '')")
            ->Bind(1, person)
            .Bind(2, kCurrentVersion)
            .Bind(3, roll)
            .BindBlob(4, guid)
            .Run();
    }
    LoadSingletons();
    MakeNumbersUnique();
    RaiseCountersPastNumbersInUse();

    // 2. The person who uses the program.
    const auto person = m_db->Prepare("SELECT 1 FROM People WHERE PersonID = ?1");
    person->Bind(1, m_singletons.currentPersonID);
    if (!person->Step()) {
        const std::int32_t personId = NextPersonID();
        const Guid guid = NewGuid();
        m_db->Prepare("INSERT INTO People (PersonID, ID, Fullname, Email) VALUES (?1, ?2, ?3, '')")
            ->Bind(1, personId)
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
    const auto strings = m_db->Prepare("SELECT count(*) FROM String");
    strings->Step();
    if (strings->ColumnInt64(0) == 0) {
        AddCategoryText("Category");
        std::vector<std::string> names;
        const auto types = m_db->Prepare("SELECT StampName FROM StampStruct ORDER BY rowid");
        while (types->Step())
            names.push_back(types->ColumnText(0));
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i == 7)
                AddCategoryText("<dummy>");
            AddCategoryText(names[i]);
        }
    }
    change.Done();
}

void PhotoCatalog::AddCategoryText(const std::string& text) {
    const auto find = m_db->Prepare("SELECT rowid FROM String WHERE Category = 0 AND "
                                    "{nocase:String} = {nocase:?1} ORDER BY rowid LIMIT 1");
    find->Bind(1, text);
    if (find->Step()) {
        m_db->Prepare("UPDATE String SET String = ?1, RefCount = RefCount + 1 WHERE rowid = ?2")
            ->Bind(1, text)
            .Bind(2, find->ColumnInt64(0))
            .Run();
        return;
    }
    const std::int32_t key = NextStringKey();
    m_db->Prepare("INSERT INTO String (Category, Key, String, RefCount) VALUES (0, ?1, ?2, 1)")
        ->Bind(1, key)
        .Bind(2, text)
        .Run();
}

void PhotoCatalog::MakeNumbersUnique() {
    // Catalogs written before these indexes were unique may hold numbers that two
    // programs handed out at once. Each is repaired once, then the index keeps it so.
    const bool assetsUnique = m_db->HasUniqueIndex("Asset", "AssetByID");
    const bool keysUnique = m_db->HasUniqueIndex("String", "StringByKey");
    if (assetsUnique && keysUnique)
        return;
    VerifyBeforeWriting();
    if (!assetsUnique) {
        if (RepairDuplicateAssetIDs()) {
            // The thumbnail stored under a shared number shows one of the photos that had
            // it; a new catalog identifier makes the cache start afresh.
            m_singletons.dbGuid = NewGuid();
            m_db->Cached("UPDATE Singletons SET DBGUID = ?1 WHERE rowid = ?2")
                .BindBlob(1, m_singletons.dbGuid)
                .Bind(2, m_singletonsRow)
                .Run();
        }
        m_db->Execute("DROP INDEX IF EXISTS AssetByID");
        m_db->Execute("CREATE UNIQUE INDEX AssetByID ON Asset(AssetID)");
    }
    if (!keysUnique) {
        RepairDuplicateStringKeys();
        m_db->Execute("DROP INDEX IF EXISTS StringByKey");
        m_db->Execute("CREATE UNIQUE INDEX StringByKey ON String(Key)");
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
        const auto query =
            m_db->Prepare("SELECT rowid, AssetID, LocationType, Location, Filename FROM Asset "
                          "WHERE AssetID IN (SELECT AssetID FROM Asset GROUP BY AssetID "
                          "HAVING count(*) > 1) ORDER BY AssetID, rowid");
        while (query->Step()) {
            rows.push_back({query->ColumnInt64(0), query->ColumnInt(1),
                            std::to_string(query->ColumnInt(2)) + ":" + query->ColumnText(3) +
                                std::string(1, '\0') + query->ColumnText(4)});
        }
    }
    if (rows.empty())
        return false;
    std::int64_t next = m_singletons.nextAssetID;
    {
        const auto highest = m_db->Prepare("SELECT max(AssetID) FROM Asset");
        if (highest->Step())
            next = std::max(next, highest->ColumnInt64(0) + 1);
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
            m_db->Prepare("DELETE FROM Asset WHERE rowid = ?1")->Bind(1, row.rowid).Run();
            continue;
        }
        WriteLog("%s: photo number %d was given twice; the later photo becomes %lld\n",
                 m_path.c_str(), row.assetId, static_cast<long long>(next));
        m_db->Prepare("UPDATE Asset SET AssetID = ?1 WHERE rowid = ?2")
            ->Bind(1, next)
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
        const auto query = m_db->Prepare("SELECT rowid, Key, Category, String FROM String "
                                         "WHERE Key IN (SELECT Key FROM String GROUP BY Key "
                                         "HAVING count(*) > 1) ORDER BY Key, rowid");
        while (query->Step())
            rows.push_back({query->ColumnInt64(0), query->ColumnInt(1), query->ColumnInt(2),
                            query->ColumnText(3)});
    }
    if (rows.empty())
        return;
    std::int64_t next = m_singletons.nextStringKey;
    {
        const auto highest = m_db->Prepare("SELECT max(Key) FROM String");
        if (highest->Step())
            next = std::max(next, highest->ColumnInt64(0) + 1);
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
        m_db->Prepare("UPDATE String SET Key = ?1 WHERE rowid = ?2")
            ->Bind(1, next)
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
                sql += " AND {nocase:SortedString} = {nocase:?4}";
            const auto move = m_db->Prepare(sql);
            move->Bind(1, next).Bind(2, row.category).Bind(3, row.key);
            if (sameCategoryBefore)
                move->Bind(4, LowerCaseText(row.text));
            move->Run();
        } else if (!sameCategoryBefore) {
            // The only category name under this key: its list items follow it.
            m_db->Prepare("UPDATE String SET Category = ?1 WHERE Category = ?2")
                ->Bind(1, next)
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
        const auto query = m_db->Prepare(counter.highest);
        if (!query->Step() || query->ColumnIsNull(0))
            continue;
        const std::int64_t highest = query->ColumnInt64(0);
        query->Reset();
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
        m_db->Cached("UPDATE Singletons SET DBGUID = ?1 WHERE rowid = ?2")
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

bool PhotoCatalog::DefineStampType(std::int32_t type, const std::string& name, bool sortable,
                                   std::int32_t style, std::int32_t format, bool overwrite) {
    SqlStatement& find =
        m_db->Cached("SELECT rowid, StampName, Sortable, StampStyle, StampFormat FROM StampStruct "
                     "WHERE StampType = ?1 ORDER BY rowid LIMIT 1");
    find.Bind(1, type);
    if (!find.Step()) {
        find.Reset();
        CatalogChange change(*this);
        m_db->Cached("INSERT INTO StampStruct (StampType, StampName, Sortable, StampStyle, "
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
    m_db->Cached("UPDATE StampStruct SET StampName = ?1, Sortable = ?2, StampStyle = ?3, "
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

} // namespace kestrova

namespace kestrova {

std::string PhotoCatalog::CheckServerCatalog() {
    std::vector<std::string> problems;
    try {
        if (!KeepServerConnection())
            return ReadOnlyReason();
        for (std::string_view description :
             {kAssetViewDescription, kStampViewDescription, kPeopleViewDescription,
              kStringViewDescription, kSingletonsViewDescription, kStampStructViewDescription,
              kAssetIdentityDescription}) {
            const ViewDescription view = ParseViewDescription(description);
            const std::vector<std::string> columns = m_db->Columns(view.name);
            if (columns.empty()) {
                problems.push_back("table " + view.name + " is missing");
                continue;
            }
            for (const ViewProperty& property : view.properties) {
                const bool has = std::any_of(columns.begin(), columns.end(), [&](const auto& c) {
                    return LowerCaseText(c) == LowerCaseText(property.name);
                });
                if (!has)
                    problems.push_back("column " + view.name + "." + property.name + " is missing");
            }
        }
        if (!m_db->HasUniqueIndex("Asset", "AssetByID"))
            problems.push_back("photo numbers are not kept unique (index AssetByID)");
        if (!m_db->HasUniqueIndex("String", "StringByKey"))
            problems.push_back("text keys are not kept unique (index StringByKey)");
        if (CountRows("Singletons") != 1)
            problems.push_back("the counters row is not one row but " +
                               std::to_string(CountRows("Singletons")));
        struct Counter {
            const char* name;
            const char* highest;
            const char* next;
        };
        for (const Counter& counter : {Counter{"NextAssetID", "SELECT max(AssetID) FROM Asset",
                                               "SELECT NextAssetID FROM Singletons"},
                                       Counter{"NextStringKey", "SELECT max(Key) FROM String",
                                               "SELECT NextStringKey FROM Singletons"}}) {
            const auto highest = m_db->Prepare(counter.highest);
            const auto next = m_db->Prepare(counter.next);
            if (highest->Step() && !highest->ColumnIsNull(0) && next->Step() &&
                next->ColumnInt64(0) <= highest->ColumnInt64(0))
                problems.push_back(std::string(counter.name) + " is at or below a number in use");
        }
        if (!m_db->TableExists("kestrova_commits"))
            problems.push_back("the commit counter (kestrova_commits) is missing: other "
                               "programs' changes are not seen");
    } catch (const std::exception& e) {
        problems.push_back(e.what());
    }
    std::string text;
    for (const std::string& problem : problems)
        text += (text.empty() ? "" : "; ") + problem;
    return text;
}

} // namespace kestrova
