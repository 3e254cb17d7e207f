#pragma once
// "Copy Photos" of the Copy tab after its dialog: the run over the tab's photos with the
// transfer progress, the archive's removal of photos from the catalog, the installer copy
// and the end of the run (the folder opened in the file browser, or the error message).
// Main thread; blocks on the catalog and the files. A run cannot be cancelled.

#include "app/string_table.h"
#include "catalog/string_list.h"
#include "output/copy_job.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

class MessageDialog;
class PhotoCatalog;
class TransferProgress;

// The texts of the transfer progress window in copy mode (no stop button).
inline constexpr int kCopyProgressTitle = 21532;
inline constexpr int kCopyProgressMessage = 21533;
inline constexpr int kCopyProgressCount = 21534;
inline constexpr int kCopyProgressPhotoBar = 21535;
inline constexpr int kCopyProgressOverallBar = 21536;
inline constexpr int kCopyProgressPhotoOf = 21537;

// What the desktop program does around the run; every member may be left empty.
struct CopyRunHooks {
    // The end of a run without errors: show the folder (default: the file browser).
    std::function<void(const std::string& folder)> openFolder;
    // The installer copy (default: StartInstallerCopy); a failure joins the run's errors.
    CopyJob::InstallerStarter startInstaller;
    // Before an archived photo leaves the catalog (the filmstrip moves off it).
    std::function<void(std::int32_t assetId)> beforeArchive;
    // After each photo has left the tab (repaint the tab).
    std::function<void()> tabChanged;
    // After a run that archived photos (refresh the filmstrip).
    std::function<void()> photosArchived;
};

// Opens `folder` in the desktop's file browser (xdg-open).
void OpenFolderInFileBrowser(const std::string& folder);

struct CopyRunResult {
    std::string folder;                                      // where the copies went
    std::vector<std::pair<std::string, std::string>> copies; // (photo, copy), in order
    std::vector<CopyError> errors;
    int archived = 0;
    bool installerStarted = false;
};

// The catalog's list of archived photos whose files are still to be deleted
// ("PHOTO<TAB>COPY" each): filled in the same catalog change that lets a photo go, emptied
// once the file is gone, so a run killed in between is finished by the next one.
inline constexpr const char* kArchivedPhotoListName = "ArchivedPhotoFiles";
StringList ArchivedPhotoList(PhotoCatalog& catalog);

// Deletes the files the list names (when their copy exists and no catalog row has their
// path again) and empties the list. Returns how many files it deleted.
int FinishArchivedPhotos(PhotoCatalog& catalog);

// The Copy tab's photos (ToCopy set, file present), in the tab's order.
std::vector<std::int32_t> CopyTabPhotos(PhotoCatalog& catalog);

// Finishes what a stopped archive run left (FinishArchivedPhotos), then shows
// LoadString(kNoPhotosToCopyText) and returns false for an empty Copy tab.
bool CheckCopyTabHasPhotos(PhotoCatalog& catalog, MessageDialog& dialog);

// The run: prepares the job, announces the count, then copies the tab's photos in order.
// Each copied photo leaves the tab; with archive its file is gone and its row leaves the
// catalog. The first photo that fails stops the run: it and the photos after it stay in
// the tab. Then the installer copy (when asked for), and the end: CopyErrorsMessage (each
// failure's file and reason) through `dialog` after a failure, else `hooks.openFolder`.
// `progress` may be null.
CopyRunResult RunCopyPhotos(PhotoCatalog& catalog, const CopyOptions& options,
                            TransferProgress* progress, MessageDialog& dialog,
                            CopyRunHooks hooks = {});

} // namespace kestrova
