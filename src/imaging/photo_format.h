#pragma once
// What kind of photo a file is, from its name alone, and what each kind allows. This is
// the one place that says which extensions are photos and how each format is treated:
// whether its information goes into the file or into a sidecar beside it, how it turns,
// and where an edited picture is saved. Nothing here reads a file.
//
// A new kind (clips, say) joins by adding its format, its row in the table of
// photo_format.cpp and, for stills, a decoder (still_decoder.h).

#include <optional>
#include <string_view>

namespace kestrova {

// The formats, in the order of their ImageKind numbers (JPEG is 0, as always).
enum class PhotoFormat { Jpeg = 0, Heif = 1, Avif = 2, Png = 3, WebP = 4, Tiff = 5, Raw = 6 };

// Where the information the card keeps is written.
enum class InformationPlace {
    File,    // an XMP packet inside the photo file
    Sidecar, // an XMP sidecar beside it (NAME.EXT.xmp); the file is never rewritten
};

// How a quarter turn is made.
enum class TurnMethod {
    LosslessPixels,     // the pixels are turned without recompression (JPEG)
    FileOrientation,    // the Exif orientation tag inside the file changes; pixels stay
    SidecarOrientation, // tiff:Orientation in the sidecar changes; the file stays as it is
};

// Where a picture edited in the view (auto-fix, red-eye, tones, crop) is saved.
enum class EditedPictureSave {
    InPlace,    // the file itself, in its own format, after its original copy is kept
    JpegBeside, // a new JPEG beside the file (NAME.jpg, never replacing a file)
};

struct FormatRules {
    PhotoFormat format;
    std::string_view name;     // as people call it: "JPEG", "HEIF", "RAW"...
    std::string_view mimeType; // of the file itself
    InformationPlace information;
    TurnMethod turn;
    EditedPictureSave edits;
};

// The format a file name's extension calls for (the text after the last dot of the last
// path element, any letter case); nothing for a name that is no photo.
std::optional<PhotoFormat> PhotoFormatOfPath(std::string_view path);
// The same for an extension with its dot (".heic").
std::optional<PhotoFormat> PhotoFormatOfExtension(std::string_view extension);

const FormatRules& RulesOf(PhotoFormat format);

// Whether the extension names a camera RAW format.
inline bool IsRawFormat(PhotoFormat format) {
    return format == PhotoFormat::Raw;
}

} // namespace kestrova
