#pragma once
// PhotoCatalog: the catalog file "tarnwell.db" (SQLite) with its six views as tables:
// Asset, Stamp, People, String, Singletons, StampStruct, each created from its view
// description string, plus two indexes that play the sorted views: Asset by (Location,
// Filename) and Asset by AssetID.
//
// Commit policy: with AutoCommit on (the default) every changing operation ends in a
// commit. With it off, changes gather in one open transaction that Commit() (or Close(),
// or the next change made with AutoCommit on) ends, so a bulk import commits once.
//
// All changes happen on the main thread. Every call blocks on the file; errors of the file
// raise std::runtime_error or std::domain_error whose message names the file and the
// reason. A catalog file that is not a database, is damaged or is locked is refused when
// opened and is never overwritten; every replacement of the file (defragmenting) goes
// through a rename, so a kill at any moment leaves the old or the new catalog.
//
// Several programs may write one catalog at once (the desktop program and kestrova-cli).
// Every change takes the file's write lock when it begins (waiting up to the busy timeout,
// then failing with an error that says another program holds the file) and reads the
// counters it advances inside that lock; AssetID and String.Key are unique in the schema.
// Damage is looked for as catalog_check.h tells, at a cost that follows the work: at every
// open the header, the size and the free-page list; the pages a write reads as it reads
// them; the whole file on a thread of its own when the file is not as a program of ours
// left it (then the first commit that writes waits for the verdict) and once a day. A
// damaged catalog is refused with the file and the reason and is never written into; so is
// an empty file where a catalog was kept before.
//
// Changes raise events (catalog_events.h): Events() delivers each committed change set.
//
// The members live in one file per concern: photo_catalog.cpp (opening, closing, the
// version), catalog_files.cpp (the files at start-up, upgrade backups, defragmenting),
// catalog_schema.cpp (creation and version steps, repairs, stamp types),
// catalog_counters.cpp (the Singletons row), catalog_transactions.cpp (commit policy,
// changes, readings, when the damage check runs; catalog_check.cpp holds its parts) and
// catalog_lookups.cpp (photo rows).

#include "app/string_table.h"
#include "catalog/asset_ref.h"
#include "catalog/catalog_check.h"
#include "catalog/catalog_events.h"
#include "catalog/catalog_guid.h"
#include "catalog/catalog_snapshots.h"
#include "catalog/catalog_text_index.h"
#include "catalog/sqlite_database.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class MessageDialog;

// The view description strings, word for word.
inline constexpr std::string_view kAssetViewDescription =
    "Asset[AssetID:I,LocationType:I,Location:S,Filename:S,RollID:I,ID:B,CachedRating:I,"
    "CachedDate:I,Missing:I,Tossed:I,ToEmail:I,ToRemotePrint:I,ToCopy:I]";
inline constexpr std::string_view kStampViewDescription =
    "Stamp[StampType:I,SortedString:S,AssetID:I,IndexInt:I,PersonID:I]";
inline constexpr std::string_view kPeopleViewDescription =
    "People[PersonID:I,ID:B,Fullname:S,Email:S]";
inline constexpr std::string_view kStringViewDescription =
    "String[Category:I,Key:I,String:S,RefCount:I]";
inline constexpr std::string_view kSingletonsViewDescription =
    "Singletons[NextAssetID:I,NextPersonID:I,CurrentPersonID:I,NextStringKey:I,DBVersion:I,"
    "CurrentRollID:I,DBGUID:B,CurrentPhotoFolder:S]";
inline constexpr std::string_view kStampStructViewDescription =
    "StampStruct[StampType:I,StampName:S,Sortable:I,StampStyle:I,StampFormat:I]";

// The columns the Asset view gained beyond its description: the content fingerprint of the
// photo's file and its inode number (asset_ref.h).
inline constexpr std::string_view kAssetIdentityDescription = "Asset[Fingerprint:B,FileInode:I]";
// The columns the Asset view gained for video clips: a clip's running time (milliseconds),
// its frame size as shown and its file's size; for a still recorded together with a clip
// (a Live Photo), the clip's file name in the same folder (asset_ref.h).
inline constexpr std::string_view kAssetClipDescription =
    "Asset[ClipDuration:I,FrameWidth:I,FrameHeight:I,FileBytes:I,PairedClip:S]";

