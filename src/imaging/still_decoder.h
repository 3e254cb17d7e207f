#pragma once
// The decoding seam of every still format other than JPEG (HEIF/HEIC, AVIF, PNG, WebP,
// TIFF, camera RAW): one decoder per format, each reading a whole file held in memory
// (mapped by the caller) through the well-kept library of its field. A decoder gives the
// picture's size and orientation and the information the file carries (camera date, the
// Exif fields other programs use, the XMP packet) without decoding pixels, and decodes
// either the cheapest picture that covers a box or the whole picture.
//
// Pixels come out as the file stores them (the orientation tag not applied; HEIF's own
// turn and mirror are, as that format asks): 24-bit blue-green-red rows RowStride(width, 3)
// apart, top row first, zero padding. Transparent parts are laid on white.
//
// Untrusted bytes: every decoder bounds its reads, refuses a picture whose pixels would
// pass kMaxDecodedBytes before allocating them, and reports a bad file as
// std::domain_error naming the format and the library's reason. Decoders keep no state:
// several threads may use one at once.

#include "imaging/camera_date.h"
#include "imaging/file_fields.h"
#include "imaging/photo_format.h"
#include "imaging/pixel_view.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>

namespace kestrova {

// What a file says about itself, read without decoding its pixels.
struct StillFacts {
    int width = 0; // the stored picture's size (for HEIF: after its own turn)
    int height = 0;
    int orientation = 1;        // Exif orientation, 1 to 8: the step from stored to upright
    CameraDate cameraDate;      // of the Exif block, as for a JPEG (camera_date.h); when 0 for none
    ExifInformationFields exif; // rating, description, keywords of the Exif block
    std::string packet;         // the file's own XMP packet, empty when none
    bool lossless = false;      // the file's pixels are stored without loss
};

struct StoredPicture {
    std::unique_ptr<std::uint8_t[]> pixels; // 24-bit rows, RowStride(width, 3) apart
    int width = 0;
    int height = 0;
};

class StillDecoder {
public:
    virtual ~StillDecoder() = default;
    // Blocks on nothing: the bytes are in memory (mapped pages may still fault in).
    virtual StillFacts ReadFacts(std::span<const std::uint8_t> file) const = 0;
    // The cheapest picture the file holds whose size still covers `coverWidth` x
    // `coverHeight` (stored orientation): an embedded thumbnail or preview where the
    // format has one that large, or the picture decoded at a reduced scale where the codec
    // can, else the whole picture. 0 x 0 asks for the whole picture at full size (for
    // RAW: developed from the sensor data). The picture may be larger than asked; the
    // caller scales it.
    virtual StoredPicture Decode(std::span<const std::uint8_t> file, int coverWidth,
                                 int coverHeight) const = 0;
};

// The decoder of a still format; throws std::logic_error for JPEG, which has its own
// byte-exact paths (jpeg_image.h).
const StillDecoder& DecoderFor(PhotoFormat format);

// The text of a bad-file error: "Cannot read FORMAT file: REASON".
std::string BadStillFileText(PhotoFormat format, std::string_view reason);

// Shared by the decoders: the facts an Exif block (a TIFF structure) gives, into `facts`.
void ReadExifFacts(std::span<const std::uint8_t> block, StillFacts& facts);

// A picture of width x height in 24-bit rows, refusing sizes below 1 or whose pixels would
// pass kMaxDecodedBytes (domain error naming `format`).
StoredPicture AllocatePicture(PhotoFormat format, int width, int height);

// Blue-green-red-alpha rows (alpha not premultiplied) laid on white into `picture`, which
// has the same size: what a viewer shows of a transparent part, mixed as sRGB values are.
void LayOnWhite(const std::uint8_t* bgra, std::size_t stride, StoredPicture& picture);

} // namespace kestrova
