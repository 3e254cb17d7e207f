/*
 * Turns one read-only test into the choice of home, and loads the text that explains it.
 */
#include "photo/information_home.h"

#include "app/string_table.h"
#include "platform/read_only_file.h"

namespace kestrova {

InformationHome InformationHomeOf(const std::string& path) {
    // Tested anew on each call; no answer is kept here, so a later one may differ.
    return IsReadOnlyFile(path) ? InformationHome::kCatalogOnly : InformationHome::kPhotoFile;
}

std::string CatalogOnlyReason() {
    return LoadString(kCatalogOnlyText);
}

} // namespace kestrova