// The six view names, in the order above.
inline constexpr std::string_view kCatalogViewNames[] = {"Asset",  "Stamp",      "People",
                                                         "String", "Singletons", "StampStruct"};

// The preference that holds the address of the catalog server the desktop program opens
// (never with a password: PostgresDatabase::AddressWithoutPassword).
inline constexpr const char* kCatalogServerPreference = "CatalogServer";

// The errors the catalog raises with the system's own texts.
inline constexpr int kCatalogTooNewError = 21500;
inline constexpr int kCatalogConfigurationError = 21501;

// A path cut the way the Asset row stores it: the folder with its trailing "/" and the
// file name. A path without "/" has an empty folder.
struct SplitAssetPath {
    std::string folder;
    std::string name;
};
SplitAssetPath SplitPhotoPath(std::string_view path);

class PhotoCatalog {
public:
    PhotoCatalog();
    ~PhotoCatalog(); // Close()
    PhotoCatalog(const PhotoCatalog&) = delete;
    PhotoCatalog& operator=(const PhotoCatalog&) = delete;

    static constexpr int kCurrentVersion = 10;

    // Opens the catalog at `path` (a missing file becomes a new catalog), runs the
    // creation steps and the version step (upgrading and defragmenting an older catalog).
    // False, and nothing changes, when a catalog is already open. Throws for a file that
    // is not a usable catalog, for a catalog too new (LoadString(kCatalogTooNewError), before
    // anything is written to it) and for built-in stamp types that conflict with the file
    // (LoadString(kCatalogConfigurationError)).
    bool Open(const std::string& path);
    // How long Open and every change wait for another connection's lock before failing
    // with "database is locked" and the time waited. Takes effect at the next Open.
    void SetBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    // Commits and closes; nothing when closed. Never throws (a failing final commit is
    // rolled back by SQLite and logged).
    void Close() noexcept;
    bool IsOpen() const { return m_db->IsOpen(); }
    // The catalog file's path, or the server's address without its password: what
    // messages name.
    const std::string& Path() const { return m_path; }
    // Where the catalog is as Open was given it (a server's address with all its
    // parameters): for connections of other threads. Never shown or logged.
    const std::string& Location() const { return m_location; }
    // Whether the catalog is a database on a server (IsServerLocation) rather than a file.
    bool OnServer() const { return m_db->Backend() == SqlBackend::Postgres; }
    // Whether this program may change the catalog: not when the server gives this role
    // only the right to read, nor when the server has gone away. ReadOnlyReason() says why
    // for the user ("<where>: ..."); every change is refused with it (std::runtime_error)
    // and nothing is written.
    bool MayChange() const { return m_readOnlyReason.empty(); }
    const std::string& ReadOnlyReason() const { return m_readOnlyReason; }
    // The password for a server whose address does not give it and that ~/.pgpass does not
    // know, for the next Open and the connections of other threads; kept in memory only.
    void SetServerPassword(std::string password) { m_serverPassword = std::move(password); }
    const std::string& ServerPassword() const { return m_serverPassword; }

