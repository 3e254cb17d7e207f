#pragma once
// The camera's orientation tag (Exif 0x0112 in the first image directory): how the stored
// pixels must be turned or mirrored to stand upright. Almost every camera and phone keeps
// a portrait photo as landscape pixels with this tag, so every path that shows, prints,
// sends or rewrites a photo goes through here.
//
// The eight values, as Exif defines them, each the step from the stored picture to the
// upright one: 1 as stored, 2 mirrored left-right, 3 turned half round, 4 mirrored
// top-bottom, 5 mirrored about the top-left to bottom-right diagonal, 6 turned a quarter
// clockwise, 7 mirrored about the other diagonal, 8 turned a quarter counter-clockwise.
// Anything else (a missing tag, 0, 9 and up) counts as 1.
//
// Everything here reads bounded bytes only: a damaged Exif block gives 1.

#include "imaging/pixel_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrova {

inline constexpr std::uint16_t kOrientationTag = 0x0112;
inline constexpr int kUpright = 1;
// Stored a quarter turn from upright: shown turned clockwise (6) or counter-clockwise (8).
inline constexpr int kTurnedClockwise = 6;
inline constexpr int kTurnedCounterClockwise = 8;

// The tag of an Exif block (the TIFF structure without "Exif\0\0"), 1 to 8; nothing when
// the block has no such tag in its first directory or the value is not 1 to 8.
std::optional<int> ExifBlockOrientation(std::span<const std::uint8_t> block);

// The tag of a JPEG stream (its Exif APP1 segment, as the segment index finds it), read
// from the segments before the first scan only; nothing when absent or out of range.
std::optional<int> JpegOrientationTag(std::span<const std::uint8_t> jpeg);
// The same as a transform: 1 when absent or out of range.
inline int JpegOrientation(std::span<const std::uint8_t> jpeg) {
    return JpegOrientationTag(jpeg).value_or(kUpright);
}

// Writes 1 into the orientation tag of a JPEG stream in place (same length, nothing else
// changes). False when the stream has no orientation tag to write (nothing changed).
bool SetJpegOrientationUpright(std::span<std::uint8_t> jpeg);

// The same for an Exif block (the TIFF structure without "Exif\0\0").
bool SetExifBlockUpright(std::span<std::uint8_t> block);
// Writes `orientation` (1 to 8) into the block's orientation tag in place. False, nothing
// changed, when the block has no such tag or the value is out of range.
bool SetExifBlockOrientation(std::span<std::uint8_t> block, int orientation);
// A copy of the Exif block `block` whose orientation tag says `orientation` (1 to 8): the
// value changed in place when the first directory has the tag; else a copy of that
// directory with the tag added is put at the block's end and named as the first (every
// other value keeps its offset); a block too damaged for that gives a new block holding
// the tag alone. An empty `block` gives that new block too.
std::vector<std::uint8_t> ExifBlockWithOrientation(std::span<const std::uint8_t> block,
                                                   int orientation);

// Whether the orientation swaps width and height (5 to 8).
constexpr bool OrientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// The transform that does `first`, then `second` (both 1 to 8, out-of-range values as 1).
int CombineOrientations(int first, int second);
// The transform of a clockwise turn by 0, 90, 180 or 270 degrees (others: 1).
int OrientationOfTurn(int clockwiseDegrees);

// Where the upright pixel (x, y) of a picture stored as width x height comes from in the
// stored picture.
struct StoredPoint {
    int x = 0;
    int y = 0;
};
StoredPoint UprightToStored(int orientation, int width, int height, int x, int y);
// The other way: where the stored pixel (x, y) lands in the upright picture.
StoredPoint StoredToUpright(int orientation, int width, int height, int x, int y);

// The upright copy of 3- or 4-byte pixels (the fourth byte dropped): 24-bit rows padded
// to 4 bytes with zero padding, width and height swapped for 5 to 8. Nothing for an
// invalid view.
struct OrientedPixels {
    std::unique_ptr<std::uint8_t[]> pixels;
    int width = 0;
    int height = 0;
};
OrientedPixels OrientPixels(const PixelView& stored, int orientation);

} // namespace kestrova
