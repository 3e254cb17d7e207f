/*
 * Fills a C tm from calendar fields and lets mktime apply the process's time zone, optionally
 * refusing a date that mktime had to shift.
 */
#include "platform/local_time.h"

namespace kestrova {

std::optional<std::time_t> LocalTimeFromFields(const DateFields& fields, DaylightSaving saving,
                                               bool exactDay) {
    std::tm tm{};
    tm.tm_year = fields.year - 1900;
    tm.tm_mon = fields.month - 1;
    tm.tm_mday = fields.day;
    tm.tm_hour = fields.hour;
    tm.tm_min = fields.minute;
    tm.tm_sec = fields.second;
    tm.tm_isdst = saving == DaylightSaving::Decide ? -1 : 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    // mktime rewrites tm in normal form, so 30 February 2023 comes back as 2 March and fails this
    // comparison.
    if (exactDay && (tm.tm_mday != fields.day || tm.tm_mon != fields.month - 1 ||
                     tm.tm_year != fields.year - 1900))
        return std::nullopt;
    return t;
}

} // namespace kestrova
