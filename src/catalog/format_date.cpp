/*
 * Converts catalog times to local-time text for display, stamps and ISO output, and reads stamp
 * text back. The formatting functions and SameLocalDay share LocalTime, so a time that cannot be
 * broken down gives an empty text or false.
 */
#include "catalog/format_date.h"

#include "app/string_table.h"
#include "platform/fixed_format.h"
#include "platform/local_time.h"

#include <cstdio>
#include <ctime>

namespace kestrova {

namespace {

bool LocalTime(std::int64_t t, std::tm& out) {
    const auto value = static_cast<std::time_t>(t);
    return localtime_r(&value, &out) != nullptr;
}

} // namespace

std::string FormatDate(std::int64_t t, bool withWeekday) {
    std::tm tm{};
    if (!LocalTime(t, tm))
        return {};
    std::string format = LoadString(withWeekday ? 237 : 143);
    // Falls back to built-in patterns when the string table has no text.
    if (format.empty())
        format = withWeekday ? "%a, %b %#d, %Y" : "%b %#d, %Y";
    return FormatTimeFixed(format, tm);
}

std::string StampDateText(std::int64_t t) {
    std::tm tm{};
    if (!LocalTime(t, tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999)
        return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::int64_t ParseStampDateText(std::string_view text) {
    const std::string copy(text); // sscanf needs the terminating zero
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The field widths do the splitting: "20030923191215" scans as 2003, 9, 23, 19, 12, 15. The
    // failure value 0 is also the valid time 1970-01-01 00:00 UTC, so callers cannot tell them
    // apart.
    if (std::sscanf(copy.c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute,
                    &second) != 6)
        return 0;
    const auto t =
        LocalTimeFromFields({year, month, day, hour, minute, second}, DaylightSaving::Decide);
    return t ? static_cast<std::int64_t>(*t) : 0;
}

std::string FormatIsoLocalDate(std::int64_t t) {
    std::tm tm{};
    if (!LocalTime(t, tm))
        return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

// Compares calendar fields, not elapsed time: 23:59 and 00:01 two minutes later are different
// days.
bool SameLocalDay(std::int64_t a, std::int64_t b) {
    std::tm ta{}, tb{};
    if (!LocalTime(a, ta) || !LocalTime(b, tb))
        return false;
    return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}

} // namespace kestrova
