// kestrova-cli catalog: opens the user's catalog the way the program starts (creating it,
// moving an old one out of the pictures folder, upgrading it) and prints its vital values
// and the size of each view, one "name<TAB>value" line each.

#include "catalog/photo_catalog.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"

#include <iostream>

namespace kestrova::cli {
int RunCatalog(CliArgs& args) {
    args.ExactPositionals(0);
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    std::cout << "path\t" << catalog.Path() << "\n"
              << "DBVersion\t" << catalog.DBVersion() << "\n"
              << "DBGUID\t" << catalog.CatalogGuidText() << "\n"
              << "NextAssetID\t" << catalog.StoredNextAssetID() << "\n"
              << "CurrentRollID\t" << catalog.CurrentRollID() << "\n"
              << "CurrentPhotoFolder\t" << catalog.CurrentPhotoFolder() << "\n";
    for (std::string_view view : kCatalogViewNames)
        std::cout << view << "\t" << catalog.CountRows(view) << "\n";
    return kExitOk;
}

} // namespace kestrova::cli
