// PhotoCatalog: photo rows added, found by path, folder or number, and removed.

#include "catalog/photo_catalog.h"

#include "catalog/shared_strings.h"
#include "catalog/stamp_list.h"
#include "platform/mounts.h"
#include "platform/special_folders.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

// Worked out on the first call and kept. The flag is separate from the text because an empty drive
// is a real answer: a program on the root mount gives "/", which the loop strips to "". Every
// absolute folder then counts as lying on the drive, and cutting off zero characters leaves it
// whole.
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

// Strips trailing slashes as ProgramDrive() does, because the prefix tests expect the '/' right
// after the drive: "/media/stick/" is kept as "/media/stick". Setting the flag stops a later
// ProgramDrive() from replacing this value.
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
        // The '/' test keeps a sibling mount out. With the drive "/media/stick", the folder
        // "/media/stick/photos" is stored as "/photos", while "/media/stick2/photos" has '2' at
        // that place and is stored whole. A folder equal to the drive itself is also stored whole.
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

// Does not look for a row that already has this path, so a caller that wants one row per file
// looks it up first. The change is opened before the number is taken, so that number, roll and row
// belong together.
AssetRef PhotoCatalog::AddAsset(const std::string& path, bool onRemovableMedium) {
    CatalogChange change(*this);
    const std::int32_t assetId = NextAssetID();
    // The roll as the file has it now, inside the write lock.
    std::int32_t rollId = m_singletons.currentRollID + 1;
    {
        SqlStatement& roll = m_db->Cached("SELECT CurrentRollID FROM Singletons WHERE rowid = ?1");
        roll.Bind(1, m_singletonsRow);
        // With CurrentRollID 7 the photo goes into roll 8. The counter is not moved here, so
        // photos added before it moves share that roll. If the row is not found, the cached number
        // plus one stands.
        if (roll.Step())
            rollId = roll.ColumnInt(0) + 1;
        roll.Reset();
    }
    const Guid id = NewGuid();
    const SplitAssetPath split = SplitPhotoPath(path);
    std::int32_t locationType = kLocationFolder;
    const std::string location = StoredLocation(split, onRemovableMedium, locationType);
    SqlStatement& insert =
        m_db->Cached("INSERT INTO Asset (AssetID, LocationType, Location, Filename, RollID, ID, "
                     "CachedRating, CachedDate, Missing, Tossed, ToEmail, ToRemotePrint, ToCopy) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, 0, 0, 0, 0, 0)");
    insert.Bind(1, assetId)
        .Bind(2, locationType)
        .Bind(3, location)
        .Bind(4, split.name)
        .Bind(5, rollId)
        .BindBlob(6, id);
    insert.Run();
    // Read straight after the insert, since another insert on this connection would replace the
    // value.
    const std::int64_t row = m_db->LastInsertRowId();
    NoteChange(CatalogEventKind::PhotosAdded, assetId);
    change.Done();
    // The new row is the one with the new number; AssetIDs are handed out once.
    return AssetRef(this, row);
}

AssetRef PhotoCatalog::FindAssetByPath(const std::string& path) {
    // Only the row number: the path index answers on its own.
    return SearchPath(path, "SELECT rowid FROM Asset WHERE Location = {exact:?1} AND "
                            "Filename = {exact:?2} AND LocationType = ?3 LIMIT 1")
        .photo;
}

PhotoCatalog::FoundAsset PhotoCatalog::LookUpAsset(const std::string& path) {
    return SearchPath(path,
                      "SELECT rowid, AssetID, Missing FROM Asset WHERE Location = {exact:?1} AND "
                      "Filename = {exact:?2} AND LocationType = ?3 LIMIT 1");
}

