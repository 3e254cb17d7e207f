// kestrova-cli duplicates: the groups of identical photos in the library (the same content
// fingerprint: the same picture, whatever information each file carries), one line per
// photo: group number (from 1), AssetID, fingerprint, path (tab-separated; the path written
// as `list` writes it). Photos that have no fingerprint yet (imported by an older version)
// are fingerprinted first; "fingerprinted N" on stderr says how many.

#include "catalog/photo_catalog.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/photo_fingerprints.h"

#include <iostream>

namespace kestrova::cli {

int RunDuplicates(CliArgs& args) {
    args.ExactPositionals(0);
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    InterruptRequest interrupt;
    if (const std::int32_t taken =
            FingerprintUnfingerprintedPhotos(catalog, [&] { return !interrupt.Requested(); });
        taken > 0)
        std::cerr << "fingerprinted " << taken << "\n";
    const std::vector<std::vector<std::int32_t>> groups = catalog.DuplicateGroups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::int32_t id : groups[g]) {
            const AssetRef photo = catalog.FindAssetByID(id);
            if (!photo.IsValid())
                continue;
            std::cout << g + 1 << '\t' << id << '\t' << photo.Fingerprint().Text() << '\t'
                      << TabField(photo.FullPath()) << '\n';
        }
    }
    return interrupt.Requested() ? kExitFailure : kExitOk;
}

} // namespace kestrova::cli
