#pragma once
// How the photo commands find the photo a PHOTO argument names.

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

} // namespace kestrova::cli