    // The start-up open procedure in the catalog folder (CatalogFolder()), moving catalog
    // and thumbnail files of earlier versions from the pictures folder. A catalog too new
    // is refused: string 5197 is shown through `dialog` (when given) and the result is
    // false. Other failures throw.
    bool OpenAtStartup(MessageDialog* dialog);
    // The same for this computer's catalog file, whatever ChosenServer() says (the desktop
    // program's way on when the server it keeps cannot be reached).
    bool OpenFileAtStartup(MessageDialog* dialog);
    // The same with the places given: `folder` holds the catalog; `picturesFolder` (empty:
    // none) is searched for old files; `removableMedia` skips creating the folder and the
    // search, as in removable-media mode.
    bool OpenAtStartup(MessageDialog* dialog, const std::string& folder,
                       const std::string& picturesFolder, bool removableMedia);
    // The folder of the catalog: the program's folder in removable-media mode, else the
    // per-user data folder.
    static std::string CatalogFolder();
    // The catalog on a server that start-up opens instead of the file: KESTROVA_CATALOG
    // (kestrova-cli's --catalog with a server address), else the preference
    // kCatalogServerPreference (the desktop program's); empty for the catalog file.
    static std::string ChosenServer();
    // The start-up open of a catalog on a server: its thumbnails in this machine's
    // ServerThumbnailPath. False when Open is (the catalog too new is an error of Open).
    bool OpenServerAtStartup(MessageDialog* dialog, const std::string& location);
    // Empty for a file on a local disk; for one on a file system that other computers
    // reach (NFS, SMB/CIFS, FUSE: platform/mounts.h), the message that says so, names the
    // file system and points to the server: such a catalog is opened for reading only.
    static std::string SharedFileSystemReason(const std::string& path);
    // "<folder>/libraries/<catalog identifier>": where a machine keeps what is its own of a
    // catalog on a server (or on a shared file system): thumbnails, snapshots.
    static std::string ServerLibraryFolder(const std::string& folder, const Guid& catalog);
    // Where the open catalog is, for the daily snapshot of a clean exit.
    CatalogPlace Place() const;
    // "<folder>/libraries/<catalog identifier>/tarnwell.thumbs": where a machine keeps the
    // thumbnails of a server's catalog, one file for each catalog it has used.
    static std::string ServerThumbnailPath(const std::string& folder, const Guid& catalog);
    // The thumbnail cache file that belongs beside this catalog; set by OpenAtStartup,
    // empty before. The cache is opened with CatalogGuid() as its owner.
    const std::string& ThumbnailCachePath() const { return m_thumbnailPath; }

    // DBVersion of the catalog file at `path`, read without changing or creating anything
    // (a journal left by a killed run is rolled back, as any open does): 0 for a missing
    // file or one without a Singletons row. Throws for a file that is not a database, is
    // damaged or is locked.
    static int ReadVersion(const std::string& path,
                           int busyTimeoutMs = SqliteDatabase::kDefaultBusyTimeoutMs);

    bool AutoCommit() const { return m_autoCommit; }
    void SetAutoCommit(bool on) { m_autoCommit = on; }
    // Commits the open transaction, if any, whatever AutoCommit says, then delivers its
    // change set.
    void Commit();

    // The change events of this catalog (photo rows, stamps, flags, roll, folder, shared
    // texts). Thumbnails have their own, on the ThumbnailCache.
    CatalogEvents& Events() { return m_events; }
    // On a server, other programs' commits reach Events() too (one change set for each, or
    // several for a very large one): the socket to watch (-1 for a catalog file, which has
    // no such messages), and the call that delivers what has arrived without waiting. Returns
    // how many change sets it delivered.
    int ChangesFromOthersSocket() const;
    int ReceiveChangesFromOthers(std::vector<CatalogChangeSet>* received = nullptr);
    // A catalog on a server: whether the connection stands (true for a file). When the
    // server went away, the catalog turns read-only (ReadOnlyReason says the server cannot
    // be reached; every change is refused and nothing half-made is kept, the server having
    // rolled back what was open) and each call tries to connect once more; when that works,
    // changes are taken again and the counters read afresh. Blocks on the server up to its
    // connect time-out.
    bool KeepServerConnection();
    // What the check-up finds wrong with a server's catalog (empty when nothing): the
    // server cannot be reached, a table, column or unique index is missing, the counters
    // row is not one, a counter is at or below a number in use, the commit counter is gone.
    std::string CheckServerCatalog();
    bool IsConnectedToServer() const;

