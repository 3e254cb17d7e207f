#pragma once
// The copies of the card's fields that a JPEG file keeps outside its XMP packet, brought in
// line with what the packet says (MWG 2.0 where it speaks), read and written with Exiv2:
//
//   Exif block (the picture's own directories)
//     rating     0x4746 Rating (stars, five for four), 0x4749 RatingPercent
//     caption    0x010E ImageDescription, 0x9286 UserComment (camera fillers left alone)
//     subjects   0x9C9E XPKeywords
//     date taken 0x9003 DateTimeOriginal, 0x9004 DateTimeDigitized, with OffsetTime* set
//                and SubSecTime* removed, only when the user set the date
//   IPTC-IIM records of the APP13 resource block
//     caption 2:120, keywords 2:25, places 2:92, 2:90, 2:95, 2:101 (AlignPlaceSlots),
//     date created 2:55/2:60 (and 2:62/2:63 where present) when the user set the date
//
// Only copies the file holds are changed or removed (an empty field removes them); none is
// made, except the Exif date taken the user set and IIM fields in a file that has IIM
// already. A copy that already says what the card says is left byte for byte. The IIM
// digest resource (0x0425) is set to the new records' MD5, so that MWG readers know the
// records and the packet agree.
//
// Pure computation on bytes (Exiv2 holds no state between calls); any thread, one call
// at a time per thread.

#include "photo/xmp_packet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova {

struct AlignedCopies {
    // The new block, or nothing when the old one already agrees (or cannot be read:
    // then `problem` says why, and the block is left as it is).
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string problem;
};

// `block`: the TIFF structure of the Exif segment (without "Exif\0\0"). The new block is
// at most 65,527 bytes (what one segment holds); a longer one is a problem.
AlignedCopies AlignExifCopies(std::span<const std::uint8_t> block, const EmbeddedInformation& info);

// The places of the packet in the fields IIM has too (MWG pairs them): Iptc4xmpCore:Location
// with 2:92, photoshop:City with 2:90, photoshop:State with 2:95, photoshop:Country with
// 2:101; empty where the packet has none.
struct PairedPlaces {
    std::string location, city, state, country;
};
PairedPlaces PairedPlacesOfPacket(std::string_view packet);

// `resources`: the 8BIM resource block of the APP13 segments (after "Photoshop 3.0\0",
// several segments joined). Nothing when it holds no IIM records. A place field the packet
// has (`packet`, as written) is written into its IIM dataset, so the two never differ; the
// other IIM places follow AlignPlaceSlots.
AlignedCopies AlignIptcCopies(std::span<const std::uint8_t> resources,
                              const EmbeddedInformation& info, const PairedPlaces& packet = {});

// The IIM records of a resource block with `records` in place of its 0x0404 resource and
// its digest 0x0425 (added after it when missing) set to their MD5; the other resources as
// they are.
std::vector<std::uint8_t> ReplaceIptcRecords(std::span<const std::uint8_t> resources,
                                             std::span<const std::uint8_t> records);

} // namespace kestrova
