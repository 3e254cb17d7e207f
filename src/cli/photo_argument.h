#pragma once
// What the photo commands (list, info, set, flag) share: opening the user's catalog and
// finding the photo a PHOTO argument names.

#include "catalog/asset_ref.h"

#include <string>

namespace kestrova {
class PhotoCatalog;
}

namespace kestrova::cli {

// Opens the catalog the way the program starts (creating it when missing). A catalog the
// program cannot read throws with the file and the reason.
void OpenUserCatalog(PhotoCatalog& catalog);

// The photo named by `argument`: an AssetID (digits only) or a path, relative to the
// current folder or absolute. Throws std::runtime_error naming it when the catalog has no
// such photo.
AssetRef FindPhotoArgument(PhotoCatalog& catalog, const std::string& argument);

} // namespace kestrova::cli
