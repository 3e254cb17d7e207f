#pragma once
// What other photo programs leave in a JPEG file outside the XMP packet: the IPTC-IIM
// records of the Photoshop resource block in APP13 (caption, headline, keywords, city,
// state, country) and the Exif rating, description and Windows keywords. Read with one
// segment index together with the camera date and the packet, so the import maps each
// photo once.
//
// Pure reading: nothing here writes a file. Hostile data ends the reading of its block
// without a result; no offset is trusted before it is checked.

#include "imaging/camera_date.h"
#include "imaging/jpeg_segment_index.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The IPTC-IIM datasets the catalog has a home for, as UTF-8 (1:90 naming UTF-8 keeps the
// bytes; any other coded character set is read as Latin-1). Repeated keywords keep their
// order; of a repeated non-repeatable dataset the first counts.
struct IptcIimFields {
    std::string caption;               // 2:120 Caption/Abstract
    std::string headline;              // 2:05 Object Name
    std::vector<std::string> keywords; // 2:25
    std::string sublocation;           // 2:92 Sub-location
    std::string city;                  // 2:90
    std::string state;                 // 2:95 Province/State
    std::string country;               // 2:101 Country Name
    std::string dateCreated;           // 2:55 Date Created, "CCYYMMDD"
    std::string timeCreated;           // 2:60 Time Created, "HHMMSS+HHMM"
    // The resource block's IPTC digest (0x0425) is not the MD5 of these records: a program
    // that does not keep the XMP packet in step changed them after the packet was written
    // (MWG). False without a digest.
    bool changedSincePacket = false;
    bool Empty() const {
        return caption.empty() && headline.empty() && keywords.empty() && sublocation.empty() &&
               city.empty() && state.empty() && country.empty() && dateCreated.empty();
    }
};

// When the IIM records say the photo was taken (2:55, with 2:60 when there is one, its
// offset included); 0 when they do not say, or not readably.
std::time_t IimDateCreated(const IptcIimFields& iim);

// The IIM records of a stream of 8BIM resources (an APP13 payload after its
// "Photoshop 3.0" name and zero byte); resource 0x0404 holds them.
IptcIimFields ParseIptcIimResources(std::span<const std::uint8_t> resources);
// The IIM datasets themselves (the content of resource 0x0404).
IptcIimFields ParseIptcIimRecords(std::span<const std::uint8_t> records);

// Exif properties other programs use for the photo's information, from the picture's own
// directories (the first and the Exif directory).
struct ExifInformationFields {
    int rating = 0;                      // 0x4746 Rating (SHORT); 0 when absent
    std::string description;             // 0x010E ImageDescription, blanks trimmed
    std::vector<std::string> xpKeywords; // 0x9C9E XPKeywords (UTF-16LE, ";" separated)
    std::string userComment;             // 0x9286 UserComment (DecodeUserComment), trimmed
    std::string make;                    // 0x010F Make, blanks trimmed
    std::string model;                   // 0x0110 Model, blanks trimmed
};

// The text of an Exif UserComment value: after its 8-byte character code ("ASCII",
// "UNICODE" in the block's byte order, or eight zeros for undefined, read as UTF-8 or
// Latin-1) up to the first zero, blanks trimmed at both ends; nothing for "JIS" and codes
// it does not know.
std::optional<std::string> DecodeUserComment(std::span<const std::uint8_t> value, bool bigEndian);

// Exif ASCII text as UTF-8: up to its first zero, read as UTF-8 when it is valid UTF-8 and
// as Latin-1 otherwise (Exif calls it ASCII; writers put either there).
std::string ExifText(std::span<const std::uint8_t> value);

ExifInformationFields ReadExifInformationFields(std::span<const std::uint8_t> exifBlock);

// Everything the import reads from a photo file's header in one pass.
struct FileInformationFields {
    CameraDate cameraDate; // of the Exif block (camera_date.h); when 0 for none
    std::string packet;    // the first XMP packet, empty when none
    IptcIimFields iim;
    ExifInformationFields exif;
};

// A JPEG's information segments as they are: the first XMP packet, the Exif block (the
// TIFF structure) and the 8BIM resources of its "Photoshop 3.0" APP13 segments joined
// (a resource block split over several segments is one block); empty where it has none.
struct FileSegments {
    std::string packet;
    std::vector<std::uint8_t> exifBlock;
    std::vector<std::uint8_t> photoshopResources;
};
FileSegments InformationSegmentsOf(const JpegSegmentIndex& index);

// Reads `index`'s segments (the whole APP13 chain: a resource block split over several
// segments is joined first).
FileInformationFields ReadFileInformationFields(const JpegSegmentIndex& index);
// Opens `path` as a JPEG; throws what JpegSegmentIndex::OpenFile throws.
FileInformationFields ReadFileInformationFields(const std::string& path);

// Only the packet of ReadFileInformationFields(path), read with an open, one read of the
// file's first 4 KB, one for the packet and one for each segment header beyond the first
// read: what a pass over every photo's packet needs. Throws what
// ReadFileInformationFields(path) throws, for the same files (missing, not a JPEG, segments
// that end before a start of scan).
std::string ReadXmpPacket(const std::string& path);
// The same from a regular file open for reading and its size as fstat gave it (`fd` stays
// open; its offset is not used).
std::string ReadXmpPacket(int fd, std::uint64_t size);
// The same into `packet`, whose room is used again: a pass over many files allocates
// nothing for their packets. Empty when the file has none; undefined when it throws.
void ReadXmpPacket(int fd, std::uint64_t size, std::string& packet);

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view text);

} // namespace kestrova
