#pragma once
// ImportCoordinator: decides what to search and remembers what this run has searched. One
// per process; it owns the folder list ("FolderFilterHistory") and holds the progress
// display of the import in progress, if any.
//
// Main thread only. Every operation blocks on the file system and the catalog; bulk
// changes (Missing flags) are one catalog change each. Messages go through the
// MessageDialog given at creation (or the progress display's owner).

#include "catalog/string_list.h"
#include "discovery/import_scanner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrova {

class ImportProgress;
class MessageDialog;
class PhotoCatalog;
class ThumbnailCache;

// How many new photos a folder outside the folder list may bring in without asking (known
// photos whose thumbnail is made again do not count).
inline constexpr std::int32_t kLargeImportQuestionLimit = 3000;

// What one ImportFolder call found (when the caller asks).
struct ImportResult {
    std::int32_t filesFound = 0;
    std::int32_t pending = 0;
    std::int32_t newPhotos = 0;
    std::int32_t thumbnailsMade = 0;
    // New photos that were in the library already under another path (ImportScanner).
    std::int32_t alreadyElsewhere = 0;
    // Folders that could not be entered and photo files that could not be decoded.
    std::vector<UnreadableItem> unreadable;
};

class ImportCoordinator {
public:
    ImportCoordinator(PhotoCatalog& catalog, ThumbnailCache& cache, MessageDialog& messages);
    ~ImportCoordinator();

    void SetRemovableMediaMode(bool on) { m_removableMedia = on; }
    bool RemovableMediaMode() const { return m_removableMedia; }
    // The progress display of the import that runs now; nullptr when none.
    void SetProgress(ImportProgress* progress) { m_progress = progress; }
    ImportProgress* Progress() const { return m_progress; }
    // Threads that make thumbnails (0: the scanner's default).
    void SetThumbnailWorkers(int workers) { m_workers = workers; }

    // The folder list, loaded on first use.
    StringList& FolderList();
    // The root of the medium the program runs from (its mount point).
    std::string ProgramDriveRoot() const;

    // Missing = 1 for every photo (not hidden) whose file is gone, 0 for the others.
    void RefreshMissing();
    // Missing = 2 for every photo in `folder` or below it.
    void HideFolderPhotos(const std::string& folder);
    // Takes every listed folder on a removable medium off the list and hides its photos.
    void HideRemovableFolders();
    // The import at start-up; returns the folder the main window shows first ("" = all).
    std::string StartupImport();
    // Searches `folder` (not again in this run unless `force`). The first search of a run
    // also puts right, once per catalog, the thumbnails and masks of tagged photos made
    // before the orientation tag was honoured (upright_photos.h). False when it was searched
    // already, the user declined or cancelled, or a domain error ended the import.
    bool ImportFolder(const std::string& folder, bool force, ImportResult* result = nullptr);
    // Why the last ImportFolder returned false, in words: searched already in this run, the
    // user declined the large import, stopped it, or the error that ended it (which names
    // the file, a damaged thumbnails file say). Empty after one that imported.
    const std::string& LastFailure() const { return m_lastFailure; }
    static constexpr int kSearchedAlreadyText = 23319;
    static constexpr int kImportDeclinedText = 23320;
    static constexpr int kImportStoppedText = 23321;
    // Every listed folder, the pictures folder and, in removable-media mode, the program's
    // medium. True when any import returned true.
    bool ImportAll(bool force, ImportResult* total = nullptr);

    // What every ImportFolder call of this coordinator found, added up.
    const ImportResult& Totals() const { return m_totals; }

    bool WasSearched(const std::string& folder) const { return m_searched.count(folder) > 0; }

    // Replaces how folders are tested for being on removable media (tests).
    void SetRemovableTest(std::function<bool(const std::string&)> test) {
        m_isRemovable = std::move(test);
    }
    bool IsRemovable(const std::string& folder) const { return m_isRemovable(folder); }
    // Replaces how folders are tested for being the root of a disk (tests).
    void SetDriveRootTest(std::function<bool(const std::string&)> test) {
        m_isDriveRoot = std::move(test);
    }
    bool IsDriveRoot(const std::string& folder) const { return m_isDriveRoot(folder); }

private:
    MessageDialog& Messages();

    PhotoCatalog& m_catalog;
    ThumbnailCache& m_cache;
    MessageDialog& m_messages;
    bool m_removableMedia = false;
    ImportProgress* m_progress = nullptr;
    int m_workers = 0;
    std::unique_ptr<StringList> m_folderList;
    std::set<std::string> m_searched;
    // Whether this run has made sure that tagged photos have upright thumbnails and masks.
    bool m_uprightChecked = false;
    ImportResult m_totals;
    std::string m_lastFailure;
    std::function<bool(const std::string&)> m_isRemovable;
    std::function<bool(const std::string&)> m_isDriveRoot;
};

} // namespace kestrova
