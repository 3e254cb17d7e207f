#pragma once
// What a saved edit does to the information that describes the picture itself, so that
// it stays right: the face regions of the packet (the Metadata Working Group's mwg-rs
// regions, with their AppliedToDimensions, and Microsoft's MP regions), measured on the
// stored pixels, move with a turn, a crop and the turn that makes a tagged photo's pixels
// upright; the Exif block's thumbnail is made again from the new picture (a turned photo
// never shows a sideways thumbnail, a black-and-white one no colour thumbnail), and its
// pixel size follows the picture.
//
// Pure computation on bytes and pixels (Exempi and Exiv2 calls); any thread, one call at a
// time per thread.

#include "imaging/crop_geometry.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/photo_image.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// One step of an edit's geometry, on the picture as shown (upright).
struct GeometryStep {
    enum Kind { TurnClockwise, TurnCounterClockwise, Crop } kind = TurnClockwise;
    CropRect cut;              // Crop: the rectangle kept
    int width = 0, height = 0; // Crop: the size of the picture it was cut from
};

// From the picture as the file stored it to the picture as the edit stores it: the file's
// orientation tag (the stored pixels turned upright), then the steps in order. The new
// picture is stored upright (tag 1).
struct GeometryChange {
    int orientation = 1;
    std::vector<GeometryStep> steps;
    bool Empty() const { return orientation == 1 && steps.empty(); }
};

// A normalised rectangle on the stored picture, [left, right) x [top, bottom) in 0..1,
// moved by `change`; nothing when no part of it is left (cropped away).
struct NormalRect {
    double left = 0, top = 0, right = 0, bottom = 0;
};
std::optional<NormalRect> MoveRect(const NormalRect& rect, const GeometryChange& change);

// The packet with its regions moved by `change` and AppliedToDimensions set to `newSize`
// (regions cropped away are gone), in the program's form with `about`; nothing when the
// packet has no regions or does not parse (it is left as it is).
std::optional<std::string> PacketWithRegionsMoved(std::string_view packet,
                                                  const GeometryChange& change, ImageSize newSize,
                                                  const std::string& about);

// The Exif block with `thumbnail` (a small JPEG of the new picture) in place of its
// thumbnail, removed when `thumbnail` is empty or would not fit the segment, and its pixel
// size (0xA002, 0xA003) set to `newSize` where it has one; nothing when the block has no
// thumbnail and no pixel size, or cannot be read.
std::optional<std::vector<std::uint8_t>>
ExifBlockForNewPicture(std::span<const std::uint8_t> block, std::span<const std::uint8_t> thumbnail,
                       ImageSize newSize);

// The Exif thumbnail of `picture`: fitted into 160 x 160, quality 75; empty when it cannot
// be made.
std::vector<std::uint8_t> ExifThumbnailOf(const PhotoImage& picture);

// A re-encoded photo's file (as EncodeJpegFile made it, its Exif block set upright) with its
// Exif thumbnail made from `picture` (the edited pixels), its pixel size and its regions
// moved by `change`; `about` is the photo ID the packet names. The bytes as they were when
// nothing needs changing.
std::vector<std::uint8_t> EditedJpegWithInformation(std::vector<std::uint8_t> jpeg,
                                                    const GeometryChange& change,
                                                    const PhotoImage& picture,
                                                    const std::string& about);

// After a lossless turn of the JPEG at `path` (its blocks turned by `change`), the same for
// the file itself: its Exif thumbnail made again from the turned picture, its regions
// moved. False, the file as the turn left it, when it cannot be read or written; `failure`
// then says why. Blocks on the file (a durable rewrite when anything changes).
bool AlignAfterLosslessTurn(const std::string& path, const GeometryChange& change,
                            const std::string& about, std::string* failure = nullptr);

} // namespace kestrova
