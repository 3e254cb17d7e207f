#pragma once
// The photos of the Print tab as the layout engine reads them: file, title, caption and
// date read from the catalog when the list is made (on the caller's thread), thumbnails
// read when the engine asks. On the caller's thread they come from the thumbnail cache
// itself; on the preview or job thread from that thread's own read connection
// (ThumbnailReader), so the cache's connection never leaves its thread.

#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "output/print_photo_source.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {

inline constexpr int kNoPhotosToPrintText = 21505;
inline constexpr int kPhotosLeftOutOfPrintText = 23324;

class CatalogPrintPhotos final : public PrintPhotoSource {
public:
    // `thumbnails` may be null (no thumbnails). Photos whose row is gone are left out, and
    // so are photos whose file cannot be read as one (gone from the disk since the catalog
    // last looked, a folder, a link to nothing): their thumbnail is no print of them.
    // Made on the thread that owns the catalog and the cache; opens each photo's file.
    CatalogPrintPhotos(PhotoCatalog& catalog, ThumbnailCache* thumbnails,
                       const std::vector<std::int32_t>& assetIds);

    // The Print tab's photos (ToRemotePrint set, file present), in the tab's order.
    static std::vector<std::int32_t> PrintTabPhotos(PhotoCatalog& catalog);

    int Count() const override { return static_cast<int>(m_info.size()); }
    const PrintPhotoInfo& Info(int index) const override { return m_info.at(index); }
    // Nothing when the cache has none or cannot be read.
    std::unique_ptr<PhotoImage> Thumbnail(int index) override;

    // "PATH: reason" for each photo left out because its file cannot be read.
    const std::vector<std::string>& LeftOut() const { return m_leftOut; }
    // What to tell the user of them: text 23324 and a line for each; empty for none.
    std::string LeftOutNote() const;

private:
    ThumbnailCache* m_thumbnails;
    std::string m_thumbnailPath;
    std::thread::id m_owner;
    std::vector<std::int32_t> m_ids;
    std::vector<PrintPhotoInfo> m_info;
    std::vector<std::string> m_leftOut;
};

} // namespace kestrova
