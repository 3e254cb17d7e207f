#pragma once
// Catalogs made before the date taken was read from DateTimeOriginal hold the date of a
// photo's last edit (Exif 0x0132), or the file's date for phones that write only
// DateTimeOriginal, and summer dates an hour late. This pass reads every catalogued photo's
// date taken again, once per catalog, by the import's rule (DateTakenOfFile): the
// CameraDate stamp takes it, and so does the Date when it came from the camera, or from the
// file because no camera date was known. A Date the user typed or picked (a UserDate, or
// the file date chosen while a camera date existed) is never touched, nor is a photo whose
// file says no date. A list in the catalog's String view remembers that the pass ran.
//
// Main thread only; blocks on the catalog and on every photo file's segment headers.

#include <cstdint>
#include <string_view>

namespace kestrova {

class PhotoCatalog;

inline constexpr std::string_view kCameraDatesDone = "CameraDates";

struct CameraDatesResult {
    bool ran = false;       // false: the catalog had had the pass already
    std::int32_t dates = 0; // photos whose camera date changed
};

CameraDatesResult RereadCameraDatesOnce(PhotoCatalog& catalog);

} // namespace kestrova
