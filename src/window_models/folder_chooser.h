#pragma once
// FolderChooser: the logic of the "Show" folder choice of the filter bar — which folder is
// imported with which force, which folder filter the filmstrip gets, what the folder list
// and CurrentPhotoFolder remember. The windows it needs (the folder browser, the folder
// picker dialog, messages, the filmstrip and the search progress display) come in through
// the small interfaces below, so the desktop program only draws them and tests script them.
//
// Main thread only; blocks on the file system and the catalog while it imports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class ImportCoordinator;
class ImportProgress;
class MessageDialog;
class PhotoCatalog;

// "The folder %s cannot be searched: %s." (the folder, the reason)
inline constexpr int kFolderCannotBeSearchedText = 23325;

// The commands of the choice.
enum FolderCommand : int {
    kFolderEntry = 0, // a folder entry was picked (all folders, My Pictures, a listed one)
    kSearchAgain = 1,
    kAddFolder = 2,
    kMoreFolders = 3,
    kRemoveFolder = 4,
    // "/import:" or "/view:" from the command line or a second start. A request that
    // names a photo imports and chooses the photo's folder and shows the photo; the
    // photo's path never becomes a folder of the list.
    kImportRequest = 5,
    // "Duplicates": the photos whose picture another photo has too, side by side in the
    // strip (photos not fingerprinted yet are fingerprinted first).
    kShowDuplicates = 6,
};

// The system's folder browser.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // The folder the user chose, or none when cancelled. Blocks until the user answers.
    virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
};

// The dialog that lists the folder list for picking one (dialog 399).
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The folder picked from `folders`, or none when cancelled.
    virtual std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                                  const std::string& title,
                                                  const std::string& buttonText) = 0;
};

// What the choice changes on screen: the selected entry, the filmstrip's folder filter and
// set, and the search progress display of the import.
class FolderChoiceView {
public:
    enum class Entry { AllFolders, MyPictures, ActiveDisk, ListedFolder };
    virtual ~FolderChoiceView() = default;
    virtual void SelectEntry(Entry entry, const std::string& folder) = 0;
    // "" removes the filter.
    virtual void SetFolderFilter(const std::string& folder) = 0;
    // Rebuilds and redraws the filmstrip's set; with `showNewestRoll` it switches to the
    // roll order and shows the newest roll.
    virtual void RefreshFilmstrip(bool showNewestRoll) = 0;
    // A plain search progress display for the import about to run, shown at once when
    // asked, otherwise at the first report. Nullptr: no display.
    virtual ImportProgress* BeginSearchProgress(bool showAtOnce) = 0;
    virtual void EndSearchProgress() = 0;
    // The main window's current folder text (the text of an import or view request).
    virtual std::string CurrentFolderText() = 0;
    // A request named a photo: once its folder is imported and chosen, the filmstrip
    // moves to this photo.
    virtual void ShowPhoto(const std::string& path) = 0;
    // The strip shows the library's duplicates instead of a folder; the choice shows its
    // entry. Nothing by default.
    virtual void ShowDuplicates() {}
};

// One entry of the choice as the filter bar lists it. The first character of `text` is
// the entry's icon code (1 all folders, 2 My Pictures, 3 listed folder, 4 search again,
// 5 removable disk) for the entries that have one.
struct FolderChoiceItem {
    std::string text;
    int command = kFolderEntry; // kFolderEntry for entries that select `folder`
    std::string folder;
};

class FolderChooser {
public:
    FolderChooser(ImportCoordinator& coordinator, PhotoCatalog& catalog, MessageDialog& messages,
                  FolderBrowser& browser, FolderPicker& picker, FolderChoiceView& view);

    // The entries of the choice, in order.
    std::vector<FolderChoiceItem> Items();

    // Handles a command (kSearchAgain … kImportRequest). `currentFolder` is the folder of
    // the entry selected at the moment of the choice: "" for all folders.
    void ChooseFolder(int command, const std::string& currentFolder);
    // Handles the choice of a folder entry ("" = all folders).
    void ChooseFolderEntry(const std::string& folder);

private:
    void Run(const std::string& currentFolder, const std::string& target, bool force, bool select,
             bool refresh, bool showAtOnce);
    bool ConfirmWholeDisk(const std::string& folder);
    // Why `folder`, a folder to search, is none: the system's reason or "not a folder";
    // empty when it is one, or is the pictures folder, the program's disk or all folders.
    std::string WhyNotAFolder(const std::string& folder) const;

    ImportCoordinator& m_coordinator;
    PhotoCatalog& m_catalog;
    MessageDialog& m_messages;
    FolderBrowser& m_browser;
    FolderPicker& m_picker;
    FolderChoiceView& m_view;
};

} // namespace kestrova
