#pragma once
// Where a catalogued photo's information (rating, caption, subjects, events, places,
// date) goes besides the catalog. The catalog always holds it; the photo file's XMP packet
// carries a copy, except for a photo file the user marked read-only, which the program
// never changes: its information is kept in the catalog alone. Every writer of a photo's
// information asks here first (this is also where a sidecar would be chosen for a file
// that cannot carry a packet).
//
// Reads the file's attributes (a stat and an access check); never opens or changes it.

#include <string>

namespace kestrova {

enum class InformationHome {
    kPhotoFile,   // the packet in the photo file
    kCatalogOnly, // a read-only photo file: nothing is written to it
};

// A file is read-only as platform/read_only_file.h decides (its owner may not write it, or
// this process may not); a missing file is not.
InformationHome InformationHomeOf(const std::string& path);

// Why nothing is written into a read-only photo file: "the file is read-only: its
// information is kept in the catalog".
inline constexpr int kCatalogOnlyText = 23300;
std::string CatalogOnlyReason();

} // namespace kestrova
