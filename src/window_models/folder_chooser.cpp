/*
 * Turns a choice of folder into an import and the matching changes on screen. ChooseFolder and
 * ChooseFolderEntry settle the target and a few flags, asking the user where needed; Run then
 * checks the folder, imports it and updates the view, the folder list and the catalog's current
 * folder. An empty path means all folders throughout, so cancelled or empty answers have to be
 * caught before Run. Showing duplicates is the one command that imports nothing and goes straight
 * to the view.
 */
#include "window_models/folder_chooser.h"

#include "discovery/photo_fingerprints.h"

#include "app/brand_text.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "discovery/import_coordinator.h"
#include "discovery/photo_folders.h"
#include "imaging/photo_files.h"
#include "output/copy_options.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrova {
namespace {

enum : int {
    kSearchAgainText = 270,
    kAllFoldersText = 271,
    kMyPicturesText = 272,
    kListedFolderText = 275,
    kActiveDiskText = 120,
    kMoreFoldersText = 5147,
    kDuplicatesText = 23102,
    kAlreadyElsewhereText = 23121,
    kAddFolderText = 5076,
    kRemoveFolderText = 5149,
    kWholeDiskQuestion = 5110,
    kNoFoldersMessage = 5155,
    kShowFolderTitle = 5154,
    kShowButton = 5156,
    kRemoveFolderTitle = 5151,
    kRemoveButton = 5153,
};

// A command's label is the text up to its first line break.
std::string Label(int number) {
    const std::string text = LoadBrandText(number);
    // Without a line break, find gives npos and substr returns the whole text.
    return text.substr(0, text.find('\n'));
}

// The photo a request's text names: a path that is not a folder and is either a file or
// carries a photo's extension (a photo that is gone still shows its folder). Empty when
// the text names a folder, or something that may be one.
std::string NamedPhoto(const std::string& text) {
    const std::string path = WithoutTrailingSlash(text);
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder. If the path is gone, its name
    // decides: a missing "/pics/a.jpg" is still a photo, while a missing "/pics/old" gives an
    // empty result and is later handled as a folder.
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::string() : path;
    return IsCataloguedPath(path) ? path : std::string();
}

// "/pics/a.jpg" gives "/pics", "/a.jpg" gives "/" and "a.jpg" gives ".". The result is never empty
// for a file directly under the root, which matters because "" would select all folders.
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

FolderChooser::FolderChooser(ImportCoordinator& coordinator, PhotoCatalog& catalog,
                             MessageDialog& messages, FolderBrowser& browser, FolderPicker& picker,
                             FolderChoiceView& view)
    : m_coordinator(coordinator), m_catalog(catalog), m_messages(messages), m_browser(browser),
      m_picker(picker), m_view(view) {}

std::vector<FolderChoiceItem> FolderChooser::Items() {
    std::vector<FolderChoiceItem> items;
    items.push_back({LoadBrandText(kSearchAgainText), kSearchAgain, {}});
    // In this mode the choice ends after two entries: search again and the program's own drive.
    if (m_coordinator.RemovableMediaMode()) {
        items.push_back(
            {LoadBrandText(kActiveDiskText), kFolderEntry, m_coordinator.ProgramDriveRoot()});
        return items;
    }
    items.push_back({LoadBrandText(kAllFoldersText), kFolderEntry, ""});
    items.push_back({LoadBrandText(kMyPicturesText), kFolderEntry, MyPicturesFolder()});
    StringList& list = m_coordinator.FolderList();
    for (std::int32_t i = 0, count = list.Count(); i < count; ++i) {
        const std::string folder = list.Item(i);
        items.push_back(
            {FillMessage(LoadBrandText(kListedFolderText), {folder}), kFolderEntry, folder});
    }
    // The remaining entries are commands. They carry no folder, and their labels are cut at the
    // first line break.
    items.push_back({Label(kDuplicatesText), kShowDuplicates, {}});
    items.push_back({Label(kMoreFoldersText), kMoreFolders, {}});
    items.push_back({Label(kAddFolderText), kAddFolder, {}});
    items.push_back({Label(kRemoveFolderText), kRemoveFolder, {}});
    return items;
}

// Asks only for the root of a drive that is not removable; other folders pass without a question.
// False means the user declined, and callers then stop before anything is imported or selected.
bool FolderChooser::ConfirmWholeDisk(const std::string& folder) {
    if (m_coordinator.IsRemovable(folder) || !m_coordinator.IsDriveRoot(folder))
        return true;
    return m_messages.Show(LoadBrandText(kWholeDiskQuestion), true);
}

std::string FolderChooser::WhyNotAFolder(const std::string& folder) const {
    // All folders, the pictures folder and the program's disk are the program's own
    // choices, searched as they are.
    if (folder.empty() || folder == MyPicturesFolder() ||
        (m_coordinator.RemovableMediaMode() && folder == m_coordinator.ProgramDriveRoot()))
        return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return LoadString(kNotAFolderText);
    return {};
}

void FolderChooser::ChooseFolder(int command, const std::string& currentFolder) {
    const std::string& u = currentFolder;
    switch (command) {
    case kShowDuplicates:
        FingerprintUnfingerprintedPhotos(m_catalog);
        m_view.ShowDuplicates();
        return;
    case kSearchAgain:
        // Forces a new search of the current folder but leaves the selected entry and the filter
        // alone. The progress display appears at once for all folders or a whole drive.
        Run(u, u, true, false, false, u.empty() || m_coordinator.IsDriveRoot(u));
        return;
    case kAddFolder: {
        const std::optional<std::string> chosen = m_browser.BrowseForFolder(Label(kAddFolderText));
        // An empty answer is treated like a cancel, since Run would take it as all folders.
        if (!chosen || chosen->empty())
            return;
        const std::string folder = WithoutTrailingSlash(*chosen);
        if (!ConfirmWholeDisk(folder))
            return;
        // Selecting the target also makes Run add it to the folder list, which happens only after
        // the import has returned.
        Run(u, folder, true, true, false, m_coordinator.IsDriveRoot(folder));
        return;
    }
    case kMoreFolders:
    case kRemoveFolder: {
        StringList& list = m_coordinator.FolderList();
        std::vector<std::string> folders;
        for (std::int32_t i = 0, count = list.Count(); i < count; ++i)
            folders.push_back(list.Item(i));
        if (folders.empty()) {
            m_messages.Show(LoadBrandText(kNoFoldersMessage), false);
            return;
        }
        if (command == kMoreFolders) {
            const auto picked = m_picker.PickFolder(folders, LoadBrandText(kShowFolderTitle),
                                                    LoadBrandText(kShowButton));
            if (!picked)
                return;
            // Picking the folder already shown selects nothing anew; the strip is then rebuilt
            // only if the import brought something in.
            Run(u, *picked, false, *picked != u, false, false);
            return;
        }
        const auto picked = m_picker.PickFolder(folders, LoadBrandText(kRemoveFolderTitle),
                                                LoadBrandText(kRemoveButton));
        if (!picked)
            return;
        // The photos are hidden and the entry is removed before Run, so the refresh that follows
        // already shows the strip without them.
        m_coordinator.HideFolderPhotos(*picked);
        list.Remove(*picked);
        // If the removed folder was on screen, the choice falls back to the pictures folder.
        // Otherwise the current folder stays, and a refresh is requested only for all folders,
        // where the hidden photos were in view too.
        if (*picked == u)
            Run(u, MyPicturesFolder(), false, true, false, false);
        else
            Run(u, u, false, false, u.empty(), false);
        return;
    }
    case kImportRequest: {
        const std::string text = m_view.CurrentFolderText();
        if (text.empty())
            return;
        const std::string photo = NamedPhoto(text);
        // A request for "/pics/a.jpg" imports "/pics" and keeps the photo's path for ShowPhoto; a
        // folder is taken as it stands.
        const std::string folder = photo.empty() ? text : ParentFolder(photo);
        if (!ConfirmWholeDisk(folder))
            return;
        Run(u, folder, true, true, false, m_coordinator.IsDriveRoot(folder));
        // Comes after Run, which sets the folder filter and refreshes the strip in which the photo
        // is to be shown.
        if (!photo.empty())
            m_view.ShowPhoto(photo);
        return;
    }
    default:
        return;
    }
}

void FolderChooser::ChooseFolderEntry(const std::string& folder) {
    // The user has already picked the entry, so Run is not asked to select it. The filter is set
    // here instead, and the refresh flag redraws the strip even when the import finds nothing new.
    m_view.SetFolderFilter(folder);
    Run(folder, folder, false, false, true, false);
}

// `force` goes on to the coordinator and `showAtOnce` to the progress display. `select` makes the
// target the chosen entry and the filter; `refresh` rebuilds the strip even without new photos.
void FolderChooser::Run(const std::string& /*currentFolder*/, const std::string& target, bool force,
                        bool select, bool refresh, bool showAtOnce) {
    // A folder that is gone (or was never there) is said, never listed, and its photos are
    // marked missing now rather than at the next start.
    if (const std::string why = WhyNotAFolder(target); !why.empty()) {
        const std::string text =
            FillMessage(LoadString(kFolderCannotBeSearchedText), {target, why});
        // Missing photos are marked first, so the rebuilt strip reflects them by the time the
        // message appears. The return leaves the folder list and the catalog's current folder as
        // they were.
        m_coordinator.RefreshMissing();
        m_view.RefreshFilmstrip(false);
        m_messages.Show(text, false);
        return;
    }
    // Both values are taken before the import to tell what this run did. With a total of 5 before
    // and 8 after, 3 photos are reported.
    const std::int32_t rollBefore = m_catalog.CurrentRollID();
    const std::int32_t elsewhereBefore = m_coordinator.Totals().alreadyElsewhere;
    ImportProgress* progress = m_view.BeginSearchProgress(showAtOnce);
    // The earlier progress is put back on both ways out, before the view ends its display, so the
    // coordinator does not keep pointing at a display that has ended.
    ImportProgress* previous = m_coordinator.Progress();
    m_coordinator.SetProgress(progress);
    bool imported = false;
    try {
        imported = target.empty() ? m_coordinator.ImportAll(force)
                                  : m_coordinator.ImportFolder(target, force);
    } catch (...) {
        m_coordinator.SetProgress(previous);
        m_view.EndSearchProgress();
        // Passed on after the cleanup; the selection, the folder list and the current folder have
        // not been touched yet.
        throw;
    }
    m_coordinator.SetProgress(previous);
    m_view.EndSearchProgress();

    if (select) {
        // The pictures folder and the program's drive have entries of their own, so they are
        // tested first; otherwise they would also be added to the folder list.
        if (target == MyPicturesFolder()) {
            m_view.SelectEntry(FolderChoiceView::Entry::MyPictures, target);
        } else if (m_coordinator.RemovableMediaMode() &&
                   target == m_coordinator.ProgramDriveRoot()) {
            m_view.SelectEntry(FolderChoiceView::Entry::ActiveDisk, target);
        } else {
            // Added before the view is told to select it, so the entry is in the list by then.
            m_coordinator.FolderList().Add(target);
            m_view.SelectEntry(FolderChoiceView::Entry::ListedFolder, target);
        }
        m_view.SetFolderFilter(target);
    }
    // A changed roll ID means the import made a new roll, and the strip then moves to it;
    // otherwise it is only rebuilt.
    if (select || imported || refresh)
        m_view.RefreshFilmstrip(m_catalog.CurrentRollID() != rollBefore);
    m_catalog.SetCurrentPhotoFolder(target);
    // New photos whose picture the library had under another path are recorded all the
    // same; the user hears how many, since they may be copies made by mistake.
    if (const std::int32_t elsewhere = m_coordinator.Totals().alreadyElsewhere - elsewhereBefore;
        elsewhere > 0)
        m_messages.Show(
            FillMessage(LoadBrandText(kAlreadyElsewhereText),
                        {std::to_string(elsewhere),
                         target.empty() ? LoadBrandText(kAllFoldersText).substr(2) : target}),
            false);
}

} // namespace kestrova
