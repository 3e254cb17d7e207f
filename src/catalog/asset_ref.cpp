// AssetRef: one photo row's columns, flags, identifier and path.

#include "catalog/asset_ref.h"

#include "catalog/photo_catalog.h"
#include "imaging/video_clip.h"

#include <vector>

namespace kestrova {

namespace {

// The Asset columns an AssetRef reads and writes as integers, by AssetRef column number.
constexpr const char* kAssetIntColumns[] = {
    "AssetID",      "RollID", "CachedRating", "CachedDate",    "Missing",
    "LocationType", "Tossed", "ToEmail",      "ToRemotePrint", "ToCopy"};
// These numbers index kAssetIntColumns and the statement lists built from it, so both orders must
// change together. The flag columns start at kColFirstFlag, which is 6 ("Tossed"), and follow in
// AssetFlag order: kFlagToCopy is 3, and 6 + 3 = 9 is "ToCopy".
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

// Reads one integer column by its AssetIntColumn number. An invalid reference and a row that is no
// longer there both give 0, so callers cannot tell either from a stored 0.
std::int32_t AssetRef::ReadInt(int column) const {
    if (!IsValid())
        return 0;
    // A column name cannot be bound as a parameter, so each column needs its own statement text.
    // The texts are built once, on the first call, in the order of kAssetIntColumns.
    static const std::vector<std::string> kSql = [] {
        std::vector<std::string> sql;
        for (const char* name : kAssetIntColumns)
            sql.push_back(std::string("SELECT ") + name + " FROM Asset WHERE rowid = ?1");
        return sql;
    }();
    SqlStatement& query = m_catalog->Database().Cached(kSql[column]);
    query.Bind(1, m_row);
    std::int32_t value = 0;
    if (query.Step())
        value = query.ColumnInt(0);
    // The value is copied out before the reset. A statement left stepped on a row would keep
    // SQLite's read open, and the cached statement is used again by the next call.
    query.Reset();
    return value;
}

// Writes one integer column and reports the change under the event kind that belongs to the
// column. With `onlyWhenChanged` an equal value ends the call early: no update, no event.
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
    // The update and its event belong to one change. Done() is reached only when neither of them
    // threw.
    CatalogChange change(*m_catalog);
    m_catalog->Database().Cached(kSql[column]).Bind(1, value).Bind(2, m_row).Run();
    // Events name the photo by its AssetID, not by the rowid this reference holds, so the number
    // is looked up here.
    const std::int32_t assetId = ReadInt(kColAssetID);
    // The event kind follows from the column number. Column 8 ("ToRemotePrint") gives FlagChanged
    // with flag index 8 - 6 = 2, which is kFlagToRemotePrint. The flag test relies on the flags
    // being the last columns in the list.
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
// Writes and raises InformationChanged even when the rating is the same as before, unlike
// SetMissing and SetFlag.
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
    // The bound keeps the sum below inside the column list: index -1 would read LocationType, and
    // index 4 would run past the last entry.
    if (index < 0 || index > 3)
        return false;
    return ReadInt(kColFirstFlag + index) != 0;
}

void AssetRef::SetFlag(int index, bool on) {
    if (index < 0 || index > 3)
        return;
    // The comparison in WriteInt is with the stored number, not with its truth value. A stored 5
    // reads as set, but setting the flag again still rewrites it to 1.
    WriteInt(kColFirstFlag + index, on ? 1 : 0, true);
}

Guid AssetRef::Identifier() const {
    if (!IsValid())
        return {};
    SqlStatement& query = m_catalog->Database().Cached("SELECT ID FROM Asset WHERE rowid = ?1");
    query.Bind(1, m_row);
    // Stays all zero when the row is gone, the same answer an invalid reference gives.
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

ContentFingerprint AssetRef::Fingerprint() const {
    if (!IsValid())
        return {};
    SqlStatement& query =
        m_catalog->Database().Cached("SELECT Fingerprint FROM Asset WHERE rowid = ?1");
    query.Bind(1, m_row);
    ContentFingerprint fingerprint;
    if (query.Step())
        fingerprint = ContentFingerprint::FromBlob(query.ColumnBlob(0));
    query.Reset();
    return fingerprint;
}

std::uint64_t AssetRef::FileInode() const {
    if (!IsValid())
        return 0;
    SqlStatement& query =
        m_catalog->Database().Cached("SELECT FileInode FROM Asset WHERE rowid = ?1");
    query.Bind(1, m_row);
    std::uint64_t inode = 0;
    if (query.Step())
        inode = static_cast<std::uint64_t>(query.ColumnInt64(0));
    query.Reset();
    return inode;
}

// Fingerprint and inode go into one UPDATE, so the row never pairs the fingerprint of one file
// with the inode of another.
void AssetRef::SetFileIdentity(const ContentFingerprint& fingerprint, std::uint64_t inode) {
    if (!IsValid())
        return;
    CatalogChange change(*m_catalog);
    SqlStatement& update = m_catalog->Database().Cached(
        "UPDATE Asset SET Fingerprint = ?1, FileInode = ?2 WHERE rowid = ?3");
    // With no fingerprint taken, an empty span is bound in place of the fingerprint's own bytes.
    if (fingerprint.Empty())
        update.BindBlob(1, std::span<const std::uint8_t>());
    else
        update.BindBlob(1, fingerprint.Blob());
    // SQLite integers are signed 64-bit, so the inode is stored by its bit pattern. A number of
    // 2^63 or more is negative in the table, and the cast in FileInode turns it back.
    update.Bind(2, static_cast<std::int64_t>(inode)).Bind(3, m_row).Run();
    change.Done();
}

bool AssetRef::IsClip() const {
    return IsValid() && IsClipPath(FileName());
}

ClipFields AssetRef::Clip() const {
    ClipFields fields;
    if (!IsValid())
        return fields;
    // The columns are fetched by position below, so this list and the numbers 0 to 4 must stay in
    // step.
    SqlStatement& query = m_catalog->Database().Cached(
        "SELECT ClipDuration, FrameWidth, FrameHeight, FileBytes, PairedClip FROM Asset "
        "WHERE rowid = ?1");
    query.Bind(1, m_row);
    if (query.Step()) {
        fields.durationMs = query.ColumnInt64(0);
        fields.frameWidth = query.ColumnInt(1);
        fields.frameHeight = query.ColumnInt(2);
        fields.fileBytes = query.ColumnInt64(3);
        fields.pairedClip = query.ColumnText(4);
    }
    query.Reset();
    return fields;
}

void AssetRef::SetClip(const ClipFields& fields) {
    if (!IsValid())
        return;
    CatalogChange change(*m_catalog);
    m_catalog->Database()
        .Cached("UPDATE Asset SET ClipDuration = ?1, FrameWidth = ?2, FrameHeight = ?3, "
                "FileBytes = ?4, PairedClip = ?5 WHERE rowid = ?6")
        .Bind(1, fields.durationMs)
        .Bind(2, fields.frameWidth)
        .Bind(3, fields.frameHeight)
        .Bind(4, fields.fileBytes)
        .Bind(5, fields.pairedClip)
        .Bind(6, m_row)
        .Run();
    m_catalog->NoteChange(CatalogEventKind::InformationChanged, AssetID());
    change.Done();
}

// The table keeps only the clip's name, so the still's current folder is put before it. After
// SetPath moves the still, the result therefore points into the new folder.
std::string AssetRef::PairedClipPath() const {
    if (!IsValid())
        return {};
    const std::string name = Clip().pairedClip;
    return name.empty() ? std::string() : FolderPath() + name;
}

namespace {

// Fetches the three columns in one query, so that they describe the same location. A row that is
// not found leaves type -1, which the path functions below answer with an empty string.
StoredAssetPath ReadStoredPath(PhotoCatalog& catalog, std::int64_t row) {
    SqlStatement& query = catalog.Database().Cached(
        "SELECT LocationType, Location, Filename FROM Asset WHERE rowid = ?1");
    query.Bind(1, row);
    StoredAssetPath stored;
    if (query.Step())
        stored = {query.ColumnInt(0), query.ColumnText(1), query.ColumnText(2)};
    query.Reset();
    return stored;
}

} // namespace

// The parts are joined as they stand, with no separator added, so the slashes must already be in
// the stored text. With drive "/media/stick", Location "/Photos/" and Filename "a.jpg", a type-2
// row gives "/media/stick/Photos/a.jpg".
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

// Only a whole-path row needs splitting, because its Location includes the file name. For the
// other two types Location is already the folder.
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

// Needs no program drive, since the mount point never affects the name.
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

// Replaces where the row says its file is. Only the row is changed here; the file itself is not
// touched.
void AssetRef::SetPath(const std::string& path, bool onRemovableMedium) {
    if (!IsValid())
        return;
    const SplitAssetPath split = SplitPhotoPath(path);
    std::int32_t locationType = kLocationFolder;
    const std::string location = m_catalog->StoredLocation(split, onRemovableMedium, locationType);
    // LocationType decides how Location and Filename are read, so all three are written by one
    // UPDATE. Written one by one, a read in between could join a new folder to an old name.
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

} // namespace kestrova
