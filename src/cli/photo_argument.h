#pragma once
// How the photo commands find the photo a PHOTO argument names, and check a FILE argument.

#include "catalog/asset_ref.h"

#include <string>

namespace kestrova {
class PhotoCatalog;
}

namespace kestrova::cli {

// The photo named by `argument`: an AssetID (digits only) or a path, relative to the
// current folder or absolute. Throws std::runtime_error naming it when the catalog has no
// such photo.
AssetRef FindPhotoArgument(PhotoCatalog& catalog, const std::string& argument);

// Throws std::runtime_error "PATH: reason" unless `path` names a regular file that can be
// opened for reading; a named pipe, a folder, a dangling link or a link loop are named as
// such, never waited on (app/file_opening.h).
void RequireFileToRead(const std::string& path);

} // namespace kestrova::cli
