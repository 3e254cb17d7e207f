// kestrova-cli snapshots: the catalog's daily snapshots, one line each, oldest first:
// name, date taken (local time), size in bytes, tab-separated.
// kestrova-cli restore SNAPSHOT: puts a snapshot back. The catalog in use and its
// thumbnails are kept under new names (printed), never deleted; the thumbnails are made
// again for the restored catalog, whose photo numbers may since have gone to other photos.

#include "catalog/catalog_snapshots.h"
#include "catalog/photo_catalog.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/program_startup.h"
#include "platform/durable_file.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova::cli {

namespace {

constexpr int kThumbnailFileName = 105;

std::string LocalDateTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Where the catalog's snapshots are listed from: the file's folder, or for a catalog on a
// server the machine's folder of that library (the catalog is opened to learn which).
std::string SnapshotsOf() {
    if (PhotoCatalog::ChosenServer().empty())
        return ProgramCatalogPath();
    OpenedCatalog opened(false);
    return opened.catalog.Place().libraryFolder + "/" + LoadString(107);
}

} // namespace

int RunSnapshots(CliArgs& args) {
    args.ExactPositionals(0);
    for (const CatalogSnapshot& snapshot : ListSnapshots(SnapshotsOf()))
        std::cout << TabField(snapshot.name) << "\t" << LocalDateTime(snapshot.taken) << "\t"
                  << snapshot.bytes << "\n";
    return kExitOk;
}

int RunRestore(CliArgs& args) {
    const std::string name = args.ExactPositionals(1)[0];
    if (const std::string server = PhotoCatalog::ChosenServer(); !server.empty())
        throw std::runtime_error(DisplayLocation(server) +
                                 ": a server's catalog is put back by whoever keeps the server, "
                                 "with pg_restore from its snapshot (" +
                                 name + ")");
    const std::string catalogPath = ProgramCatalogPath();
    const RestoredCatalog restored = RestoreSnapshot(catalogPath, name);
    std::cout << "Restored " << restored.snapshot << " as " << catalogPath << "\n";
    if (!restored.keptAs.empty())
        std::cout << "The catalog that was in use is kept as " << restored.keptAs << "\n";
    const std::string thumbnails = FolderOfPath(catalogPath) + "/" + LoadString(kThumbnailFileName);
    struct stat info {};
    if (::stat(thumbnails.c_str(), &info) == 0) {
        std::string kept = thumbnails + ".before-restore";
        for (int n = 2; ::lstat(kept.c_str(), &info) == 0; ++n)
            kept = thumbnails + ".before-restore-" + std::to_string(n);
        RenameDurably(thumbnails, kept);
        std::cout << "Its thumbnails are kept as " << kept << " and will be made again\n";
    }
    return kExitOk;
}

} // namespace kestrova::cli
