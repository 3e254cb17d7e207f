#pragma once
// The camera date of a photo: Exif tag 306 (0x0132), an ASCII value of 20 bytes whose
// first 19 read "YYYY:MM:DD HH:MM:SS".

#include <ctime>
#include <optional>
#include <span>
#include <string_view>

#include "imaging/exif_directory_walk.h"

namespace kestrova {

inline constexpr std::uint16_t kCameraDateTag = 0x0132;

// The first 19 characters of `text` as "YYYY:MM:DD HH:MM:SS" (colons at 4, 7, 13 and 16, a
// blank at 10, digits elsewhere) converted as local time with daylight saving off. 0 (no
// date) for anything else: a shorter text, other punctuation, a field out of range (month
// 1-12, day 1-31, hour 0-23, minute 0-59, second 0-60, so a camera's "0000:00:00" blank
// is no date) or a failed conversion.
std::time_t ParseCameraDate(std::string_view text);

// The camera date of an Exif block: 0 unless tag 0x0132 has type 2 and count 20.
std::time_t CameraDateOfExif(std::span<const std::uint8_t> block);

} // namespace kestrova
