// kestrova-cli folders [add DIR | remove DIR | show DIR|all|pictures] [--yes]: the photo
// folder list and the "Show" folder choice, each as the filter bar's choice does it.
// folders library [NAME DIR]: the library folders of a shared catalog (library_folders.h):
// each name with this machine's place for it, tab-separated; with NAME and DIR, NAME is
// made a library folder (when new) with DIR as its place here, and the photos already
// catalogued below DIR are recorded relative to it ("library", "moved" lines).
// Without arguments prints the listed folders, one per line. The other forms import what
// the choice imports and print "name<TAB>value" lines: the folder now shown and what the
// import found.

#include "catalog/library_folders.h"
#include "catalog/string_list.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/import_coordinator.h"
#include "discovery/photo_folders.h"
#include "window_models/folder_chooser.h"

#include <iostream>
#include <stdexcept>
#include <sys/stat.h>

namespace kestrova::cli {
namespace {

// The folder typed on the command line plays the folder browser and the picker dialog.
class GivenFolder final : public FolderBrowser, public FolderPicker {
public:
    explicit GivenFolder(std::string folder) : m_folder(std::move(folder)) {}
    std::optional<std::string> BrowseForFolder(const std::string&) override { return m_folder; }
    // The picker's titles are ignored. The typed folder is returned only when it equals a list
    // entry character for character; otherwise the exception ends the choice, since there is no
    // one to ask for another.
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string&, const std::string&) override {
        for (const std::string& folder : folders) {
            if (folder == m_folder)
                return folder;
        }
        throw std::runtime_error(m_folder + ": not on the folder list");
    }

private:
    std::string m_folder;
};

class TerminalView final : public FolderChoiceView {
public:
    explicit TerminalView(TerminalProgress& progress) : m_progress(progress) {}
    void SelectEntry(Entry, const std::string&) override {}
    void SetFolderFilter(const std::string&) override {}
    void RefreshFilmstrip(bool) override {}
    ImportProgress* BeginSearchProgress(bool) override { return &m_progress; }
    void EndSearchProgress() override { m_progress.Finish(); }
    std::string CurrentFolderText() override { return {}; }
    void ShowPhoto(const std::string&) override {}

private:
    TerminalProgress& m_progress;
};

} // namespace

// folders library [NAME DIR]: the library folders, or one defined with this machine's
// place for it.
int RunLibraryFolders(const std::vector<std::string>& words) {
    if (words.size() != 1 && words.size() != 3)
        throw UsageError("folders library takes no arguments, or a NAME and a DIR");
    OpenedCatalog opened(false);
    PhotoCatalog& catalog = opened.catalog;
    if (words.size() == 3) {
        try {
            const int moved = DefineLibraryFolder(catalog, words[1], words[2]);
            std::cout << "library\t" << words[1] << "\t" << catalog.LibraryFolders().size()
                      << "\nmoved\t" << moved << "\n";
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
        return kExitOk;
    }
    for (const LibraryFolder& folder : catalog.LibraryFolders())
        std::cout << TabField(folder.name) << "\t"
                  << (folder.root.empty() ? std::string("(no place on this machine)")
                                          : TabField(folder.root))
                  << "\n";
    return kExitOk;
}

int RunFolders(CliArgs& args) {
    const bool yes = args.TakeFlag("--yes");
    const std::vector<std::string> words = args.Positionals();
    if (!words.empty() && words[0] == "library")
        return RunLibraryFolders(words);
    OpenedCatalog opened;
    TerminalDialog dialog(yes);
    ImportCoordinator coordinator(opened.catalog, opened.cache, dialog);
    coordinator.SetRemovableMediaMode(opened.removableMedia);
    if (words.empty()) {
        StringList& list = coordinator.FolderList();
        for (std::int32_t i = 0, count = list.Count(); i < count; ++i)
            std::cout << list.Item(i) << "\n";
        return kExitOk;
    }
    if (words.size() != 2)
        throw UsageError("expected add DIR, remove DIR or show DIR|all|pictures");
    const std::string& verb = words[0];
    std::string folder = words[1];
    if (verb == "show" && folder == "all")
        folder.clear();
    else if (verb == "show" && folder == "pictures")
        folder = MyPicturesFolder();
    else
        folder = AbsolutePath(folder);
    if (verb == "add") {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw std::runtime_error(folder + ": no such folder");
    }

    TerminalProgress progress(&dialog);
    GivenFolder given(folder);
    TerminalView view(progress);
    FolderChooser chooser(coordinator, opened.catalog, dialog, given, given, view);
    const std::string current = opened.catalog.CurrentPhotoFolder();
    const std::string before = current;
    if (verb == "add") {
        chooser.ChooseFolder(kAddFolder, current);
    } else if (verb == "remove") {
        if (!coordinator.FolderList().Contains(folder))
            throw std::runtime_error(folder + ": not on the folder list");
        chooser.ChooseFolder(kRemoveFolder, current);
    } else if (verb == "show") {
        if (!folder.empty() && folder != MyPicturesFolder() &&
            !coordinator.FolderList().Contains(folder))
            throw std::runtime_error(folder + ": not on the folder list (add it first)");
        chooser.ChooseFolderEntry(folder);
    } else {
        throw UsageError("unknown folders command \"" + verb + "\"");
    }
    const ImportResult& result = coordinator.Totals();
    const std::string shown = opened.catalog.CurrentPhotoFolder();
    std::cout << "folder\t" << (shown.empty() ? "(all folders)" : shown) << "\n"
              << "files found\t" << result.filesFound << "\n"
              << "new photos\t" << result.newPhotos << "\n"
              << "thumbnails made\t" << result.thumbnailsMade << "\n"
              << "roll\t" << opened.catalog.CurrentRollID() + 1 << "\n";
    ReportUnreadable("folders", result.unreadable);
    if (verb == "add" && shown == before && folder != before)
        return kExitFailure; // the whole-disk question was declined: nothing remembered
    return progress.IsCancelled() ? kExitFailure : kExitOk;
}

} // namespace kestrova::cli
