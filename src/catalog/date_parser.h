#pragma once
// Reading a date the user typed into the information card, the way the user's locale
// writes dates. Accepts:
//   - what FormatDate shows: "Tue, Sep 23, 2003", "Sep 23, 2003" (English names, and the
//     locale's full and abbreviated month and weekday names);
//   - month names in either place: "23 September 2003", "September 23 2003";
//   - ISO 8601: "2003-09-23", "2003-09-23 19:12", "2003-09-23T19:12:15";
//   - numeric dates in the locale's order of day, month and year with "/", "." or "-":
//     "9/23/2003" (month first), "23.09.2003" (day first), "2003/09/23" (a four-digit
//     first number always starts with the year); two-digit years 00-29 are 2000-2029,
//     30-99 are 1930-1999; without a year ("9/23") the current year of `now`;
//   - each followed by an optional time "19:12", "19:12:15", "7:12 PM".
// A weekday name is skipped and not checked against the date. The text is local time.
// Anything else — unknown words, impossible days such as February 30, dates outside what
// the catalog's 32-bit seconds can hold — gives no value.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct DateLocale {
    enum class Order { MonthDayYear, DayMonthYear, YearMonthDay };
    Order order = Order::MonthDayYear;
    // Lower-case names from the locale, in addition to the English ones that are always
    // understood; 12 months, 7 weekdays, or empty.
    std::vector<std::string> monthNames;
    std::vector<std::string> monthAbbreviations;
    std::vector<std::string> weekdayNames;
    std::string am;
    std::string pm;

    // The English (United States) conventions: month first.
    static DateLocale English();
    // The user's LC_TIME (LC_ALL, LC_TIME, LANG), read without changing the process's
    // locale. A locale that is not installed gives English().
    static DateLocale FromEnvironment();
    // The conventions of a named locale such as "de_DE.UTF-8"; English() when not installed.
    static DateLocale Named(const std::string& name);
};

// Seconds since 1970 for the text, or no value. `now` supplies the year of a date typed
// without one.
std::optional<std::int64_t> ParseUserDate(std::string_view text, const DateLocale& locale,
                                          std::time_t now);
std::optional<std::int64_t> ParseUserDate(std::string_view text, const DateLocale& locale);

} // namespace kestrova
