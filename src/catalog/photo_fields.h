#pragma once
// A photo's information card as data: its eight fields in the card's order, and the size
// line shown under them.

#include "catalog/asset_ref.h"
#include "catalog/photo_field.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

// The field ids in the card's order: Date, Rating, Caption, Title, Folder, Subjects,
// Event, Place.
inline constexpr std::int32_t kPhotoFieldOrder[] = {kFieldDate,  kFieldRating, kFieldCaption,
                                                    kFieldTitle, kFieldFolder, kFieldSubjects,
                                                    kFieldEvent, kFieldPlace};

// The photo's eight fields, built from the catalog now. The caller keeps them for as long
// as the photo is shown. Reads the catalog.
std::vector<PhotoField> PhotoFields(const AssetRef& photo);

// The size line: "%d x %d (size)" (string 138), or the size text alone when a side is 0.
// The size text is "%d KB" up to 999 KB, else "%2.2f MB"; empty for 0 bytes.
std::string SizeLine(std::uint64_t fileBytes, int width, int height);

// The size line of a photo file: its size on disk, and its picture's size from `width` and
// `height` when the view has the picture loaded (both not 0), else from the file's header.
// A video clip's line ends with its running time (", 0:07"); a clip that cannot be read
// gives its size on disk alone. Reads the file; a missing file gives an empty line.
std::string PhotoSizeLine(const std::string& path, int width = 0, int height = 0);
// What the size line adds for a JPEG shot as a RAW+JPEG pair (", RAW+JPEG").
inline constexpr std::string_view kRawJpegPairText = "RAW+JPEG";

} // namespace kestrova
