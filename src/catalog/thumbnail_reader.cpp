#include "catalog/thumbnail_reader.h"

#include "catalog/thumbnail_cache.h"
#include "imaging/photo_image.h"

#include <map>
#include <utility>

namespace kestrova {

ThumbnailReader::ThumbnailReader(std::string cachePath) : m_connection(std::move(cachePath)) {}

std::vector<std::uint8_t> ThumbnailReader::GetEncoded(std::int32_t assetId) {
    SqliteStatement& select =
        m_connection.Use().Cached("SELECT Thumbnail FROM Cache WHERE ID = ?1 LIMIT 1");
    select.Bind(1, assetId);
    std::vector<std::uint8_t> jpeg;
    if (select.Step())
        jpeg = select.ColumnBlob(0);
    // Reset at once: a statement left stepping would hold the file's shared lock and
    // keep the writer from committing.
    select.Reset();
    return jpeg;
}

std::unique_ptr<PhotoImage> ThumbnailReader::Get(std::int32_t assetId) {
    return DecodeThumbnail(GetEncoded(assetId));
}

ThumbnailReader& ThumbnailReader::ForThisThread(const std::string& cachePath) {
    thread_local std::map<std::string, std::unique_ptr<ThumbnailReader>> readers;
    std::unique_ptr<ThumbnailReader>& reader = readers[cachePath];
    if (!reader)
        reader = std::make_unique<ThumbnailReader>(cachePath);
    return *reader;
}

} // namespace kestrova
