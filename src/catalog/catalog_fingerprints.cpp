// PhotoCatalog: rows by content fingerprint, the groups of identical photos, and the rows of
// a folder tree (for a folder that was moved or went away).

#include "catalog/photo_catalog.h"

#include <algorithm>

namespace kestrova {

namespace {

// The first string after every string that begins with `prefix`: the end of a range scan
// over the binary path index. `prefix` ends in "/", whose successor is "0".
std::string PrefixEnd(std::string prefix) {
    // A trailing 0xFF byte has no successor, so it is dropped and the byte before it is raised
    // instead. "/a/b/" gives "/a/b0": "/a/b/c/" sorts below that end, while "/a/bc/" sorts above
    // it and stays out.
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (!prefix.empty())
        prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

} // namespace

std::vector<PhotoCatalog::IdentifiedAsset>
PhotoCatalog::FindAssetsByFingerprint(const ContentFingerprint& fingerprint) {
    std::vector<IdentifiedAsset> found;
    // Rows without a fingerprint hold an empty one; they are not copies of each other, so an empty
    // key finds nothing.
    if (fingerprint.Empty())
        return found;
    // The index's own condition lets SQLite use the partial index.
    SqlStatement& query = m_db->Cached(
        "SELECT rowid, AssetID, Missing, Tossed, LocationType, Location, Filename, FileInode "
        "FROM Asset WHERE Fingerprint = ?1 AND length(Fingerprint) > 0 ORDER BY AssetID");
    query.BindBlob(1, fingerprint.Blob());
    // Missing and tossed rows are returned too, with their state: the caller decides which of them
    // count.
    while (query.Step()) {
        const StoredAssetPath stored{query.ColumnInt(4), query.ColumnText(5), query.ColumnText(6)};
        found.push_back({AssetRef(this, query.ColumnInt64(0)), query.ColumnInt(1),
                         query.ColumnInt(2), query.ColumnInt(3) != 0, stored.FullPath(*this),
                         static_cast<std::uint64_t>(query.ColumnInt64(7))});
    }
    query.Reset();
    return found;
}

std::vector<std::vector<std::int32_t>> PhotoCatalog::DuplicateGroups() {
    std::vector<std::vector<std::int32_t>> groups;
    // The inner query picks fingerprints shared by at least two present, untossed rows. The outer
    // one repeats the conditions, or a missing copy would slip into a group.
    const auto statement = m_db->Prepare(
        "SELECT Fingerprint, AssetID FROM Asset WHERE length(Fingerprint) > 0 AND Missing = 0 "
        "AND Tossed = 0 AND Fingerprint IN (SELECT Fingerprint FROM Asset WHERE "
        "length(Fingerprint) > 0 AND Missing = 0 AND Tossed = 0 GROUP BY Fingerprint "
        "HAVING count(*) > 1) ORDER BY Fingerprint, AssetID");
    SqlStatement& query = *statement;
    std::vector<std::uint8_t> last;
    while (query.Step()) {
        const std::span<const std::uint8_t> fingerprint = query.ColumnBlobView(0);
        // Equal fingerprints arrive next to each other, so a change of value starts a new group.
        // The bytes are copied into `last` because the column view does not outlive the next
        // Step().
        if (groups.empty() ||
            !std::equal(fingerprint.begin(), fingerprint.end(), last.begin(), last.end())) {
            groups.emplace_back();
            last.assign(fingerprint.begin(), fingerprint.end());
        }
        groups.back().push_back(query.ColumnInt(1));
    }
    // Each group is already ascending, so its front is its smallest AssetID: {5,9} and {2,7} come
    // out as {2,7}, {5,9}.
    std::sort(groups.begin(), groups.end(),
              [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// Counts rows, not distinct values; missing and tossed ones are included.
std::int64_t PhotoCatalog::CountFingerprints() {
    const auto query = m_db->Prepare("SELECT count(*) FROM Asset WHERE length(Fingerprint) > 0");
    query->Step();
    return query->ColumnInt64(0);
}

std::vector<std::int32_t> PhotoCatalog::AssetsWithoutFingerprint(std::int32_t limit) {
    std::vector<std::int32_t> ids;
    // Lowest AssetIDs first. A row keeps coming back in later calls until it has a fingerprint, is
    // marked missing or is tossed.
    const auto query = m_db->Prepare("SELECT AssetID FROM Asset WHERE length(Fingerprint) = 0 AND "
                                     "Missing = 0 AND Tossed = 0 ORDER BY AssetID LIMIT ?1");
    query->Bind(1, limit);
    while (query->Step())
        ids.push_back(query->ColumnInt(0));
    return ids;
}

std::vector<PhotoCatalog::IdentifiedAsset> PhotoCatalog::AssetsUnder(const std::string& folder) {
    std::vector<IdentifiedAsset> found;
    // Without the closing slash, "/a/b" would also take in the neighbour "/a/bc/".
    if (folder.empty() || folder.back() != '/')
        return found;
    SqlStatement& query = m_db->Cached(
        "SELECT rowid, AssetID, Missing, Tossed, LocationType, Location, Filename, FileInode "
        "FROM Asset WHERE Location >= {exact:?1} AND Location < {exact:?2} "
        "AND LocationType = ?3");
    // The same folder can be stored in up to three forms, told apart by LocationType; each form
    // needs its own range scan with its own prefix.
    auto read = [&](const std::string& prefix, std::int32_t type) {
        query.Bind(1, prefix).Bind(2, PrefixEnd(prefix)).Bind(3, type);
        while (query.Step()) {
            const StoredAssetPath stored{query.ColumnInt(4), query.ColumnText(5),
                                         query.ColumnText(6)};
            found.push_back({AssetRef(this, query.ColumnInt64(0)), query.ColumnInt(1),
                             query.ColumnInt(2), query.ColumnInt(3) != 0, stored.FullPath(*this),
                             static_cast<std::uint64_t>(query.ColumnInt64(7))});
        }
        query.Reset();
    };
    read(folder, kLocationFolder);
    const std::string& drive = ProgramDrive();
    // With the drive "/media/x", "/media/x/pics/" is looked up as "/pics/". The slash test keeps
    // "/media/xy/" from passing as a folder on that drive, and the size test comes first so that
    // the index is valid.
    if (folder.size() > drive.size() && folder.compare(0, drive.size(), drive) == 0 &&
        folder[drive.size()] == '/')
        read(folder.substr(drive.size()), kLocationOnMedium);
    if (std::string location; LibraryPlaceOf(folder, &location) != nullptr)
        read(location, kLocationLibrary);
    // The scans append one after another; sorting by full path hides which form a row was stored
    // in.
    std::sort(found.begin(), found.end(),
              [](const IdentifiedAsset& a, const IdentifiedAsset& b) { return a.path < b.path; });
    return found;
}

std::int32_t PhotoCatalog::MoveFolderAssets(const std::string& oldFolder,
                                            const std::string& newFolder, bool onRemovableMedium) {
    // Both names need the closing slash, since the new path is made by plain joining.
    if (oldFolder.empty() || oldFolder.back() != '/' || newFolder.empty() ||
        newFolder.back() != '/' || oldFolder == newFolder)
        return 0;
    // The rows are collected before the first write, so no scan runs over the index while
    // SetPath() changes it.
    const std::vector<IdentifiedAsset> rows = AssetsUnder(oldFolder);
    if (rows.empty())
        return 0;
    CatalogChange change(*this);
    for (const IdentifiedAsset& row : rows) {
        // The rows were chosen by their stored location; the prefix is cut only from a full path
        // that really begins with it.
        if (row.path.compare(0, oldFolder.size(), oldFolder) != 0)
            continue;
        // From "/p/old/" to "/p/new/", "/p/old/a/x.jpg" becomes "/p/new/a/x.jpg": subfolders keep
        // their place.
        AssetRef(row.photo).SetPath(newFolder + row.path.substr(oldFolder.size()),
                                    onRemovableMedium);
    }
    change.Done();
    return static_cast<std::int32_t>(rows.size());
}

} // namespace kestrova
