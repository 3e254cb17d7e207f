/*
 * Turns a file name into a photo format, and a format into its handling rules, from two constant
 * tables and without touching the disk. A path is cut down to its extension, which a linear scan
 * looks up in the first table. The resulting format value is then the index of its row in the
 * second table, so the rows there must stay in the order of the enum's numbers.
 */
#include "imaging/photo_format.h"

#include "platform/ascii_case.h"

#include <array>
#include <stdexcept>

namespace kestrova {
namespace {

struct Extension {
    std::string_view text;
    PhotoFormat format;
};

// Entries carry their dot, because lookups pass the extension with it. The scan returns the first
// match, so a repeated extension would take the format of its earlier entry.
constexpr std::array kExtensions{
    Extension{".jpg", PhotoFormat::Jpeg},  Extension{".jpeg", PhotoFormat::Jpeg},
    Extension{".heic", PhotoFormat::Heif}, Extension{".heif", PhotoFormat::Heif},
    Extension{".hif", PhotoFormat::Heif},  Extension{".avif", PhotoFormat::Avif},
    Extension{".png", PhotoFormat::Png},   Extension{".webp", PhotoFormat::WebP},
    Extension{".tif", PhotoFormat::Tiff},  Extension{".tiff", PhotoFormat::Tiff},
    Extension{".dng", PhotoFormat::Raw},   Extension{".cr2", PhotoFormat::Raw},
    Extension{".cr3", PhotoFormat::Raw},   Extension{".nef", PhotoFormat::Raw},
    Extension{".arw", PhotoFormat::Raw},   Extension{".orf", PhotoFormat::Raw},
    Extension{".rw2", PhotoFormat::Raw},   Extension{".raf", PhotoFormat::Raw},
    Extension{".pef", PhotoFormat::Raw},   Extension{".srw", PhotoFormat::Raw},
};

// HEIF, AVIF and RAW files are never rewritten: their containers are written by few
// programs safely, and a RAW file is the photographer's negative.
constexpr std::array kRules{
    FormatRules{PhotoFormat::Jpeg, "JPEG", "image/jpeg", InformationPlace::File,
                TurnMethod::LosslessPixels, EditedPictureSave::InPlace},
    FormatRules{PhotoFormat::Heif, "HEIF", "image/heic", InformationPlace::Sidecar,
                TurnMethod::SidecarOrientation, EditedPictureSave::JpegBeside},
    FormatRules{PhotoFormat::Avif, "AVIF", "image/avif", InformationPlace::Sidecar,
                TurnMethod::SidecarOrientation, EditedPictureSave::JpegBeside},
    FormatRules{PhotoFormat::Png, "PNG", "image/png", InformationPlace::File,
                TurnMethod::FileOrientation, EditedPictureSave::InPlace},
    FormatRules{PhotoFormat::WebP, "WebP", "image/webp", InformationPlace::File,
                TurnMethod::FileOrientation, EditedPictureSave::InPlace},
    FormatRules{PhotoFormat::Tiff, "TIFF", "image/tiff", InformationPlace::File,
                TurnMethod::FileOrientation, EditedPictureSave::InPlace},
    FormatRules{PhotoFormat::Raw, "RAW", "image/x-dcraw", InformationPlace::Sidecar,
                TurnMethod::SidecarOrientation, EditedPictureSave::JpegBeside},
};

} // namespace

std::optional<PhotoFormat> PhotoFormatOfExtension(std::string_view extension) {
    for (const Extension& e : kExtensions)
        if (EqualsIgnoringAsciiCase(extension, e.text))
            return e.format;
    return std::nullopt;
}

std::optional<PhotoFormat> PhotoFormatOfPath(std::string_view path) {
    // The last path element is split off first, so that a dot in a folder name is not taken for an
    // extension: "trip.old/IMG" gives "IMG" and no format.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // The dot stays in the text. "IMG.1.HEIC" looks up ".HEIC", and a sidecar such as "a.jpg.xmp"
    // looks up ".xmp" and is no photo.
    return PhotoFormatOfExtension(name.substr(dot));
}

const FormatRules& RulesOf(PhotoFormat format) {
    const auto at = static_cast<std::size_t>(format);
    // Catches a format added to the enum without a row here; a negative value wraps to a huge
    // index and is caught too. Rows in the wrong order are not noticed.
    if (at >= kRules.size())
        throw std::logic_error("unknown photo format");
    return kRules[at];
}

} // namespace kestrova
