// kestrova-cli import [--force] [--yes] [--workers N] [FOLDER...]: searches folders for new
// and changed photos and records them, as the program does at start and when a folder is
// chosen. Without folders it runs the start-up import (the folder shown last, or all
// folders). Prints "name<TAB>value" lines: files found, new photos, thumbnails made, roll,
// and how many new photos the library already had under another path.

#include "app/diagnostic_log.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/import_coordinator.h"
#include "platform/special_folders.h"

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova::cli {

int RunImport(CliArgs& args) {
    const bool force = args.TakeFlag("--force");
    const bool yes = args.TakeFlag("--yes");
    int workers = 0;
    if (const auto text = args.TakeOption("--workers")) {
        const auto [end, error] =
            std::from_chars(text->data(), text->data() + text->size(), workers);
        if (error != std::errc() || end != text->data() + text->size() || workers < 1)
            throw UsageError("--workers needs a number of at least 1");
    }
    std::vector<std::string> folders = args.Positionals();
    for (std::string& folder : folders) {
        folder = AbsolutePath(folder);
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw std::runtime_error(folder + ": no such folder");
    }

    OpenedCatalog opened;
    TerminalDialog dialog(yes);
    TerminalProgress progress(&dialog);
    ImportCoordinator coordinator(opened.catalog, opened.cache, dialog);
    coordinator.SetRemovableMediaMode(opened.removableMedia);
    coordinator.SetProgress(&progress);
    coordinator.SetThumbnailWorkers(workers);
    bool ok = true;
    if (folders.empty()) {
        coordinator.RefreshMissing();
        WriteLog("Starting import cycle...\n");
        coordinator.HideRemovableFolders();
        const std::string shown = coordinator.StartupImport();
        std::cout << "folder\t" << (shown.empty() ? "(all folders)" : shown) << "\n";
    } else {
        for (const std::string& folder : folders) {
            if (!coordinator.ImportFolder(folder, force) && !progress.IsCancelled()) {
                ok = false;
                std::cerr << "kestrova-cli import: " << folder
                          << ": nothing was imported: " << coordinator.LastFailure() << "\n";
            }
        }
    }
    progress.Finish();
    const ImportResult& result = coordinator.Totals();
    std::cout << "files found\t" << result.filesFound << "\n"
              << "new photos\t" << result.newPhotos << "\n"
              << "thumbnails made\t" << result.thumbnailsMade << "\n";
    std::cout << "roll\t" << opened.catalog.CurrentRollID() + 1 << "\n";
    // Copies of photos the library has under another path were recorded all the same.
    std::cout << "already in the library elsewhere\t" << result.alreadyElsewhere << "\n";
    // What could not be read is named, but does not fail the import: the rest was done.
    ReportUnreadable("import", result.unreadable);
    if (progress.IsCancelled()) {
        std::cerr << "kestrova-cli import: the search was stopped; the photos recorded so far "
                     "stay in the catalog\n";
        return kExitFailure;
    }
    return ok ? kExitOk : kExitFailure;
}

} // namespace kestrova::cli
