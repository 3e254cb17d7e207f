#pragma once
// The editing session's services over the real catalog: thumbnails go to the catalog's
// thumbnail cache, the information card into the photo file's XMP packet. Used by the
// desktop program's single-photo view (which adds the wait cursor and redrawing) and by
// kestrova-cli. Every call blocks on the thumbnail cache, the catalog or the photo file.

#include "photo/edit_session.h"

namespace kestrova {

class ThumbnailCache;

class CatalogEditHost : public EditSessionHost {
public:
    // `thumbnails` may be null (no cache open): thumbnails are then not stored.
    CatalogEditHost(PhotoCatalog& catalog, ThumbnailCache* thumbnails)
        : m_catalog(catalog), m_thumbnails(thumbnails) {}

    void StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) override;
    // Stamps the thumbnail with the current time, which is not earlier than the rewritten
    // file's last write, so the thumbnail counts as current.
    void TouchThumbnail(std::int32_t assetId) override;
    // Write information (embedded_information.h); a file that cannot take it is skipped
    // silently, as the one-time pass does.
    void WriteInformation(const AssetRef& photo) override;
    // Empty without a cache, and when the cache cannot be read.
    std::vector<std::uint8_t> StoredThumbnail(std::int32_t assetId) override;

private:
    PhotoCatalog& m_catalog;
    ThumbnailCache* m_thumbnails;
};

} // namespace kestrova
