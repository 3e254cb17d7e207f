// kestrova-cli catalog: opens the user's catalog the way the program starts (creating it,
// moving an old one out of the pictures folder, upgrading it) and prints its vital values
// and the size of each view, one "name<TAB>value" line each.

#include "app/string_table.h"
#include "catalog/catalog_copy.h"
#include "catalog/photo_catalog.h"
#include "catalog/postgres_database.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/password_prompt.h"

#include <filesystem>
#include <iostream>

namespace kestrova::cli {
namespace {

// catalog copy --to DIR|ADDRESS: the catalog in use copied whole to a new place, with this
// machine's thumbnails along.
int RunCatalogCopy(CliArgs& args) {
    const std::optional<std::string> to = args.TakeOption("--to");
    args.ExactPositionals(1);
    if (!to || to->empty())
        throw UsageError("copy needs --to DIR or --to postgresql://...");
    const bool toServer = IsServerLocation(*to);
    std::string password;
    if (toServer && !PostgresDatabase::AddressHasPassword(*to)) {
        // Asked only when the server wants one that ~/.pgpass does not give.
        try {
            PostgresDatabase(*to, SqlOpenMode::ReadOnly, SqliteDatabase::kDefaultBusyTimeoutMs);
        } catch (const ServerPasswordNeeded&) {
            if (!ReadPassword("Password for " + DisplayLocation(*to) + ": ", password))
                throw;
        }
    }
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    const std::string target = toServer ? *to : *to + "/" + LoadString(107);
    if (!toServer) {
        std::error_code ignored;
        std::filesystem::create_directories(*to, ignored);
    }
    const CatalogCopyReport report = CopyCatalog(catalog, target, password);
    const std::string thumbnails =
        toServer ? PhotoCatalog::ServerThumbnailPath(PhotoCatalog::CatalogFolder(),
                                                     catalog.CatalogGuid())
                 : *to + "/" + LoadString(105);
    const bool along = CopyThumbnailsAlong(catalog.ThumbnailCachePath(), thumbnails);
    std::cout << "copied\t" << report.rows << " rows of " << report.tables
              << " tables, every row checked\n"
              << "to\t" << report.target << "\n"
              << "thumbnails\t" << (along ? thumbnails : std::string("not copied")) << "\n";
    return kExitOk;
}

} // namespace

int RunCatalog(CliArgs& args) {
    const std::vector<std::string> positionals = [&] {
        CliArgs look = args;
        look.TakeOption("--to");
        return look.Positionals();
    }();
    if (!positionals.empty() && positionals[0] == "copy")
        return RunCatalogCopy(args);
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
