/*
 * Fetches one photo's row by its number over a separate connection and copies it into a PhotoRow
 * that no longer depends on the statement. Each call to Photo() goes through m_connection.Use(),
 * steps once and resets before it returns.
 */
#include "catalog/catalog_reader.h"

#include "catalog/photo_catalog.h"

namespace kestrova {

CatalogReader::CatalogReader(PhotoCatalog& catalog)
    : m_connection(catalog.Location(), SqliteDatabase::kDefaultBusyTimeoutMs,
                   catalog.ServerPassword()),
      m_programDrive(catalog.ProgramDrive()) {}

std::optional<PhotoRow> CatalogReader::Photo(std::int32_t assetId) {
    SqlStatement& select = m_connection.Use().Cached(
        "SELECT AssetID, RollID, CachedRating, CachedDate, Missing, Tossed, ToEmail, "
        "ToRemotePrint, ToCopy, LocationType, Location, Filename FROM Asset "
        "WHERE AssetID = ?1 LIMIT 1");
    select.Bind(1, assetId);
    std::optional<PhotoRow> found;
    if (select.Step()) {
        PhotoRow row;
        row.assetId = select.ColumnInt(0);
        row.rollId = select.ColumnInt(1);
        row.cachedRating = select.ColumnInt(2);
        row.cachedDate = select.ColumnInt(3);
        row.missing = select.ColumnInt(4);
        // Columns 5 to 8 are Tossed, ToEmail, ToRemotePrint and ToCopy, so flag 2 reads column 7,
        // ToRemotePrint. The order in the SELECT and these numbers must change together.
        for (int flag = 0; flag < 4; ++flag)
            row.flags[static_cast<std::size_t>(flag)] = select.ColumnInt(5 + flag) != 0;
        row.stored = {select.ColumnInt(9), select.ColumnText(10), select.ColumnText(11)};
        row.fullPath = row.stored.FullPath(m_programDrive);
        found = std::move(row);
    }
    // Reset at once: a statement left stepping would hold the file's shared lock and keep
    // the writer from committing.
    select.Reset();
    return found;
}

} // namespace kestrova