    // Makes sure the file is known to be sound before work that copies what the catalog
    // holds elsewhere (the embedding pass, a copy run, the check-up's repairs): returns at
    // once for the file as a program of ours left it and checked within a day; otherwise
    // waits for the whole check (catalog_check.h), starting it when none runs, and a check
    // that runs is always waited for. Damage throws std::domain_error naming the file and
    // what is wrong, and every later change is refused with the same error.
    void CheckIntegrity();
    // The same without waiting, before bulk work whose own commits wait when they must
    // (an import, the Missing refresh): starts the whole check when one is due, and throws
    // the damage that a check has found. Changes start it on their own as well.
    void StartIntegrityCheck();
    // How this connection stands with the whole-file check, for tests and benchmarks.
    struct WholeCheckStatus {
        int started = 0;          // whole checks this connection started or ran
        bool running = false;     // one runs on its thread now
        bool holdsWrites = false; // the next commit that writes waits for its verdict
    };
    WholeCheckStatus WholeCheck() const;

    // Counters of the Singletons row: each returns the counter and stores it plus one,
    // read and written inside the change's write lock, so that two programs never take
    // the same number.
    std::int32_t NextAssetID();
    std::int32_t NextPersonID();
    std::int32_t NextStringKey();
    std::int32_t CurrentPersonID() const;
    // The next AssetID as the catalog holds it now (another program may have taken numbers
    // since this one last did), without taking it.
    std::int32_t StoredNextAssetID();
    std::int32_t CurrentRollID() const;
    void AdvanceRoll();
    std::int32_t DBVersion() const;
    Guid CatalogGuid() const;
    std::string CatalogGuidText() const { return GuidToText(CatalogGuid()); }
    std::string CurrentPhotoFolder() const;
    void SetCurrentPhotoFolder(const std::string& folder);

    // Adds a row for the photo at `path` (absolute), with the next AssetID, the coming
    // roll (CurrentRollID + 1) and a new random identifier, and returns it. With
    // `onRemovableMedium` and a path under ProgramDrive(), the row is stored relative to
    // that mount point (type 2); otherwise with its whole folder (type 1).
    AssetRef AddAsset(const std::string& path, bool onRemovableMedium);
    // The row of the photo at `path`: first a type-1 row with that folder and name,
    // compared exactly (Linux tells "A.jpg" from "a.jpg"), then a type-2 row when the path
    // lies under ProgramDrive(). Invalid when none. Uses the (Location, Filename) index.
    AssetRef FindAssetByPath(const std::string& path);
    // FindAssetByPath with the row's AssetID and Missing flag read in the same lookup: what
    // a re-scan needs of every photo file it meets.
    struct FoundAsset {
        AssetRef photo; // invalid when none
        std::int32_t assetId = 0;
        std::int32_t missing = 0;
    };
    FoundAsset LookUpAsset(const std::string& path);
    // LookUpAsset for every file of one folder at once: the folder's rows are read with one
    // query for each location type, and Find then answers for each name as LookUpAsset
    // would for the folder and that name, without asking the catalog again. For a re-scan,
    // which meets every photo of a folder together. A snapshot: later changes are not seen.
    class FolderAssets {
    public:
        FoundAsset Find(std::string_view name) const;

