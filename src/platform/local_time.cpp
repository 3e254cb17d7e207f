/*
 * Turns calendar fields into seconds since 1970 and back through the C library: mktime where the
 * process's zone applies, timegm where the offset is given, localtime_r for the way back.
 */
#include "platform/local_time.h"

namespace kestrova {
namespace {

std::tm FieldsToTm(const DateFields& fields) {
    std::tm tm{};
    tm.tm_year = fields.year - 1900;
    tm.tm_mon = fields.month - 1;
    tm.tm_mday = fields.day;
    tm.tm_hour = fields.hour;
    tm.tm_min = fields.minute;
    tm.tm_sec = fields.second;
    return tm;
}

} // namespace

std::optional<std::time_t> LocalTimeFromFields(const DateFields& fields, DaylightSaving saving,
                                               bool exactDay) {
    std::tm tm = FieldsToTm(fields);
    tm.tm_isdst = saving == DaylightSaving::Decide ? -1 : 0;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    // mktime rewrites tm to a real date, so February 30, 2023 comes back as March 2 and no longer
    // matches the fields.
    if (exactDay && (tm.tm_mday != fields.day || tm.tm_mon != fields.month - 1 ||
                     tm.tm_year != fields.year - 1900))
        return std::nullopt;
    return t;
}

std::optional<std::time_t> TimeFromFieldsAt(const DateFields& fields, int offsetSeconds) {
    std::tm tm = FieldsToTm(fields);
    const std::time_t utc = ::timegm(&tm);
    // -1 is also a real time, the last second of 1969 in UTC, so in that year it is not taken for
    // a failure.
    if (utc == static_cast<std::time_t>(-1) && fields.year != 1969)
        return std::nullopt;
    return utc - offsetSeconds;
}

std::optional<LocalDate> LocalDateOf(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return std::nullopt;
    return LocalDate{
        {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
        static_cast<int>(tm.tm_gmtoff)};
}

} // namespace kestrova