// Looks for the full folder first and for the part below the program drive second, so a row stored
// with its full folder wins. Rows of type kLocationWholePath are found by neither pass. The sql
// must take folder, name and type as ?1 to ?3 and select either the rowid alone or rowid, AssetID
// and Missing, in that order.
PhotoCatalog::FoundAsset PhotoCatalog::SearchPath(const std::string& path, const char* sql) {
    const SplitAssetPath split = SplitPhotoPath(path);
    SqlStatement& query = m_db->Cached(sql);
    auto found = [&]() -> std::optional<FoundAsset> {
        std::optional<FoundAsset> result;
        const bool row = query.Step();
        // Columns are known once the statement has run.
        const bool withValues = query.ColumnCount() == 3;
        if (row)
            result = FoundAsset{AssetRef(this, query.ColumnInt64(0)),
                                withValues ? query.ColumnInt(1) : 0,
                                withValues ? query.ColumnInt(2) : 0};
        // Reset only after the values are read, and on a miss too: the second pass binds the same
        // statement again, which SQLite refuses while it is still stepping.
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

// Answers for a whole folder with at most two queries, where LookUpAsset would need one or two for
// each file. The result is a snapshot: rows added or removed later do not show in it. The folder
// must be spelled as it is stored, since Location is compared exactly.
PhotoCatalog::FolderAssets PhotoCatalog::LookUpFolder(const std::string& folder) {
    FolderAssets assets;
    SqlStatement& query =
        m_db->Cached("SELECT Filename, rowid, AssetID, Missing FROM Asset WHERE Location = "
                     "{exact:?1} AND LocationType = ?2");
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
        // std::unique keeps the first of each run of equal names, and the sort put the lowest
        // rowid there: of two "a.jpg" in rows 9 and 4, row 4 stays.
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

// Runs on a statement of its own, so a visit that uses the cached lookups does not disturb the
// walk. One PhotoFileRow is refilled for each photo; a visitor must copy whatever it wants to
// keep.
void PhotoCatalog::ForEachPhotoFile(const std::function<void(const PhotoFileRow&)>& visit) {
    const std::unique_ptr<SqlStatement> statement =
        m_db->Prepare("SELECT rowid, LocationType, Location, Filename, Missing FROM Asset");
    SqlStatement& query = *statement;
    PhotoFileRow row;
    const std::string& drive = ProgramDrive();
    while (query.Step()) {
        const std::int32_t type = query.ColumnInt(1);
        row.photo = AssetRef(this, query.ColumnInt64(0));
        row.missing = query.ColumnInt(4);
        // Here Location holds the file name as well, so it is split and the Filename column is not
        // read.
        if (type == kLocationWholePath) {
            const SplitAssetPath split = SplitPhotoPath(query.ColumnText(2));
            row.folder = split.folder;
            row.name = split.name;
        } else if (type == kLocationFolder || type == kLocationOnMedium) {
            // Undoes StoredLocation: "/media/stick" and the stored "/photos" give
            // "/media/stick/photos" again.
            row.folder =
                type == kLocationOnMedium ? drive + query.ColumnText(2) : query.ColumnText(2);
            row.name = query.ColumnText(3);
        } else {
            continue; // no path to look at
        }
        visit(row);
    }
}

// The binary search relies on the byte order LookUpFolder sorted by. The full-folder list is asked
// first, the same precedence as in SearchPath.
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

// Turns an AssetID into the rowid that an AssetRef is made from. An unknown number gives an empty
// AssetRef, which callers test with IsValid().
AssetRef PhotoCatalog::FindAssetByID(std::int32_t assetId) {
    SqlStatement& query = m_db->Cached("SELECT rowid FROM Asset WHERE AssetID = ?1 LIMIT 1");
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
        // IndexInt is a text key only for stamp types of the shared-text format, hence the join
        // with StampStruct. Two stamps on the same text list its key twice, and it is given back
        // twice.
        SqlStatement& keys = m_db->Cached(
            "SELECT String.Key FROM Stamp "
            "JOIN StampStruct ON StampStruct.StampType = Stamp.StampType "
            "JOIN String ON String.Key = Stamp.IndexInt AND String.Category = Stamp.StampType "
            "WHERE Stamp.AssetID = ?1 AND StampStruct.StampFormat = ?2");
        keys.Bind(1, assetId).Bind(2, static_cast<std::int32_t>(kFormatSharedText));
        while (keys.Step())
            sharedKeys.push_back(keys.ColumnInt(0));
        keys.Reset();
    }
    // Released only after the query is reset, so that String is not changed while it is being
    // read. The keys are reached through the Stamp rows, so those must be deleted after the keys
    // are collected.
    SharedStrings strings(*this);
    for (const std::int32_t key : sharedKeys)
        strings.ReleaseString(key);
    m_db->Cached("DELETE FROM Stamp WHERE AssetID = ?1").Bind(1, assetId).Run();
    m_db->Cached("DELETE FROM Asset WHERE rowid = ?1").Bind(1, asset.Row()).Run();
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
        // Rowid order makes the oldest row the one that stays: if numbers 5 and 8 name the same
        // path in that order, 8 is marked.
        const auto rows =
            m_db->Prepare("SELECT AssetID, Location, Filename FROM Asset ORDER BY rowid");
        while (rows->Step()) {
            const std::int32_t assetId = rows->ColumnInt(0);
            if (marked.contains(assetId))
                continue;
            const auto [it, added] =
                firstOfPath.emplace(rows->ColumnText(1) + rows->ColumnText(2), assetId);
            // A second row with the same number as the first is left alone, because the delete
            // below goes by AssetID and could take the row meant to stay.
            if (!added && it->second != assetId)
                marked.insert(assetId);
        }
    }
    // The deletes start once the reading statement is gone, so the table does not change under the
    // walk.
    CatalogChange change(*this);
    for (std::int32_t assetId : marked) {
        m_db->Cached("DELETE FROM Asset WHERE rowid = "
                     "(SELECT rowid FROM Asset WHERE AssetID = ?1 LIMIT 1)")
            .Bind(1, assetId)
            .Run();
        NoteChange(CatalogEventKind::PhotosRemoved, assetId);
    }
    change.Done();
}

// A table name cannot be a bound parameter and has to go into the SQL text, so only the names in
// kCatalogViewNames, spelled exactly, are accepted.
std::int64_t PhotoCatalog::CountRows(std::string_view view) {
    bool known = false;
    for (std::string_view name : kCatalogViewNames)
        known = known || name == view;
    if (!known)
        throw std::invalid_argument("no catalog view named " + std::string(view));
    const auto count = m_db->Prepare("SELECT count(*) FROM " + QuoteIdentifier(view));
    count->Step();
    return count->ColumnInt64(0);
}

} // namespace kestrova