    private:
        friend class PhotoCatalog;
        struct Row {
            std::string name;
            FoundAsset found;
        };
        std::vector<Row> m_whole;     // rows of the whole folder path, by name
        std::vector<Row> m_onMedium;  // rows relative to the program's medium, by name
        std::vector<Row> m_inLibrary; // rows relative to a library folder, by name
    };
    // `folder` as the Asset row stores it for a path: with its trailing "/".
    FolderAssets LookUpFolder(const std::string& folder);
    // Every photo row's file and Missing flag, from one read of the Asset table in its
    // storage order (where an import put a folder's photos together), for a pass that
    // looks at every photo's file; a query for each photo would cost several times the
    // look. `folder` ends in "/" (it is empty for a whole path without one).
    struct PhotoFileRow {
        AssetRef photo;
        std::string folder;
        std::string name;
        std::int32_t missing = 0;
    };
    void ForEachPhotoFile(const std::function<void(const PhotoFileRow&)>& visit);
    // The row whose AssetID is `assetId`, through the AssetID index; invalid when none.
    AssetRef FindAssetByID(std::int32_t assetId);
    // ---- Fingerprints and folders of rows (catalog_fingerprints.cpp)
    // A row found with what tells its file apart: for the watcher, the duplicates and the
    // import from devices.
    struct IdentifiedAsset {
        AssetRef photo;
        std::int32_t assetId = 0;
        std::int32_t missing = 0;
        bool tossed = false;
        std::string path; // as AssetRef::FullPath
        std::uint64_t inode = 0;
    };
    // Every row whose content fingerprint is `fingerprint` (none for an empty one), by
    // AssetID. Uses the fingerprint index.
    std::vector<IdentifiedAsset> FindAssetsByFingerprint(const ContentFingerprint& fingerprint);
    // The groups of photos with the same fingerprint, among the rows that are neither
    // missing nor deleted: each group by AssetID, two photos or more, the groups in the
    // order of their first AssetID.
    std::vector<std::vector<std::int32_t>> DuplicateGroups();
    // How many rows have a fingerprint at all.
    std::int64_t CountFingerprints();
    // The AssetIDs, ascending, of at most `limit` photos present and not deleted that have
    // no fingerprint yet.
    std::vector<std::int32_t> AssetsWithoutFingerprint(std::int32_t limit);
    // Every row whose folder is `folder` (with its trailing "/") or lies below it, compared
    // byte for byte, by path. Uses the path index.
    std::vector<IdentifiedAsset> AssetsUnder(const std::string& folder);
    // The rows of `oldFolder` and below it (each with its trailing "/") now lie in
    // `newFolder`: a folder renamed or moved. Rows stored relative to the program's medium
    // are moved one by one. One change; returns how many rows moved.
    std::int32_t MoveFolderAssets(const std::string& oldFolder, const std::string& newFolder,
                                  bool onRemovableMedium);

    // Removes the photo's Stamp rows, then its Asset row. False when no row has that ID.
    bool DeleteAsset(std::int32_t assetId);
    // Removes every row whose Location + Filename equals an earlier row's exactly (the
    // earlier row survives); Stamp rows are left alone. Compares all rows: upgrades only.
    void RemoveDuplicateAssets();
    // Rewrites the catalog into "<path>.defragged" and renames that over the catalog,
    // then reopens it (creation steps, no version step). False, with the catalog as it
    // was, when any step fails.
    bool Defragment();
    // The file Defragment writes beside the catalog at `catalogPath`; one that is still
    // there when no defragmenting runs was left by a run killed half-way (the next
    // Defragment removes it first).
    static std::string DefragmentedCopyPath(const std::string& catalogPath) {
        return catalogPath + ".defragged";
    }
    // Makes sure StampStruct holds the type with these values; see the header comment in
    // the .cpp for the rules. True when the row is (now) as given.
    bool DefineStampType(std::int32_t type, const std::string& name, bool sortable,
                         std::int32_t style, std::int32_t format, bool overwrite);

    // The mount point (no trailing "/", "" for "/") that type-2 rows are relative to: the
    // mount point of the program's own folder, read once. Tests and removable-media
    // start-up may set it.
    const std::string& ProgramDrive() const;
    void SetProgramDrive(std::string mountPoint);
    // The library folders (library_folders.h) with this machine's places: photos below a
    // place are recorded relative to its folder's name, and their rows read back below it.
    // Start-up sets them from ReadLibraryFolders.
    void SetLibraryFolders(std::vector<LibraryFolder> folders);
    const std::vector<LibraryFolder>& LibraryFolders() const { return m_roots.libraries; }
    // The program drive and the library folders' places together, for whatever turns a
    // row's location into a path (also on other threads, from a copy).
    const PathRoots& Roots() const;

    // Number of rows of a view (one of kCatalogViewNames); throws std::invalid_argument
    // for another name.
    std::int64_t CountRows(std::string_view view);

