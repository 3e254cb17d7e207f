// Dates of photos: the stamp text, the dates shown on the card, and reading what the user
// types, with the time zone fixed by the test.

#include "annotation_fixture.h"
#include "catalog/date_parser.h"
#include "catalog/format_date.h"

namespace kestrova::test {
namespace {

TEST(StampDateText, RoundTripsLocalTimeAcrossSummerTime) {
    // Set before any LocalTime call, because both the expected values and the code under test read
    // the process's time zone.
    ScopedTimeZone zone("Europe/Berlin");
    // Berlin's clocks jumped from 2:00 to 3:00 on 30 March 2003, so the first two times are one
    // second apart although their texts differ by an hour. July adds a date well inside summer
    // time, and December one outside it.
    for (const std::int64_t t :
         {LocalTime(2003, 3, 30, 1, 59, 59), LocalTime(2003, 3, 30, 3, 0, 0),
          LocalTime(2003, 7, 1, 12, 0, 0), LocalTime(1999, 12, 31, 23, 59, 59)}) {
        const std::string text = StampDateText(t);
        // Four digits for the year and two each for month, day, hour, minute and second make 14.
        // Text of another length would not be read back.
        ASSERT_EQ(text.size(), 14u) << text;
        EXPECT_EQ(ParseStampDateText(text), t) << text;
    }
    EXPECT_EQ(StampDateText(LocalTime(2003, 9, 23, 19, 12, 15)), "20030923191215");
}

TEST(StampDateText, TextThatDoesNotScanIsNoDate) {
    ScopedTimeZone zone("UTC");
    // Zero is the parser's answer for "no date", so callers must test for it before using the
    // value as a time.
    EXPECT_EQ(ParseStampDateText(""), 0);
    EXPECT_EQ(ParseStampDateText("beach"), 0);
    EXPECT_EQ(ParseStampDateText("2003092319"), 0) << "too short";
    EXPECT_EQ(ParseStampDateText("20030923191215"), LocalTime(2003, 9, 23, 19, 12, 15));
}

TEST(FormatDate, UsesTheTablesFormatsWithoutLeadingZeros) {
    ScopedTimeZone zone("UTC");
    // The second argument decides whether the weekday is put in front. The day is written without
    // padding, as in "Sep 3", whereas the ISO form keeps its zeros.
    EXPECT_EQ(FormatDate(LocalTime(2003, 9, 23), true), "Tue, Sep 23, 2003");
    EXPECT_EQ(FormatDate(LocalTime(2003, 9, 3), false), "Sep 3, 2003");
    EXPECT_EQ(FormatIsoLocalDate(LocalTime(2003, 9, 3, 7, 5, 9)), "2003-09-03T07:05:09");
}

TEST(FormatDate, ShowsLocalTimeOfTheZone) {
    ScopedTimeZone zone("America/New_York");
    // 2003-09-24 02:00 UTC is still the 23rd in New York.
    EXPECT_EQ(FormatDate(1064368800, false), "Sep 23, 2003");
    // The calendar day counts, not the distance: midnight of the 23rd is 22 hours away and
    // matches, while midnight of the 24th is just two hours away and does not.
    EXPECT_TRUE(SameLocalDay(1064368800, LocalTime(2003, 9, 23, 0, 0, 0)));
    EXPECT_FALSE(SameLocalDay(1064368800, LocalTime(2003, 9, 24, 0, 0, 0)));
}

struct ParseCase {
    const char* name;
    const char* text;
    // Settles how purely numeric dates are read. Dates with a month name and ISO dates must give
    // the same result whatever it says.
    DateLocale::Order order;
    int year, month, day, hour, minute, second; // year 0: no value
};
class ParseUserDates : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUserDates, ReadsTheFormsAUserTypes) {
    ScopedTimeZone zone("UTC");
    const ParseCase& c = GetParam();
    DateLocale locale = DateLocale::English();
    locale.order = c.order;
    // A fixed present keeps the cases without a year stable: "9/23" must become 2026 whenever the
    // test is run.
    const std::time_t now = LocalTime(2026, 6, 15);
    const auto got = ParseUserDate(c.text, locale, now);
    if (c.year == 0) {
        EXPECT_FALSE(got.has_value()) << c.text;
    } else {
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second)) << c.text;
    }
}

