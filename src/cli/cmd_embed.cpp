// kestrova-cli embed PHOTO... | embed --all [--yes]: writes each photo's information from
// the catalog into its file as an XMP packet (PHOTO is a path or an AssetID) ("PATH<TAB>written"
// per photo). --all runs the one-time embedding pass over every available photo and records it as
// done ("Sync"), printing "photos" and "written" lines.

#include "app/preference_store.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "cli/photo_argument.h"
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
        for (const std::string& failure : result.failures)
            std::cerr << "kestrova-cli embed: " << failure << "\n";
        if (!result.failures.empty()) {
            // Left unrecorded, so the pass is offered again once the cause is mended.
            std::cerr << "kestrova-cli embed: the information of " << result.failures.size()
                      << (result.failures.size() == 1 ? " photo" : " photos")
                      << " could not be written\n";
            return kExitFailure;
        }
        if (!result.completed) {
            std::cerr << "kestrova-cli embed: the embedding pass did not complete; it will be "
                         "offered again\n";
            return kExitFailure;
        }
        Preferences().WriteIntValue("Sync", 1);
        return kExitOk;
    }
    // What a damaged catalog holds is not written into photo files.
    opened.catalog.CheckIntegrity();
    int status = kExitOk;
    for (const std::string& typed : photos) {
        AssetRef photo;
        try {
            photo = FindPhotoArgument(opened.catalog, typed);
        } catch (const std::runtime_error&) {
            // Reported below in this command's own words.
        }
        const bool number = typed.find_first_not_of("0123456789") == std::string::npos;
        const std::string path = photo.IsValid() ? photo.FullPath()
                                 : number        ? typed
                                                 : AbsolutePath(typed);
        if (!photo.IsValid()) {
            std::cerr << "kestrova-cli embed: " << path << ": not in the catalog (import it)\n";
            status = kExitFailure;
        } else if (std::string failure; !WriteInformation(opened.catalog, photo, &failure)) {
            std::cerr << "kestrova-cli embed: the information was not written: " << failure << "\n";
            status = kExitFailure;
        } else {
            std::cout << TabField(path) << "\twritten\n";
        }
    }
    return status;
}

} // namespace kestrova::cli
