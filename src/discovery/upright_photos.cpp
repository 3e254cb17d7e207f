#include "discovery/upright_photos.h"

#include "app/diagnostic_log.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/string_list.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/mapped_file.h"
#include "imaging/thumbnail_picture.h"
#include "photo/crop_masks.h"

#include <exception>
#include <string>

namespace kestrova {
namespace {

struct StoredShape {
    int orientation = kUpright;
    int width = 0;
    int height = 0;
};

// The tag and the stored size of a photo file; orientation 1 when it cannot be read.
StoredShape ReadStoredShape(const std::string& path) {
    try {
        const MappedFile file(path, LoadString(kJpegHeaderError));
        StoredShape shape;
        shape.orientation = JpegOrientation(file.Bytes());
        if (shape.orientation == kUpright)
            return shape;
        const JpegHeaderInfo header = ReadJpegHeader(file.Bytes());
        shape.width = header.width;
        shape.height = header.height;
        return shape;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

UprightPassResult UprightTaggedPhotosOnce(PhotoCatalog& catalog, ThumbnailCache& cache) {
    UprightPassResult result;
    StringList upgrades(catalog, std::string(kCatalogUpgradesList), 0, StringList::Order::ByKey);
    if (upgrades.Contains(kUprightPhotosDone))
        return result;
    result.ran = true;
    {
        PhotoSet all(&catalog, kSetAll);
        CatalogChange change(catalog);
        ThumbnailCache::Batch batch(cache);
        for (std::int32_t i = 0, count = all.Count(); i < count; ++i) {
            AssetRef photo = all.AssetAt(i);
            if (!photo.IsValid())
                continue;
            const std::string path = photo.FullPath();
            const StoredShape shape = ReadStoredShape(path);
            if (shape.orientation == kUpright)
                continue;
            // A photo without a thumbnail yet gets one from the import as usual.
            if (cache.RowOf(photo.AssetID()) >= 0) {
                FileTime lastWrite;
                FileTimeOfLastWrite(path, lastWrite);
                cache.PutEncoded(photo.AssetID(), MakeThumbnailJpeg(path), lastWrite);
                ++result.turned;
            }
            if (shape.width > 0 &&
                CropMasks(catalog, photo).Orient(shape.orientation, shape.width, shape.height))
                ++result.masks;
        }
        batch.Done();
        // The mark goes into the same commit as the turned masks, so a pass cut short
        // leaves neither and runs whole next time; masks are never turned twice.
        upgrades.Add(kUprightPhotosDone);
        change.Done();
    }
    WriteLog("Made %d thumbnails of tagged photos upright, turned the masks of %d\n", result.turned,
             result.masks);
    return result;
}

} // namespace kestrova