constexpr auto kMdy = DateLocale::Order::MonthDayYear;
constexpr auto kDmy = DateLocale::Order::DayMonthYear;
constexpr auto kYmd = DateLocale::Order::YearMonthDay;

// Two-digit years go to either century: 03 becomes 2003 and 75 becomes 1975. At 12 am the hour
// turns into 0, so 12:05 am is 0:05, while 7:12 PM gains twelve hours. The year 2040 is refused
// because signed 32-bit seconds run out in January 2038. Impossible dates such as February 30 give
// no value instead of rolling over into March.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUserDates,
    ::testing::Values(
        ParseCase{"card_with_weekday", "Tue, Sep 23, 2003", kMdy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"card_without_weekday", "Sep 3, 2003", kDmy, 2003, 9, 3, 0, 0, 0},
        ParseCase{"full_month_first", "September 23 2003", kMdy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"day_then_month", "23 sept. 2003", kMdy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"iso_date", "2003-09-23", kDmy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"iso_with_t", "2003-09-23T19:12:15", kMdy, 2003, 9, 23, 19, 12, 15},
        ParseCase{"iso_with_blank", "2003-09-23 19:12", kMdy, 2003, 9, 23, 19, 12, 0},
        ParseCase{"us_numeric", "9/23/2003", kMdy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"us_with_pm", "9/23/2003 7:12 PM", kMdy, 2003, 9, 23, 19, 12, 0},
        ParseCase{"noon_am", "9/23/2003 12:05 am", kMdy, 2003, 9, 23, 0, 5, 0},
        ParseCase{"european_dots", "23.09.2003", kDmy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"european_two_digit_year", "23/9/03", kDmy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"old_two_digit_year", "1/2/75", kMdy, 1975, 1, 2, 0, 0, 0},
        ParseCase{"year_first_locale", "2003/9/23", kYmd, 2003, 9, 23, 0, 0, 0},
        ParseCase{"no_year_is_this_year", "9/23", kMdy, 2026, 9, 23, 0, 0, 0},
        ParseCase{"no_year_day_first", "23.9", kDmy, 2026, 9, 23, 0, 0, 0},
        ParseCase{"blanks_around", "  Sep 23, 2003  ", kMdy, 2003, 9, 23, 0, 0, 0},
        ParseCase{"us_order_refuses_day_13_as_month", "23/9/2003", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"february_30", "Feb 30, 2003", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"unknown_word", "yesterday", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"two_months", "Sep Oct 3 2003", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"time_alone", "19:12", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"hour_25", "9/23/2003 25:00", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"beyond_32_bit_seconds", "Jan 1, 2040", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"empty", "", kMdy, 0, 0, 0, 0, 0, 0},
        ParseCase{"long_number", "1234567890123", kMdy, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateLocale, ReadsTheLocalesOrderAndNames) {
    // The C locale writes "%m/%d/%y": month first.
    EXPECT_EQ(DateLocale::Named("C").order, DateLocale::Order::MonthDayYear);
    // A locale the system does not know falls back to month first instead of failing.
    EXPECT_EQ(DateLocale::Named("no_SUCH.locale").order, DateLocale::Order::MonthDayYear);

    // A locale's own names are understood beside the English ones.
    ScopedTimeZone zone("UTC");
    DateLocale german;
    german.order = DateLocale::Order::DayMonthYear;
    // The names are given in lower case, while the texts below use capitals, so matching has to
    // ignore case.
    german.monthNames = {"januar", "februar", "märz",      "april",   "mai",      "juni",
                         "juli",   "august",  "september", "oktober", "november", "dezember"};
    german.weekdayNames = {"dienstag", "di"};
    // The present is passed as 0 because each of these texts carries its own year.
    EXPECT_EQ(ParseUserDate("Dienstag, 4. März 2003", german, 0), LocalTime(2003, 3, 4, 0, 0, 0));
    // Ä takes two bytes in UTF-8, so folding ASCII letters alone would not match this month with
    // "märz".
    EXPECT_EQ(ParseUserDate("4. MÄRZ 2003", german, 0), LocalTime(2003, 3, 4, 0, 0, 0));
    // Day first makes this 4 March; read month first, the same digits would mean April 3.
    EXPECT_EQ(ParseUserDate("04.03.2003", german, 0), LocalTime(2003, 3, 4, 0, 0, 0));
}

} // namespace
} // namespace kestrova::test
