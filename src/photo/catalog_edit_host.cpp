/*
 * Passes an edit session's requests on to the thumbnail cache and the catalog, doing nothing or
 * returning empty when the cache is absent or closed.
 */
#include "photo/catalog_edit_host.h"

#include "catalog/file_time.h"
#include "catalog/thumbnail_cache.h"
#include "photo/embedded_information.h"

namespace kestrova {

void CatalogEditHost::StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) {
    if (m_thumbnails != nullptr && m_thumbnails->IsOpen())
        m_thumbnails->Put(assetId, &thumbnail);
}

void CatalogEditHost::TouchThumbnail(std::int32_t assetId) {
    if (m_thumbnails != nullptr && m_thumbnails->IsOpen())
        m_thumbnails->SetTimeStamp(assetId, FileTimeNow());
}

std::vector<std::uint8_t> CatalogEditHost::StoredThumbnail(std::int32_t assetId) {
    if (m_thumbnails == nullptr || !m_thumbnails->IsOpen())
        return {};
    try {
        // A failed read counts as no thumbnail, and EditSession::TurnedThumbnail then makes one
        // from the photo file.
        return m_thumbnails->GetEncoded(assetId);
    } catch (const std::exception&) {
        return {};
    }
}

void CatalogEditHost::WriteInformation(const AssetRef& photo) {
    // Qualified because the member of the same name hides the free function.
    kestrova::WriteInformation(m_catalog, photo);
}

} // namespace kestrova