    // For the other parts of the catalog (annotations, string lists, people, photo sets):
    // the connection (its statements follow the rules in sql_connection.h), and the commit
    // policy. A change calls BeginChange() before its first write and EndChange() after
    // its last; CatalogChange does both on every way out.
    SqlConnection& Database() { return *m_db; }
    // What photo sets' text filters search (see catalog_text_index.h).
    CatalogTextIndex& TextIndex() { return m_textIndex; }
    // How a change that opens the transaction locks the file: Immediate (every change)
    // takes the write lock at once; Deferred only when it first writes, for the steps of
    // Open that usually only read.
    enum class ChangeLock { Immediate, Deferred };
    void BeginChange(ChangeLock lock = ChangeLock::Immediate);
    void EndChange();
    // Ends a change that failed: with AutoCommit on, rolls back the open transaction.
    void AbandonChange() noexcept;
    // What a change wrote, for its commit's change set (catalog_events.h); `assetId` -1
    // names no photo.
    void NoteChange(CatalogEventKind kind, std::int32_t assetId, std::int32_t detail = -1) {
        m_events.Note(kind, assetId, detail);
    }

private:
    friend class AssetRef;
    friend class CatalogReading;

    void OpenFile(const std::string& path);
    void OpenServer(const std::string& location);
    // The two path lookups: `sql` selects the rowid, then optionally AssetID and Missing.
    FoundAsset SearchPath(const std::string& path, const char* sql);
    void RunCreationSteps();
    void RunVersionStep();
    void MakeNumbersUnique();
    bool RepairDuplicateAssetIDs();
    void RepairDuplicateStringKeys();
    void RaiseCountersPastNumbersInUse();
    // The whole check on this connection, inside the open transaction, unless the file is
    // known to be sound; on damage records it and throws. For the repairs of Open.
    void VerifyBeforeWriting();
    std::string FindDamage();
    // What the open learns of the file: the free-page list (damage throws), and whether
    // it is as a program of ours last left it. `hadData`: the file held bytes before.
    void LearnFileAtOpen(bool hadData, bool journalLeft);
    // The state of the file now, read under a lock of this connection (a transaction of
    // its own when none is open).
    CatalogFileState CurrentFileState();
    // Whether `state` is known to be sound: the last state this connection vouched for, or
    // the one the check record vouches for (which then becomes this connection's).
    bool KnownSound(const CatalogFileState& state);
    void StartWholeCheck(bool holdsWrites);
    // Takes the running check's verdict when it is there (`wait`: waits for it).
    void HarvestWholeCheck(bool wait);
    bool WholeCheckDue() const;
    // Before a commit that writes: the verdict on the state the change was made to.
    void SettleBeforeWritingCommit();
    // After it: the new state is this connection's, and the record's.
    void RecordOwnCommit() noexcept;
    // Refuses an empty file where the folder shows that a catalog was kept before (its
    // snapshots, its check record, its thumbnails, an upgrade's backup), naming the newest
    // snapshot. `thumbnailPath` empty: the thumbnail file's usual name beside it.
    static void RefuseEmptiedCatalog(const std::string& path,
                                     const std::string& thumbnailPath = {});
    void LoadSingletons();
    void WriteSingletonInt(const char* column, std::int32_t value);
    std::int32_t TakeCounter(const char* column, std::int32_t& cached);
    void RefuseTooNewVersion();
    void AddCategoryText(const std::string& text);
    std::string StoredLocation(const SplitAssetPath& split, bool onRemovableMedium,
                               std::int32_t& locationType) const;

