#pragma once
// The photos of the Print tab as the layout engine reads them: file, title, caption and
// date read from the catalog when the list is made (on the caller's thread), thumbnails
// read from the thumbnail cache when the engine asks (on the preview or job thread, while
// the caller waits).

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "output/print_photo_source.h"

#include <cstdint>
#include <vector>

namespace kestrova {

inline constexpr const char* kNoPhotosToPrintText =
    "You have not selected any photos to print or upload.";

class CatalogPrintPhotos final : public PrintPhotoSource {
public:
    // `thumbnails` may be null (no thumbnails). Photos whose row is gone are left out.
    CatalogPrintPhotos(PhotoCatalog& catalog, ThumbnailCache* thumbnails,
                       const std::vector<std::int32_t>& assetIds);

    // The Print tab's photos (ToRemotePrint set, file present), in the tab's order.
    static std::vector<std::int32_t> PrintTabPhotos(PhotoCatalog& catalog);

    int Count() const override { return static_cast<int>(m_info.size()); }
    const PrintPhotoInfo& Info(int index) const override { return m_info.at(index); }
    // Nothing when the cache has none or cannot be read.
    std::unique_ptr<PhotoImage> Thumbnail(int index) override;

private:
    ThumbnailCache* m_thumbnails;
    std::vector<std::int32_t> m_ids;
    std::vector<PrintPhotoInfo> m_info;
};

} // namespace kestrova
