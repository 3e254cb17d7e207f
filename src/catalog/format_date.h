#pragma once
// Dates of photos: seconds since 1970, shown and stored in the local time of the process's
// time zone (TZ). Tests fix the zone with setenv("TZ") + tzset().

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// The date as the user reads it: string 237 "%a, %b %#d, %Y" with the weekday, else string
// 143 "%b %#d, %Y" ("#" drops the leading zero of the day), in the C library's current
// LC_TIME, at most 127 bytes. Empty when `t` has no local time.
std::string FormatDate(std::int64_t t, bool withWeekday);

// The sortable 14-digit local-time text that date stamps store ("%Y%m%d%H%M%S"). Empty when
// `t` has no local time or its year does not fit four digits.
std::string StampDateText(std::int64_t t);

// Reads a stamp's text back the way it was written: "%4d%2d%2d%2d%2d%2d" (year, month,
// day, hour, minute, second) taken as local time. 0 when the text does not scan.
std::int64_t ParseStampDateText(std::string_view text);

// ISO 8601 local time without a zone, "2003-09-23T19:12:15"; empty when `t` has no local
// time. What kestrova-cli prints.
std::string FormatIsoLocalDate(std::int64_t t);

// Whether both times fall on the same local calendar day (year, month and day).
bool SameLocalDay(std::int64_t a, std::int64_t b);

} // namespace kestrova
