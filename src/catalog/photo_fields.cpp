/*
 * Gathers what a photo's card shows: the fields come from an asset reference, the size line from
 * the file on disk. PhotoSizeLine stats the file, settles the dimensions from its arguments, a
 * clip probe or the image header, and has SizeLine word them. It then appends a clip's running
 * time or the pair text.
 */
#include "catalog/photo_fields.h"

#include "app/string_table.h"
#include "imaging/photo_companions.h"
#include "imaging/photo_files.h"
#include "imaging/video_clip.h"
#include "platform/fixed_format.h"

#include <cstdio>
#include <sys/stat.h>

namespace kestrova {

std::vector<PhotoField> PhotoFields(const AssetRef& photo) {
    std::vector<PhotoField> fields;
    fields.reserve(std::size(kPhotoFieldOrder));
    for (const std::int32_t id : kPhotoFieldOrder)
        fields.emplace_back(photo, id);
    return fields;
}

std::string SizeLine(std::uint64_t fileBytes, int width, int height) {
    char buffer[128];
    std::string sizeText;
    if (fileBytes != 0) {
        // Whole kilobytes, rounded down: 1023 bytes gives "0 KB", and 1000 KB already reads "0.98
        // MB".
        const std::uint64_t kb = fileBytes / 1024;
        // "2.30 MB" in every locale: the line is English text.
        sizeText = kb <= 999 ? std::to_string(kb) + " KB"
                             : FormatDecimalFixed(static_cast<double>(kb) / 1024.0, 2) + " MB";
    }
    if (width == 0 || height == 0)
        return sizeText;
    // The loaded text serves as the printf format, so it must take exactly two ints, width first.
    std::string format = LoadString(138);
    if (format.empty())
        format = "%d x %d";
    std::snprintf(buffer, sizeof buffer, format.c_str(), width, height);
    return std::string(buffer) + " (" + sizeText + ")";
}

std::string PhotoSizeLine(const std::string& path, int width, int height) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    if (IsClipPath(path)) {
        // A clip's line also says how long it runs.
        try {
            // Probed even when the caller knows the dimensions, because the running time comes
            // from here.
            const ClipFacts facts = ProbeClip(path);
            if (width == 0 || height == 0) {
                width = facts.width;
                height = facts.height;
            }
            return SizeLine(static_cast<std::uint64_t>(info.st_size), width, height) + ", " +
                   FormatClipDuration(facts.durationMs);
        } catch (const std::exception&) {
            // Zero sides make SizeLine return the size text alone, dropping any dimensions passed
            // in.
            return SizeLine(static_cast<std::uint64_t>(info.st_size), 0, 0);
        }
    }
    if (width == 0 || height == 0) {
        const ImageSize size = ReadPhotoDimensions(path);
        width = size.width;
        height = size.height;
    }
    // A RAW+JPEG pair is one photo: the card says so.
    std::string line = SizeLine(static_cast<std::uint64_t>(info.st_size), width, height);
    // The size already in the line counts this file alone, not its RAW.
    if (PairedRawOf(path))
        line += ", " + std::string(kRawJpegPairText);
    return line;
}

} // namespace kestrova
