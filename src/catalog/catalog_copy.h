#pragma once
// Copying a whole catalog to another place: a catalog file into a database on a server (to
// share one library), and back into a file (to leave the server). Every row of every
// table goes with its rowid and its values exactly as stored, the catalog's identity
// (DBGUID) included, so the thumbnails a machine has stay the catalog's.
//
// The target must hold no catalog yet: a file that does not exist, or a database without
// the catalog's tables. It gets the catalog's tables and indexes as the program makes
// them, then the rows; a file target is written under a temporary name and takes its name
// only once every row is in and checked. After the copy, every row of both sides is read
// again and compared value by value; a difference fails the copy (a server target is
// emptied again, a file target never appears).
//
// Blocks on both catalogs; throws std::runtime_error or std::domain_error naming the
// catalog, the table and the row that failed.

#include "catalog/photo_catalog.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kestrova {

struct CatalogCopyReport {
    std::int64_t rows = 0;   // rows copied and checked, all tables
    std::int64_t tables = 0; // tables copied
    std::string target;      // where the copy is (a server's address without its password)
};

// Copies the open catalog `source` to `target` (a file path or a server address, with
// `password` when it needs one). `progress` (may be empty) hears the rows done so far and
// may stop the copy by returning false (then nothing is left at the target).
CatalogCopyReport CopyCatalog(PhotoCatalog& source, const std::string& target,
                              const std::string& password = {},
                              const std::function<bool(std::int64_t)>& progress = {});

// Copies the thumbnail file `from` to `to` when there is one and `to` is not there yet, so
// that the machine keeps its thumbnails for the copied catalog (same identity). A failure
// is logged: the thumbnails can be made again. True when the file was copied.
bool CopyThumbnailsAlong(const std::string& from, const std::string& to) noexcept;

} // namespace kestrova
