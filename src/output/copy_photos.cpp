/*
 * Copies the Copy tab's photos and, in an archive run, takes each one out of the catalog and off
 * the disk in steps a later run can pick up. RunCopyPhotos drives one CopyJob photo by photo. The
 * ToCopy flag tells what is still to be copied, while the archived photo list carries unfinished
 * deletions across a kill. FinishArchivedPhotos works that list off before the tab's photos are
 * read, both in the check ahead of the dialog and in the run itself.
 */
#include "output/copy_photos.h"

#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/transfer_progress.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/string_list.h"
#include "platform/durable_file.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <sys/stat.h>

namespace kestrova {

void OpenFolderInFileBrowser(const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

// Copies the ids out of the set, so that RunCopyPhotos can clear flags and delete rows without
// shifting the positions it loops over.
std::vector<std::int32_t> CopyTabPhotos(PhotoCatalog& catalog) {
    PhotoSet set;
    set.Create(&catalog, kSetToCopy);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        ids.push_back(set.AssetIdAt(i));
    return ids;
}

bool CheckCopyTabHasPhotos(PhotoCatalog& catalog, MessageDialog& dialog) {
    FinishArchivedPhotos(catalog);
    if (!CopyTabPhotos(catalog).empty())
        return true;
    dialog.Show(LoadString(kNoPhotosToCopyText), false);
    return false;
}

StringList ArchivedPhotoList(PhotoCatalog& catalog) {
    return StringList(catalog, kArchivedPhotoListName, 0, StringList::Order::ByKey);
}

int FinishArchivedPhotos(PhotoCatalog& catalog) {
    StringList pending = ArchivedPhotoList(catalog);
    int deleted = 0;
    // Runs from the back because RemoveAt(i) shifts the entries behind it; those still to be
    // visited keep their positions.
    for (std::int32_t i = pending.Count() - 1; i >= 0; --i) {
        const std::string entry = pending.Item(i);
        // "/a/x.jpg<TAB>/b/x.jpg" gives the photo /a/x.jpg and the copy /b/x.jpg. An entry without
        // a tab leaves the copy empty, so nothing is deleted for it.
        const auto tab = entry.find('\t');
        const std::string source = entry.substr(0, tab);
        const std::string copy = tab == std::string::npos ? std::string() : entry.substr(tab + 1);
        struct stat info {};
        // The photo goes only while its copy is there and nothing has put it back in the
        // catalog since (an import between the kill and this run).
        if (!copy.empty() && ::stat(copy.c_str(), &info) == 0 &&
            ::stat(source.c_str(), &info) == 0 && !catalog.FindAssetByPath(source).IsValid()) {
            try {
                RemoveDurably(source);
                ++deleted;
            } catch (const DurableWriteError& e) {
                WriteLog("%s\n", e.what());
            }
        }
        // The entry goes whether its file was deleted, skipped or failed with a DurableWriteError,
        // so a logged failure is not tried again.
        pending.RemoveAt(i);
    }
    return deleted;
}

CopyRunResult RunCopyPhotos(PhotoCatalog& catalog, const CopyOptions& options,
                            TransferProgress* progress, MessageDialog& dialog, CopyRunHooks hooks) {
    // Only these two hooks get a default and are called without a test; the others are tested
    // before each call.
    if (!hooks.openFolder)
        hooks.openFolder = OpenFolderInFileBrowser;
    if (!hooks.startInstaller)
        hooks.startInstaller = StartInstallerCopy;

    catalog.CheckIntegrity();
    CopyRunResult result;
    CopyJob job(options);
    job.Prepare();
    result.folder = job.Folder();

    FinishArchivedPhotos(catalog);
    const std::vector<std::int32_t> ids = CopyTabPhotos(catalog);
    if (progress != nullptr)
        progress->SetPhotoCount(static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        AssetRef photo = catalog.FindAssetByID(ids[i]);
        if (progress != nullptr)
            progress->BeginPhoto(static_cast<int>(i), {photo.AssetID(), photo.FileName()});
        const std::string source = photo.FullPath();
        // A kill at any point must leave a state the next run can finish: the copy is
        // flushed and checked first, then the catalog lets the photo go in one change that
        // also notes the file still to delete, and only then is the file deleted.
        CopyOutcome outcome = job.CopyPhotoFile(source);
        // Leaves before the flag is cleared: if the third of five photos fails, result.copies
        // holds two pairs and photos three to five stay in the tab.
        if (!outcome.copied)
            break;
        result.copies.emplace_back(source, outcome.target);
        // Called while the photo's row still exists, so the hook can still look the id up.
        if (options.archive && hooks.beforeArchive)
            hooks.beforeArchive(ids[i]);
        // Add and Remove must see the same text, in the form FinishArchivedPhotos splits at the
        // tab.
        const std::string pendingEntry = source + "\t" + outcome.target;
        {
            CatalogChange change(catalog);
            photo.SetFlag(kFlagToCopy, false);
            if (options.archive) {
                ArchivedPhotoList(catalog).Add(pendingEntry);
                catalog.DeleteAsset(ids[i]);
            }
            change.Done();
        }
        if (options.archive) {
            // The row has already left the catalog, so the entry is removed and the photo counted
            // as archived even when the deletion fails; the failure then ends the run.
            const bool deleted = job.DeleteSource(source, outcome);
            ArchivedPhotoList(catalog).Remove(pendingEntry);
            ++result.archived;
            if (!deleted)
                break;
        }
        if (progress != nullptr)
            progress->SetPhotoPercent(100);
        if (hooks.tabChanged)
            hooks.tabChanged();
    }
    if (result.archived > 0 && hooks.photosArchived)
        hooks.photosArchived();
    // Also runs after a photo has failed, and before the errors are read, so that its own failure
    // is among them.
    if (options.copyInstaller)
        result.installerStarted = job.CopyInstaller(hooks.startInstaller);

    result.errors = job.Errors();
    if (!result.errors.empty())
        dialog.Show(CopyErrorsMessage(result.errors), false);
    else
        hooks.openFolder(result.folder);
    return result;
}

} // namespace kestrova
