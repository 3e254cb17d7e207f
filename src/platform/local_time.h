#pragma once
// Dates read from fields (a camera's text, a typed date, a stored stamp) turned into seconds
// since 1970 in local time: one conversion, so that every reader treats daylight saving and
// impossible days alike.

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
};

enum class DaylightSaving {
    Decide,       // the time zone rules decide whether the fields are summer time
    StandardTime, // the fields are standard time, summer or not (camera clocks)
};

// The fields as local time, or nothing when the C library cannot convert them. With
// `exactDay` a day the month does not have (February 30) is nothing too, instead of
// rolling over into the next month.
std::optional<std::time_t> LocalTimeFromFields(const DateFields& fields, DaylightSaving saving,
                                               bool exactDay = false);

} // namespace kestrova
