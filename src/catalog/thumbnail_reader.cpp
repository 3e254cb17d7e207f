/*
 * Looks up stored thumbnails by one path, GetStored, on which GetEncoded and Get build; the query
 * and the decoding are functions from thumbnail_cache.h.
 */
#include "catalog/thumbnail_reader.h"

#include "catalog/thumbnail_cache.h"
#include "imaging/photo_image.h"

#include <map>
#include <utility>

namespace kestrova {

ThumbnailReader::ThumbnailReader(std::string cachePath) : m_connection(std::move(cachePath)) {}

std::vector<std::uint8_t> ThumbnailReader::GetEncoded(std::int32_t assetId) {
    return GetStored(assetId).jpeg;
}

StoredThumbnail ThumbnailReader::GetStored(std::int32_t assetId) {
    return ReadStoredThumbnail(m_connection.Use(), assetId);
}

std::unique_ptr<PhotoImage> ThumbnailReader::Get(std::int32_t assetId) {
    // The scale can be dropped: decoding fits either stored size into the box and turns a missing
    // row's empty stream into null.
    return DecodeThumbnail(GetEncoded(assetId));
}

ThumbnailReader& ThumbnailReader::ForThisThread(const std::string& cachePath) {
    thread_local std::map<std::string, std::unique_ptr<ThumbnailReader>> readers;
    // A path new to this thread gets a null entry, filled below; if construction throws, the entry
    // stays null and the next call tries again.
    std::unique_ptr<ThumbnailReader>& reader = readers[cachePath];
    if (!reader)
        reader = std::make_unique<ThumbnailReader>(cachePath);
    return *reader;
}

} // namespace kestrova
