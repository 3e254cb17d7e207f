#pragma once
// The library's check-up: what may need the user's care in the catalog, the thumbnail
// file, the photo files and the preference file, found without changing anything; and the
// repairs that are safe to make without asking (thumbnails made again, the catalog's
// information written into files that lack it).
//
// What is looked at:
//   - the catalog's and the thumbnail file's integrity (PRAGMA integrity_check and, for
//     the thumbnail file, quick_check; each from a connection of its own);
//   - photos marked missing: gone, back again, or in a folder whose medium is not mounted;
//   - "PHOTO.orig" copies (the editor's originals) in the photos' folders whose photo has
//     no catalog row;
//   - photos whose file's information (the program's own properties in its packet) says
//     otherwise than the catalog, with the side that changed last (the photo file's last
//     write against the catalog file's; the catalog keeps no time per photo), and photos
//     whose catalog information is not in the file at all;
//   - photos whose file and catalog information both changed (another program and the
//     user), where a re-scan let the newer change win: which one, and when each was made;
//   - thumbnails older than their photo, or none;
//   - thumbnails made at the thumbnail box's own size by an earlier version (one note for
//     all of them), which the repair makes again at twice the box;
//   - the preference file's lines that do not parse.
//
// Blocks on every photo file and both database files; main thread only. The photo files
// are read on threads of its own while the calling thread reads the catalog; the findings
// come in the same order whatever the number of threads.

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

enum class DoctorCheck {
    CatalogIntegrity,
    ThumbnailIntegrity,
    MissingPhoto,   // marked missing and not there
    UnmountedPhoto, // marked missing, its folder's medium is not mounted (a note)
    PhotoIsBack,    // marked missing, but the file is there again (a note)
    OrphanOriginal, // a ".orig" copy whose photo has no row
    InformationDiffers,
    InformationNotInFile,
    InformationConflict, // the file and the catalog both changed; the newer change won
    StaleThumbnail,
    PreferenceFile,
    SmallThumbnails, // thumbnails of the box's own size (a note; the repair sharpens them)
};

// The check's name in the doctor's table.
const char* DoctorCheckName(DoctorCheck check);

struct DoctorFinding {
    DoctorCheck check;
    std::string subject; // the file the finding is about
    std::string detail;  // what is wrong, one line
    std::int32_t assetId = -1;
    bool needsCare = true; // false for notes
    bool repairable = false;
};

struct DoctorReport {
    std::vector<DoctorFinding> findings;
    std::int32_t photosChecked = 0;
    bool Healthy() const;
};

// Looks at everything above; changes nothing. `preferenceFile`: the user's preference
// file (empty: not checked). `fileReaders`: threads that read the photo files beside the
// calling thread, which reads them too (-1: one a core beyond the first, at most two; 0:
// the calling thread alone).
DoctorReport ExamineLibrary(PhotoCatalog& catalog, ThumbnailCache& cache,
                            const std::string& preferenceFile, int fileReaders = -1);

struct DoctorRepair {
    DoctorFinding finding;
    bool done = false;
    std::string result; // what was done, or why not
};

// Makes the repairable findings' repairs: a thumbnail made again from the photo, the
// thumbnails of the box's own size made again at twice the box (their photos read on a
// few threads; one that cannot be read keeps its thumbnail), the catalog's information
// written into the photo file. One result per repairable finding. A catalog that fails its
// check (PhotoCatalog::CheckIntegrity) is refused first: its std::domain_error names the
// file and the damage, and nothing is repaired.
std::vector<DoctorRepair> RepairLibrary(PhotoCatalog& catalog, ThumbnailCache& cache,
                                        const DoctorReport& report);

} // namespace kestrova
