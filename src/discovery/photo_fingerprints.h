#pragma once
// Content fingerprints of catalogued photos that have none yet: rows imported before the
// import took them. The import itself fingerprints every photo it records
// (import_scanner.h); this fills in the rest, so that the library's duplicates are known.
//
// Main thread only: reads each photo file (blocking on the disk) and writes the catalog in
// one change per call.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

class PhotoCatalog;

// The photos (present, not deleted) that have no fingerprint, by AssetID, at most `limit`.
std::vector<std::int32_t> PhotosWithoutFingerprint(PhotoCatalog& catalog, std::int32_t limit);

// Fingerprints every photo of PhotosWithoutFingerprint; `keepGoing` (may be empty) is
// asked before each file and stops the pass when it answers false. A file that cannot be
// read is left without one (and asked again next time). Returns how many were taken.
std::int32_t FingerprintUnfingerprintedPhotos(PhotoCatalog& catalog,
                                              const std::function<bool()>& keepGoing = {});

} // namespace kestrova
