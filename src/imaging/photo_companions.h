#pragma once
// The files that belong to a photo and go wherever it goes: its XMP sidecar
// (NAME.EXT.xmp), for a JPEG shot as a RAW+JPEG pair the RAW file of the same name in
// the same folder (with the RAW's own sidecar), and for a Live Photo's still the QuickTime
// clip of its name beside it (with the clip's sidecar). A pair is one photo in the catalog: the
// JPEG is shown and edited, the RAW travels with it in copies, archives and the trash.
// Pairing is on unless the preference kDontPairRawPreference is 1. Blocks on the file
// system (a few stat calls); any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The preference (a number) that turns pairing off when 1.
inline constexpr const char* kDontPairRawPreference = "DontPairRawWithJpeg";

// Whether RAW+JPEG pairs are one photo (the preference).
bool PairsRawWithJpeg();

// The RAW file paired with the JPEG at `jpegPath`: a file in the same folder whose name
// is the JPEG's up to its extension followed by a RAW extension (photo_format.h) in lower
// or upper case. Nothing for a photo that is no JPEG, when there is none, or when pairing
// is off.
std::optional<std::string> PairedRawOf(const std::string& jpegPath);

// The stems ("IMG_1" of "IMG_1.JPG") whose RAW files a folder's JPEGs pair with: the RAW
// file names in `names` that an import leaves out because a JPEG of the same stem is
// there. Empty when pairing is off.
std::vector<std::string> PairedRawNames(const std::vector<std::string>& names);

// The clip of a Live Photo: for a still of any photo format, a file in the same folder
// whose name is the still's up to its extension followed by ".MOV", ".mov" or ".Mov".
std::optional<std::string> LivePhotoClipOf(const std::string& stillPath);

// Every existing file that goes with the photo: its sidecar NAME.EXT.xmp, the paired RAW
// and the RAW's NAME.EXT.xmp, the Live Photo clip and its NAME.EXT.xmp, in that order.
// (The ".orig" copy has its own rules.)
std::vector<std::string> CompanionFilesOf(const std::string& photoPath);

} // namespace kestrova
