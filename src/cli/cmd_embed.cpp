// kestrova-cli embed PHOTO... | embed --all [--yes]: writes each photo's information from
// the catalog into its file as an XMP packet ("PATH<TAB>written" per photo). --all runs the
// one-time embedding pass over every available photo and records it as done ("Sync"),
// printing "photos" and "written" lines.

#include "app/preference_store.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/embedding_pass.h"
#include "photo/embedded_information.h"

#include <iostream>
#include <stdexcept>

namespace kestrova::cli {

int RunEmbed(CliArgs& args) {
    const bool all = args.TakeFlag("--all");
    const bool yes = args.TakeFlag("--yes");
    const std::vector<std::string> photos = args.Positionals();
    if (all == !photos.empty())
        throw UsageError("give the photos, or --all");
    OpenedCatalog opened;
    if (all) {
        TerminalDialog dialog(yes);
        TerminalProgress progress(&dialog);
        const EmbeddingPassResult result = RunEmbeddingPass(opened.catalog, dialog, &progress);
        progress.Finish();
        std::cout << "photos\t" << result.photos << "\n"
                  << "written\t" << result.written << "\n";
        if (!result.completed) {
            std::cerr << "kestrova-cli embed: the embedding pass did not complete; it will be "
                         "offered again\n";
            return kExitFailure;
        }
        Preferences().WriteIntValue("Sync", 1);
        return kExitOk;
    }
    int status = kExitOk;
    for (const std::string& typed : photos) {
        const std::string path = AbsolutePath(typed);
        const AssetRef photo = opened.catalog.FindAssetByPath(path);
        if (!photo.IsValid()) {
            std::cerr << "kestrova-cli embed: " << path << ": not in the catalog (import it)\n";
            status = kExitFailure;
        } else if (!WriteInformation(opened.catalog, photo)) {
            std::cerr << "kestrova-cli embed: " << path
                      << ": the information was not written (the file is missing, read-only, "
                         "not a JPEG, or its information is too large)\n";
            status = kExitFailure;
        } else {
            std::cout << TabField(path) << "\twritten\n";
        }
    }
    return status;
}

} // namespace kestrova::cli
