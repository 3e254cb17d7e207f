#pragma once
// Renaming a photo when its title (the file name without extension) is edited. The file is
// moved within its folder — never out of it — together with the copy kept for "Revert to
// Original" (its path with ".orig" appended), and the catalog's location follows. Nothing
// is overwritten: a name already taken in the folder gets "-2", "-3", … added.
//
// Blocks on the photo's folder and the catalog file.

#include "catalog/asset_ref.h"

#include <string>
#include <string_view>

namespace kestrova {

// The title made fit for a file name: each \ / : * ? " < > | and control character
// becomes "_".
std::string CleanPhotoTitle(std::string_view title);

// Why `title` cannot become the photo's file name, or empty when it can: an empty title, a
// title of blanks, or one made only of separators and other characters a file name cannot
// hold, and the names "." and "..".
std::string PhotoTitleRefusal(std::string_view title);

// The file name that `title` gives a photo named `currentName` in `folder` (ending in
// "/"), the taken names of the folder made unique. Reads the folder; changes nothing.
std::string RenamedPhotoName(const std::string& folder, const std::string& currentName,
                             std::string_view title);

// Renames the photo's file to the title. Returns false when the name stays as it is.
// Throws std::domain_error with the reason for a refused title, and std::runtime_error
// naming the file and the reason when the move fails; then nothing has changed, on disk or
// in the catalog.
bool RenamePhoto(const AssetRef& photo, std::string_view title);

} // namespace kestrova
