#include "discovery/import_coordinator.h"

#include "app/brand_text.h"
#include "app/diagnostic_log.h"
#include "app/message_dialog.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "discovery/camera_dates.h"
#include "discovery/import_progress.h"
#include "discovery/import_scanner.h"
#include "discovery/photo_folders.h"
#include "discovery/upright_photos.h"
#include "platform/mounts.h"
#include "platform/path_presence.h"
#include "platform/special_folders.h"

#include <algorithm>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr const char* kFolderListName = "FolderFilterHistory";
constexpr int kLargeImportQuestion = 5112;

} // namespace

ImportCoordinator::ImportCoordinator(PhotoCatalog& catalog, ThumbnailCache& cache,
                                     MessageDialog& messages)
    : m_catalog(catalog), m_cache(cache), m_messages(messages),
      m_isRemovable([](const std::string& folder) { return IsOnRemovableMedium(folder); }),
      m_isDriveRoot([](const std::string& folder) { return kestrova::IsDriveRoot(folder); }) {}

ImportCoordinator::~ImportCoordinator() = default;

StringList& ImportCoordinator::FolderList() {
    // Created once and then kept, so the returned reference stays valid as long as the
    // coordinator.
    if (!m_folderList)
        m_folderList = std::make_unique<StringList>(
            m_catalog, kFolderListName, 0, StringList::Order::ByKey, StringList::Match::Exactly);
    return *m_folderList;
}

std::string ImportCoordinator::ProgramDriveRoot() const {
    return MountPointOf(ProgramFolder());
}

MessageDialog& ImportCoordinator::Messages() {
    // Looked up at each question, because the progress display can change between imports.
    if (m_progress && m_progress->Owner())
        return *m_progress->Owner();
    return m_messages;
}

void ImportCoordinator::RefreshMissing() {
    m_catalog.StartIntegrityCheck();
    // One read of the photo rows and one listing of each folder: a lookup and a stat of
    // the whole path for each photo cost several times that on a large library.
    std::vector<std::pair<AssetRef, std::int32_t>> changed;
    {
        CatalogReading reading(m_catalog);
        FolderPresence presence;
        m_catalog.ForEachPhotoFile([&](const PhotoCatalog::PhotoFileRow& row) {
            if (row.missing == 2)
                return;
            // Only "not there" makes a photo missing: one in a folder we may not read is
            // kept.
            const PathPresence found = presence.Of(row.folder, row.name);
            const std::int32_t missing =
                found == PathPresence::Absent || found == PathPresence::Folder ? 1 : 0;
            if (missing != row.missing)
                changed.emplace_back(row.photo, missing);
        });
    }
    CatalogChange change(m_catalog);
    for (auto& [photo, missing] : changed)
        photo.SetMissing(missing);
    change.Done();
}

void ImportCoordinator::HideFolderPhotos(const std::string& folder) {
    // The folder itself and everything below it, compared byte for byte.
    const std::string trimmed = WithoutTrailingSlash(folder);
    // The closing slash keeps siblings apart: "/media/card" becomes "/media/card/", which does not
    // match "/media/card2/".
    const std::string prefix = trimmed == "/" ? trimmed : trimmed + "/";
    PhotoSet all(&m_catalog, kSetAll);
    CatalogChange change(m_catalog);
    const std::int32_t count = all.Count();
    for (std::int32_t i = 0; i < count; ++i) {
        AssetRef photo = all.AssetAt(i);
        if (photo.IsValid() && photo.FolderPath().compare(0, prefix.size(), prefix) == 0)
            photo.SetMissing(2);
    }
    change.Done();
}

void ImportCoordinator::HideRemovableFolders() {
    StringList& list = FolderList();
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (std::int32_t i = list.Count() - 1; i >= 0; --i) {
        const std::string folder = list.Item(i);
        if (!IsRemovable(folder))
            continue;
        WriteLog("Hiding removable folder from folder list: %s\n", folder.c_str());
        list.RemoveAt(i);
        HideFolderPhotos(folder);
    }
}

