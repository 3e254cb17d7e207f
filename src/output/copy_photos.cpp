#include "output/copy_photos.h"

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/transfer_progress.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestrova {

void OpenFolderInFileBrowser(const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

std::vector<std::int32_t> CopyTabPhotos(PhotoCatalog& catalog) {
    PhotoSet set;
    set.Create(&catalog, kSetToCopy);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        ids.push_back(set.AssetIdAt(i));
    return ids;
}

bool CheckCopyTabHasPhotos(PhotoCatalog& catalog, MessageDialog& dialog) {
    if (!CopyTabPhotos(catalog).empty())
        return true;
    dialog.Show(kNoPhotosToCopyText, false);
    return false;
}

CopyRunResult RunCopyPhotos(PhotoCatalog& catalog, const CopyOptions& options,
                            TransferProgress* progress, MessageDialog& dialog, CopyRunHooks hooks) {
    if (!hooks.openFolder)
        hooks.openFolder = OpenFolderInFileBrowser;
    if (!hooks.startInstaller)
        hooks.startInstaller = StartInstallerCopy;

    catalog.CheckIntegrity();
    CopyRunResult result;
    CopyJob job(options);
    job.Prepare();
    result.folder = job.Folder();

    const std::vector<std::int32_t> ids = CopyTabPhotos(catalog);
    if (progress != nullptr)
        progress->SetPhotoCount(static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        AssetRef photo = catalog.FindAssetByID(ids[i]);
        if (progress != nullptr)
            progress->BeginPhoto(static_cast<int>(i), photo);
        const std::string source = photo.FullPath();
        const CopyOutcome outcome = job.CopyPhoto(source);
        if (!outcome.ok)
            break;
        result.copies.emplace_back(source, outcome.target);
        photo.SetFlag(kFlagToCopy, false);
        if (options.archive) {
            if (hooks.beforeArchive)
                hooks.beforeArchive(ids[i]);
            catalog.DeleteAsset(ids[i]);
            ++result.archived;
        }
        if (progress != nullptr)
            progress->SetPhotoPercent(100);
        if (hooks.tabChanged)
            hooks.tabChanged();
    }
    if (result.archived > 0 && hooks.photosArchived)
        hooks.photosArchived();
    if (options.copyInstaller)
        result.installerStarted = job.CopyInstaller(hooks.startInstaller);

    result.errors = job.Errors();
    if (!result.errors.empty())
        dialog.Show(kCopyErrorsText, false);
    else
        hooks.openFolder(result.folder);
    return result;
}

} // namespace kestrova