    // Never null; a closed connection while the catalog is closed.
    std::unique_ptr<SqlConnection> m_db;
    // The catalog file's own connection, for its damage checks.
    SqliteDatabase& File() { return *m_db->Sqlite(); }
    // Whether the catalog is a file (SQLite) rather than a database on a server.
    bool OnFile() const { return m_db->Backend() == SqlBackend::Sqlite; }
    std::string m_path;
    std::string m_location;
    std::string m_serverPassword;
    std::string m_thumbnailPath;
    bool m_autoCommit = true;
    int m_changeDepth = 0;
    int m_busyTimeoutMs = SqliteDatabase::kDefaultBusyTimeoutMs;
    std::int64_t m_singletonsRow = -1;
    mutable bool m_programDriveKnown = false;
    mutable std::string m_programDrive;
    mutable PathRoots m_roots;
    // The library folder whose place holds `folder` (ending in "/"), the deepest when
    // places nest, and the Location it is recorded as; nullptr when none.
    const LibraryFolder* LibraryPlaceOf(std::string_view folder, std::string* location) const;
    CatalogTextIndex m_textIndex;
    CatalogEvents m_events;
    // Why the catalog may only be read (see MayChange); empty when it may be changed.
    std::string m_readOnlyReason;
    // Whether the server went away and the connection has not come back.
    bool m_serverAway = false;
    // Why the catalog file is only read, being on a file system other computers share;
    // empty for a local file and a server.
    std::string m_sharedFile;
    // Damage found by a check: every later change is refused with this message.
    std::string m_damage;
    // A journal beside the file before anything opened it (a run ended half-way): until a
    // whole check passes, the check record vouches for nothing.
    bool m_journalSeen = false;
    // The last state of the file known to be sound: checked, or as a program of ours left
    // it; nothing when unknown.
    std::optional<CatalogFileState> m_sound;
    // When the whole file last passed its check (this connection's or the record's).
    std::time_t m_lastWholeCheck = 0;
    std::unique_ptr<WholeFileCheck> m_check;
    bool m_checkHoldsWrites = false;
    // When a daily check was last stopped for a commit of this connection: it is tried
    // again a while later, so that a run of edits does not stop it again at once.
    std::time_t m_dailyCheckStoppedAt = 0;
    int m_wholeChecksStarted = 0;

    // The Singletons row, read at open and written through on every change.
    struct SingletonsCache {
        std::int32_t nextAssetID = 1;
        std::int32_t nextPersonID = 1;
        std::int32_t currentPersonID = 1;
        std::int32_t nextStringKey = 0;
        std::int32_t dbVersion = kCurrentVersion;
        std::int32_t currentRollID = -1;
        Guid dbGuid{};
        std::string currentPhotoFolder;
    } m_singletons;
};

// One change to the catalog under its commit policy: begins it, and on Done() commits when
// AutoCommit is on. Leaving the scope without Done() after an error rolls back the open
// transaction when AutoCommit is on (a bulk run's owner decides otherwise).
class CatalogChange {
public:
    explicit CatalogChange(PhotoCatalog& catalog,
                           PhotoCatalog::ChangeLock lock = PhotoCatalog::ChangeLock::Immediate)
        : m_catalog(catalog) {
        catalog.BeginChange(lock);
    }
    ~CatalogChange();
    CatalogChange(const CatalogChange&) = delete;
    CatalogChange& operator=(const CatalogChange&) = delete;
    void Done();

private:
    PhotoCatalog& m_catalog;
    bool m_done = false;
};

// Many changes (a tab's flags, a deletion) committed once: AutoCommit is off while the
// object lives, and leaving the scope commits whatever was changed, on every way out (a
// failing commit is logged, not thrown), then puts the commit policy back as it was.
class BulkCommit {
public:
    explicit BulkCommit(PhotoCatalog& catalog);
    ~BulkCommit();
    BulkCommit(const BulkCommit&) = delete;
    BulkCommit& operator=(const BulkCommit&) = delete;

private:
    PhotoCatalog& m_catalog;
    bool m_was;
};

// Many reads under one read transaction: the catalog file's lock is taken once for all of
// them instead of once for every statement, with the journal probes that go with it. Does
// nothing when a transaction is open already. Leaving the scope ends the transaction it
// opened, unless a change has ended it meanwhile, or it became the open change of a bulk
// run with AutoCommit off (whose Commit ends it). While it lasts, another connection can
// read but not commit: hold it for a pass over many photos, not across waits for the user.
class CatalogReading {
public:
    explicit CatalogReading(PhotoCatalog& catalog);
    ~CatalogReading();
    CatalogReading(const CatalogReading&) = delete;
    CatalogReading& operator=(const CatalogReading&) = delete;

private:
    PhotoCatalog& m_catalog;
    bool m_began = false;
};

} // namespace kestrova