std::string ImportCoordinator::StartupImport() {
    if (m_removableMedia) {
        const std::string folder = ProgramDriveRoot();
        ImportFolder(folder, true);
        return folder;
    }
    std::string folder;
    if (FolderList().Count() > 0) {
        folder = m_catalog.CurrentPhotoFolder();
        if (!folder.empty() && IsRemovable(folder)) {
            folder = MyPicturesFolder();
            m_catalog.SetCurrentPhotoFolder(folder);
        }
    } else {
        folder = MyPicturesFolder();
    }
    if (!folder.empty()) {
        // This fallback is not stored, unlike the one for a removable folder, so
        // CurrentPhotoFolder keeps naming the absent folder.
        if (!PathIsThere(folder, true))
            folder = MyPicturesFolder();
        ImportFolder(folder, false);
    } else {
        ImportAll(true);
    }
    return folder;
}

bool ImportCoordinator::ImportFolder(const std::string& folder, bool force, ImportResult* result) {
    if (!force && m_searched.count(folder) > 0)
        return false;
    // Outside the try below: a damaged catalog ends the import with its reason, it is not
    // merely a folder that could not be imported. A whole check that must run runs while
    // the folder is searched; the search's commit waits for its verdict.
    m_catalog.StartIntegrityCheck();
    bool ok = false;
    try {
        if (!m_uprightChecked) {
            m_uprightChecked = true;
            UprightTaggedPhotosOnce(m_catalog, m_cache);
            RereadCameraDatesOnce(m_catalog);
        }
        if (!m_removableMedia && IsRemovable(folder))
            HideFolderPhotos(folder); // only what is found now becomes present again
        ImportScanner scanner(folder, m_catalog, m_cache, m_progress, m_removableMedia);
        if (m_workers > 0)
            scanner.SetThumbnailWorkers(m_workers);
        const auto pending = static_cast<std::int32_t>(scanner.Pending().size());
        // The question is about bringing photos in: known photos whose thumbnail is made
        // again are not counted.
        const auto newPhotos = static_cast<std::int32_t>(
            std::count_if(scanner.Pending().begin(), scanner.Pending().end(),
                          [](const PendingPhoto& photo) { return !photo.known; }));
        bool go = true;
        if (newPhotos > kLargeImportQuestionLimit && !FolderList().Contains(folder)) {
            const std::string text = FillMessage(LoadBrandText(kLargeImportQuestion),
                                                 {std::to_string(newPhotos), folder});
            go = Messages().Show(text, true);
        }
        ok = go && (pending == 0 || scanner.Process());
        for (ImportResult* sum : {result, &m_totals}) {
            if (!sum)
                continue;
            sum->filesFound += scanner.FilesFound();
            sum->pending += pending;
            sum->newPhotos += scanner.NewPhotos();
            sum->thumbnailsMade += scanner.ThumbnailsMade();
            sum->alreadyElsewhere += scanner.AlreadyElsewhere();
            sum->unreadable.insert(sum->unreadable.end(), scanner.Unreadable().begin(),
                                   scanner.Unreadable().end());
        }
    } catch (const std::domain_error& e) {
        WriteLog("Import of %s ended: %s\n", folder.c_str(), e.what());
        ok = false;
    }
    m_searched.insert(folder);
    return ok;
}

bool ImportCoordinator::ImportAll(bool force, ImportResult* total) {
    bool any = false;
    // The list may change while we import (a question, a hidden folder): take a copy.
    std::vector<std::string> folders;
    StringList& list = FolderList();
    for (std::int32_t i = 0, count = list.Count(); i < count; ++i)
        folders.push_back(list.Item(i));
    // The call stands left of the "||" so that an earlier success does not skip the remaining
    // folders.
    for (const std::string& folder : folders)
        any = ImportFolder(folder, force, total) || any;
    any = ImportFolder(MyPicturesFolder(), force, total) || any;
    if (m_removableMedia)
        any = ImportFolder(ProgramDriveRoot(), false, total) || any;
    return any;
}

} // namespace kestrova
