/*
 * Keeps the sync state of photos as rows of InformationSync. Each writer opens a CatalogChange,
 * lets EnsureRow supply a blank row, updates its own columns and calls Done, so the insert and the
 * update belong to one change. An exception before Done leaves that change to be abandoned. The
 * readers add no row and treat a missing one like a blank one.
 */
#include "catalog/information_sync.h"

#include "catalog/photo_catalog.h"

namespace kestrova {
namespace {

// The row of a photo, made when missing.
void EnsureRow(PhotoCatalog& catalog, std::int32_t assetId) {
    SqlStatement& find =
        catalog.Database().Cached("SELECT rowid FROM InformationSync WHERE AssetID = ?1");
    find.Bind(1, assetId);
    const bool found = find.Step();
    // The cached statement outlives this call, so it must not stay open on its row while the
    // insert and the caller's update follow.
    find.Reset();
    if (!found)
        catalog.Database()
            .Cached("INSERT INTO InformationSync (AssetID, FileDigest, CatalogChanged, Conflict, "
                    "ConflictAt) VALUES (?1, '', 0, '', 0)")
            .Bind(1, assetId)
            .Run();
}

} // namespace

// FileDigest keeps its value, so a later re-scan can still compare the file with it. A `when` of 0
// would read back as in step.
void MarkInformationChanged(PhotoCatalog& catalog, std::int32_t assetId, std::int64_t when) {
    CatalogChange change(catalog);
    EnsureRow(catalog, assetId);
    // A new change of the user's ends the story of the last conflict.
    catalog.Database()
        .Cached("UPDATE InformationSync SET CatalogChanged = ?1, Conflict = '', ConflictAt = 0 "
                "WHERE AssetID = ?2")
        .Bind(1, when)
        .Bind(2, assetId)
        .Run();
    change.Done();
}

void MarkInformationInStep(PhotoCatalog& catalog, std::int32_t assetId,
                           const std::string& fileDigest, bool keepConflict) {
    CatalogChange change(catalog);
    EnsureRow(catalog, assetId);
    // Both texts number their parameters alike, so the same two binds serve either one.
    catalog.Database()
        .Cached(keepConflict ? "UPDATE InformationSync SET FileDigest = ?1, CatalogChanged = 0 "
                               "WHERE AssetID = ?2"
                             : "UPDATE InformationSync SET FileDigest = ?1, CatalogChanged = 0, "
                               "Conflict = '', ConflictAt = 0 WHERE AssetID = ?2")
        .Bind(1, fileDigest)
        .Bind(2, assetId)
        .Run();
    change.Done();
}

std::string FileInformationDigest(PhotoCatalog& catalog, std::int32_t assetId) {
    SqlStatement& query =
        catalog.Database().Cached("SELECT FileDigest FROM InformationSync WHERE AssetID = ?1");
    query.Bind(1, assetId);
    // The text is taken before Reset, which moves the statement off its row.
    std::string digest = query.Step() ? query.ColumnText(0) : std::string();
    query.Reset();
    return digest;
}

std::int64_t InformationChangedAt(PhotoCatalog& catalog, std::int32_t assetId) {
    SqlStatement& query =
        catalog.Database().Cached("SELECT CatalogChanged FROM InformationSync WHERE AssetID = ?1");
    query.Bind(1, assetId);
    const std::int64_t at = query.Step() ? query.ColumnInt64(0) : 0;
    query.Reset();
    return at;
}

// Leaves the digest and the change mark alone. An empty `text` amounts to no conflict, since
// InformationConflicts skips such rows.
void RecordInformationConflict(PhotoCatalog& catalog, std::int32_t assetId, const std::string& text,
                               std::int64_t at) {
    CatalogChange change(catalog);
    EnsureRow(catalog, assetId);
    catalog.Database()
        .Cached("UPDATE InformationSync SET Conflict = ?1, ConflictAt = ?2 WHERE AssetID = ?3")
        .Bind(1, text)
        .Bind(2, at)
        .Bind(3, assetId)
        .Run();
    change.Done();
}

std::vector<InformationConflict> InformationConflicts(PhotoCatalog& catalog) {
    std::vector<InformationConflict> conflicts;
    const auto query = catalog.Database().Prepare(
        "SELECT AssetID, Conflict, ConflictAt FROM InformationSync WHERE Conflict <> '' "
        "ORDER BY AssetID");
    while (query->Step())
        conflicts.push_back({query->ColumnInt(0), query->ColumnText(1), query->ColumnInt64(2)});
    return conflicts;
}

} // namespace kestrova
