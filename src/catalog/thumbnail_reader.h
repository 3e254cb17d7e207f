#pragma once
// ThumbnailReader: reads thumbnails from "tarnwell.thumbs" on a thread other than the
// cache's own (the filmstrip's loader, the print preview and the print job), through a
// read-only connection that belongs to that thread alone (read_connection.h). It sees the
// thumbnails the cache has committed. Every call blocks on the file.
//
// One reader serves one thread. Code that is handed work on threads it does not own
// takes the reader of the calling thread with ForThisThread().

#include "catalog/read_connection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

class PhotoImage;
struct StoredThumbnail;

class ThumbnailReader {
public:
    explicit ThumbnailReader(std::string cachePath);

    // The stored JPEG stream; empty when there is no row. Throws std::runtime_error or
    // std::domain_error naming the file when it cannot be read (locked, missing,
    // damaged), and std::logic_error when used from a second thread.
    std::vector<std::uint8_t> GetEncoded(std::int32_t assetId);
    // The stored JPEG stream and the scale it was made for. Throws as GetEncoded().
    StoredThumbnail GetStored(std::int32_t assetId);
    // The thumbnail fitted into the thumbnail box, as ThumbnailCache::Get gives it; nothing
    // for a missing row, an empty thumbnail or one that does not decode. Throws as
    // GetEncoded().
    std::unique_ptr<PhotoImage> Get(std::int32_t assetId);

    // The calling thread's own reader of the cache at `cachePath`, opened on first use
    // and closed when the thread ends.
    static ThumbnailReader& ForThisThread(const std::string& cachePath);

private:
    ReadConnection m_connection;
};

} // namespace kestrova
