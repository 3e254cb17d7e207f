/*
 * Builds the list of printable photos once, on the constructing thread, and then answers by index.
 * The constructor resolves each id in the catalog, test-opens its file and stores the print
 * details, or a reason when the file fails to open. Count(), Info() and Thumbnail() share that one
 * numbering, and Thumbnail() picks its source by comparing the calling thread with the one
 * remembered at construction.
 */
#include "output/catalog_print_photos.h"

#include "app/file_opening.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_reader.h"

#include <exception>
#include <unistd.h>

namespace kestrova {

CatalogPrintPhotos::CatalogPrintPhotos(PhotoCatalog& catalog, ThumbnailCache* thumbnails,
                                       const std::vector<std::int32_t>& assetIds)
    : m_thumbnails(thumbnails), m_owner(std::this_thread::get_id()) {
    // The path is copied here, on the owner's thread, so that other threads need only this string
    // and never call into the cache object.
    if (m_thumbnails != nullptr && m_thumbnails->IsOpen())
        m_thumbnailPath = m_thumbnails->Path();
    for (std::int32_t id : assetIds) {
        const AssetRef photo = catalog.FindAssetByID(id);
        if (!photo.IsValid())
            continue;
        PrintPhotoInfo info;
        info.path = photo.FullPath();
        std::string why;
        if (const int fd = OpenFileToRead(info.path, &why); fd >= 0) {
            ::close(fd);
        } else {
            // Only an unreadable file is reported; an id without a catalog row was skipped above
            // without a note.
            m_leftOut.push_back(info.path + ": " + why);
            continue;
        }
        info.title = PhotoTitle(photo.FileName());
        StampList notes(catalog, photo, kStampNote);
        if (notes.Count() > 0)
            info.caption = notes.Value(0).Text();
        info.date = photo.CachedDate();
        // Both lists grow together and only for accepted photos, so index i means the same photo
        // in each. With ids 5, 6, 7 and 6 unreadable, index 1 is id 7.
        m_ids.push_back(id);
        m_info.push_back(std::move(info));
    }
}

std::string CatalogPrintPhotos::LeftOutNote() const {
    if (m_leftOut.empty())
        return {};
    std::string note = LoadString(kPhotosLeftOutOfPrintText) + "\n";
    for (const std::string& line : m_leftOut)
        note += "\n" + line;
    return note;
}

std::vector<std::int32_t> CatalogPrintPhotos::PrintTabPhotos(PhotoCatalog& catalog) {
    PhotoSet set;
    set.Create(&catalog, kSetToPrint);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        ids.push_back(set.AssetIdAt(i));
    return ids;
}

std::unique_ptr<PhotoImage> CatalogPrintPhotos::Thumbnail(int index) {
    if (m_thumbnails == nullptr || index < 0 || index >= Count())
        return nullptr;
    const std::int32_t id = m_ids[static_cast<std::size_t>(index)];
    try {
        if (std::this_thread::get_id() == m_owner)
            return m_thumbnails->Get(id);
        if (m_thumbnailPath.empty())
            return nullptr;
        return ThumbnailReader::ForThisThread(m_thumbnailPath).Get(id);
    } catch (const std::exception&) {
        // A thumbnail that cannot be read is drawn as a photo without one.
        return nullptr;
    }
}

} // namespace kestrova
