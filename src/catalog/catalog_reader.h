#pragma once
// CatalogReader: reads photo rows of "tarnwell.db" on a thread other than the catalog's
// own (the filmstrip's loader, the print preview and the print job), through a read-only
// connection that belongs to that thread alone (read_connection.h). It sees what the
// catalog has committed. Every call blocks on the file.
//
// Made on the catalog's thread (it takes the catalog's place and its roots, the program
// drive and the library folders, from the catalog), then used by one other thread.

#include "catalog/asset_ref.h"
#include "catalog/read_connection.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova {

class PhotoCatalog;

// One Asset row as a reader sees it.
struct PhotoRow {
    std::int32_t assetId = 0;
    std::int32_t rollId = 0;
    std::int32_t cachedRating = 0;
    std::int32_t cachedDate = 0;
    std::int32_t missing = 0;
    std::array<bool, 4> flags{}; // by AssetFlag
    StoredAssetPath stored;
    std::string fullPath; // stored.FullPath() under the catalog's roots
};

class CatalogReader {
public:
    explicit CatalogReader(PhotoCatalog& catalog);

    // The row whose AssetID is `assetId`; nothing when there is none. Throws
    // std::runtime_error or std::domain_error naming the file when it cannot be read, and
    // std::logic_error when used from a second thread.
    std::optional<PhotoRow> Photo(std::int32_t assetId);

private:
    ReadConnection m_connection;
    PathRoots m_roots;
};

} // namespace kestrova
