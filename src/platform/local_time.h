#pragma once
// Dates read from fields (a camera's text, a typed date, a stored stamp, a date in an XMP
// packet) turned into seconds since 1970: one conversion, so that every reader treats
// daylight saving, zone offsets and impossible days alike. "Local" is the process's time
// zone (TZ).

#include <ctime>
#include <optional>

namespace kestrova {

struct DateFields {
    int year = 1970;
    int month = 1; // 1-12
    int day = 1;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const DateFields&, const DateFields&) = default;
};

enum class DaylightSaving {
    Decide,       // the time zone rules decide whether the fields are summer time
    StandardTime, // the fields are standard time, summer or not
};

// The fields as local time, or nothing when the C library cannot convert them. With
// `exactDay` a day the month does not have (February 30) is nothing too, instead of
// rolling over into the next month.
std::optional<std::time_t> LocalTimeFromFields(const DateFields& fields, DaylightSaving saving,
                                               bool exactDay = false);

// The fields as the time of a zone `offsetSeconds` east of UTC (a date written with "+02:00"
// gives 7200, "Z" 0); nothing for fields the C library cannot convert.
std::optional<std::time_t> TimeFromFieldsAt(const DateFields& fields, int offsetSeconds);

// The local fields of `t` and the offset east of UTC in effect then (summer time included);
// nothing when `t` has no local time.
struct LocalDate {
    DateFields fields;
    int offsetSeconds = 0;
};
std::optional<LocalDate> LocalDateOf(std::time_t t);

} // namespace kestrova
