/*
 * Fills in missing content fingerprints by walking a list of AssetIDs fixed at the start and
 * reading each photo's file.
 */
#include "discovery/photo_fingerprints.h"

#include "catalog/photo_catalog.h"
#include "imaging/content_fingerprint.h"

#include <sys/stat.h>

namespace kestrova {

std::vector<std::int32_t> PhotosWithoutFingerprint(PhotoCatalog& catalog, std::int32_t limit) {
    return catalog.AssetsWithoutFingerprint(limit);
}

std::int32_t FingerprintUnfingerprintedPhotos(PhotoCatalog& catalog,
                                              const std::function<bool()>& keepGoing) {
    // Taken whole before the first write, so a photo that fails is tried once and cannot keep the
    // loop going.
    const std::vector<std::int32_t> ids = PhotosWithoutFingerprint(catalog, INT32_MAX);
    if (ids.empty())
        return 0;
    std::int32_t taken = 0;
    BulkCommit bulk(catalog);
    for (const std::int32_t id : ids) {
        if (keepGoing && !keepGoing())
            break;
        AssetRef photo = catalog.FindAssetByID(id);
        if (!photo.IsValid())
            continue;
        const std::string path = photo.FullPath();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        try {
            // The file is read before SetFileIdentity is entered, so a domain_error leaves the row
            // unwritten and uncounted: of three photos, one unreadable, the result is 2.
            photo.SetFileIdentity(FingerprintOfFile(path), info.st_ino);
            ++taken;
        } catch (const std::domain_error&) {
            // Unreadable now: asked again at the next pass.
        }
    }
    return taken;
}

} // namespace kestrova
