#pragma once
// Catalogs made before the camera's orientation tag was honoured hold sideways thumbnails
// for tagged photos, and crop masks measured on the stored (sideways) pixels. This pass
// puts both right once per catalog: for every catalogued photo whose file carries a tag
// other than 1, the thumbnail is made again (upright) and the stored masks are turned to
// the upright picture. Nothing else is touched. A list in the catalog's String view
// remembers that the pass ran, so it never turns a mask twice.
//
// Main thread only; blocks on the catalog, the thumbnail cache and every photo file's
// first bytes.

#include <cstdint>
#include <string_view>

namespace kestrova {

class PhotoCatalog;
class ThumbnailCache;

// The String list and the item that mark the pass as done.
inline constexpr std::string_view kCatalogUpgradesList = "CatalogUpgrades";
inline constexpr std::string_view kUprightPhotosDone = "UprightPhotos";

struct UprightPassResult {
    bool ran = false;        // false: the catalog had had the pass already
    std::int32_t turned = 0; // tagged photos whose thumbnail was made again
    std::int32_t masks = 0;  // of these, photos whose masks were turned
};

UprightPassResult UprightTaggedPhotosOnce(PhotoCatalog& catalog, ThumbnailCache& cache);

} // namespace kestrova
