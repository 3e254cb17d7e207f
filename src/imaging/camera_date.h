#pragma once
// When a photo was taken, as its Exif block tells it. The one place of this rule for every
// format that carries an Exif block (JPEG's APP1, HEIF's Exif item, PNG's eXIf chunk, TIFF
// and RAW directories): a format's reader finds the block and calls ReadCameraDate.
//
// The date is the first of, in the picture's own directories (never the embedded
// preview's):
//   DateTimeOriginal  0x9003 (Exif directory), with OffsetTimeOriginal 0x9011 and
//                     SubSecTimeOriginal 0x9291;
//   DateTimeDigitized 0x9004 (Exif directory), with OffsetTimeDigitized 0x9012 and
//                     SubSecTimeDigitized 0x9292;
//   DateTime          0x0132 (first directory), with OffsetTime 0x9010 and SubSecTime
//                     0x9290;
// whose value is ASCII (type 2) of 20 bytes, the first 19 reading "YYYY:MM:DD HH:MM:SS"
// (DateTimeOriginal and DateTimeDigitized may have more bytes after a zero 20th).
// A date with an offset ("+02:00") is that moment; one without is local time, daylight
// saving decided by the zone's rules for that day (a camera clock shows the time of day
// of its place, summer time included).

#include "imaging/exif_directory_walk.h"
#include "platform/local_time.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::uint16_t kCameraDateTag = 0x0132;
inline constexpr std::uint16_t kDateTimeOriginalTag = 0x9003;
inline constexpr std::uint16_t kDateTimeDigitizedTag = 0x9004;
inline constexpr std::uint16_t kOffsetTimeTag = 0x9010;
inline constexpr std::uint16_t kOffsetTimeOriginalTag = 0x9011;
inline constexpr std::uint16_t kOffsetTimeDigitizedTag = 0x9012;
inline constexpr std::uint16_t kSubSecTimeTag = 0x9290;
inline constexpr std::uint16_t kSubSecTimeOriginalTag = 0x9291;
inline constexpr std::uint16_t kSubSecTimeDigitizedTag = 0x9292;

// The first 19 characters of `text` as "YYYY:MM:DD HH:MM:SS" (colons at 4, 7, 13 and 16, a
// blank at 10, digits elsewhere) converted as local time, daylight saving as the zone
// decides. 0 (no date) for anything else: a shorter text, other punctuation, a field out of
// range (month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60, so a camera's
// "0000:00:00" blank is no date) or a failed conversion.
std::time_t ParseCameraDate(std::string_view text);
// The same text's six fields, unconverted; nothing where ParseCameraDate gives 0 for the
// text's form or ranges.
std::optional<DateFields> CameraDateFields(std::string_view text);

// An Exif offset text "+HH:MM" or "-HH:MM" (up to 14 hours) in seconds east of UTC;
// nothing for anything else (a blank "   :  " included).
std::optional<int> ParseExifOffset(std::string_view text);

struct CameraDate {
    std::time_t when = 0;             // 0: the block has no readable date
    std::uint16_t tag = 0;            // the tag it came from
    std::string text;                 // its 19 characters as written
    std::optional<int> offsetSeconds; // the offset tag's, east of UTC
    std::string subSeconds;           // the digits of the fraction tag, "" when none
};

// The date taken of an Exif block (the TIFF structure, without "Exif\0\0"), by the rule
// above; when 0 for nothing. One walk of the two directories; bounded.
CameraDate ReadCameraDate(std::span<const std::uint8_t> block);

// ReadCameraDate(block).when.
std::time_t CameraDateOfExif(std::span<const std::uint8_t> block);

} // namespace kestrova
