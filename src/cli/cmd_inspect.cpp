// kestrova-cli inspect FILE: what the program reads from a JPEG file without decoding it:
// whether the name is a photo's, the header's size and channels, the camera date, whether
// an XMP packet is there, and the segments in file order.
//
// Output, one "name<TAB>value" line each: is-photo, file-width, file-height, channels,
// camera-date (ISO 8601 local time, or "-"), has-xmp, orientation (the Exif orientation
// tag, 1 to 8, or "-" when the file has none); then one line per segment:
// "segment<TAB>MARKER<TAB>OFFSET<TAB>LENGTH" with the marker in hex (1000 for the scan
// data after the start of scan) and the payload's offset and length in bytes.

#include "cli/commands.h"
#include "cli/photo_argument.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_files.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestrova::cli {
namespace {

std::string IsoLocalTime(std::time_t time) {
    if (time == 0)
        return "-";
    std::tm parts{};
    localtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
    return text;
}

} // namespace

int RunInspect(CliArgs& args) {
    const std::string path = args.ExactPositionals(1)[0];
    RequireFileToRead(path);
    // A file that cannot be read at all is an error before anything is printed.
    std::unique_ptr<MappedFile> file;
    try {
        file = std::make_unique<MappedFile>(path, "cannot open the file");
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }

    JpegHeaderInfo header;
    try {
        header = ReadJpegHeader(file->Bytes());
    } catch (const std::exception&) {
        header = {}; // not readable as a JPEG header: zeros
    }
    JpegSegmentIndex index;
    std::string indexError;
    try {
        index.OpenFile(path);
    } catch (const std::exception& e) {
        indexError = e.what();
    }
    bool hasXmp = false;
    for (std::size_t n = 0; n < index.Count(kApp1Marker); ++n)
        hasXmp = hasXmp || index.IsXmpSegment(*index.Find(kApp1Marker, n));

    std::cout << "is-photo\t" << (IsPhotoPath(path) ? 1 : 0) << "\n"
              << "file-width\t" << header.width << "\n"
              << "file-height\t" << header.height << "\n"
              << "channels\t" << header.channels << "\n"
              << "camera-date\t" << IsoLocalTime(index.CameraDate()) << "\n"
              << "has-xmp\t" << (hasXmp ? 1 : 0) << "\n";
    const std::optional<int> orientation = JpegOrientationTag(file->Bytes());
    std::cout << "orientation\t" << (orientation ? std::to_string(*orientation) : "-") << "\n";
    for (std::size_t i = 0; i < index.Count(); ++i) {
        const JpegSegment segment = index.Segment(i);
        std::cout << "segment\t" << Hex(segment.marker) << "\t" << segment.offset << "\t"
                  << segment.length << "\n";
    }
    if (!indexError.empty())
        throw std::runtime_error(path + ": " + indexError);
    return kExitOk;
}

} // namespace kestrova::cli
