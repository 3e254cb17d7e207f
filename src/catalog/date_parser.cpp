/*
 * Turns a typed date into seconds since 1970 by folding the text to lower case, cutting it into
 * number, word and colon tokens, and taking the time, month name and weekday out of them in one
 * pass. The bare numbers left over become day, month and year by their count, their digit lengths
 * and the order held in the DateLocale. That DateLocale is filled beforehand from the system's
 * locale data, and its names are folded by the same function as the input, so plain equality is
 * enough to match them. A token that fits nowhere ends the parse with no value.
 */
#include "catalog/date_parser.h"

#include "catalog/lower_case_text.h"
#include "platform/local_time.h"

#include <array>
#include <clocale>
#include <langinfo.h>
#include <limits>
#include <locale.h>

namespace kestrova {

namespace {

// Lower case because they are compared with folded input; a name's index plus one is its month
// number.
constexpr std::array<const char*, 12> kEnglishMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<const char*, 7> kEnglishWeekdays = {
    "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

struct Token {
    enum Kind { Number, Word, Colon } kind;
    // The digits as typed stay beside the value because their count matters later: "03" is a year
    // to expand, "2003" a complete one.
    std::string text;
    long value = 0;
};

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so "août" stays one word. ASCII
// capitals are not accepted, which is why the text must be folded first.
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || c >= 0x80;
}

// Separators only end a token and are then dropped, so "9/23/2003" and "9-23-2003" give the same
// three numbers, and "23sep" splits without a space. When it returns false, `tokens` may already
// hold the part read so far.
bool Tokenize(const std::string& text, std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') {
            std::size_t j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9')
                ++j;
            // At most nine digits: 999999999 fits an int, so stol cannot overflow and the later
            // casts to int lose nothing.
            if (j - i > 9)
                return false;
            Token token{Token::Number, text.substr(i, j - i)};
            token.value = std::stol(token.text);
            tokens.push_back(token);
            i = j;
        } else if (IsWordByte(c)) {
            std::size_t j = i;
            while (j < text.size() && IsWordByte(static_cast<unsigned char>(text[j])))
                ++j;
            tokens.push_back({Token::Word, text.substr(i, j - i)});
            i = j;
        } else if (c == ':') {
            tokens.push_back({Token::Colon, ":"});
            ++i;
        } else if (c == ' ' || c == '\t' || c == ',' || c == '/' || c == '.' || c == '-') {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// 1..12 for a month name (full, its first three letters, "sept", or the locale's), else 0.
int MonthOf(const std::string& word, const DateLocale& locale) {
    for (int m = 0; m < 12; ++m) {
        const std::string english = kEnglishMonths[m];
        if (word == english || word == english.substr(0, 3) || (m == 8 && word == "sept"))
            return m + 1;
        // The size checks let the name lists be empty, as they are in English().
        if (m < static_cast<int>(locale.monthNames.size()) && word == locale.monthNames[m])
            return m + 1;
        if (m < static_cast<int>(locale.monthAbbreviations.size()) &&
            word == locale.monthAbbreviations[m])
            return m + 1;
    }
    return 0;
}

bool IsWeekday(const std::string& word, const DateLocale& locale) {
    for (const char* day : kEnglishWeekdays) {
        const std::string english = day;
        if (word == english || word == english.substr(0, 3))
            return true;
    }
    for (const std::string& name : locale.weekdayNames) {
        if (word == name)
            return true;
    }
    return false;
}

// Removes a trailing "." from locale abbreviations ("sept." in French) and folds case.
std::string LocaleName(const char* text) {
    std::string name = LowerCaseText(text ? text : "");
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

// Goes by the number of digits, not the value: "29" gives 2029, "30" gives 1930 and "2003" stays
// itself. Three digits, or more than four, give -1, which the caller's range check turns into no
// value.
int ExpandYear(const Token& token) {
    if (token.text.size() <= 2)
        return token.value < 30 ? 2000 + static_cast<int>(token.value)
                                : 1900 + static_cast<int>(token.value);
    if (token.text.size() == 4)
        return static_cast<int>(token.value);
    return -1;
}

DateLocale FromLocale(locale_t loc) {
    DateLocale locale;
    const std::string format = nl_langinfo_l(D_FMT, loc);
    // In "%d.%m.%Y" the letters stand at 1, 4 and 7, so the day comes first; in "%m/%d/%Y" the
    // month at 1 precedes the day at 4 and the default order stays.
    const auto day = format.find_first_of("de");
    const auto month = format.find_first_of("mbB");
    const auto year = format.find_first_of("yY");
    // Positions of the conversion letters tell the order; a format without all three
    // keeps month first.
    if (day != std::string::npos && month != std::string::npos && year != std::string::npos) {
        if (year < month && month < day)
            locale.order = DateLocale::Order::YearMonthDay;
        else if (day < month)
            locale.order = DateLocale::Order::DayMonthYear;
    }
    const std::string codeset = nl_langinfo_l(CODESET, loc);
    // Names in another character set than UTF-8 would never match what the user typed.
    if (codeset != "UTF-8" && codeset != "ANSI_X3.4-1968")
        return locale;
    for (int m = 0; m < 12; ++m) {
        locale.monthNames.push_back(LocaleName(nl_langinfo_l(MON_1 + m, loc)));
        locale.monthAbbreviations.push_back(LocaleName(nl_langinfo_l(ABMON_1 + m, loc)));
    }
    for (int d = 0; d < 7; ++d) {
        locale.weekdayNames.push_back(LocaleName(nl_langinfo_l(DAY_1 + d, loc)));
        locale.weekdayNames.push_back(LocaleName(nl_langinfo_l(ABDAY_1 + d, loc)));
    }
    locale.am = LocaleName(nl_langinfo_l(AM_STR, loc));
    locale.pm = LocaleName(nl_langinfo_l(PM_STR, loc));
    return locale;
}

} // namespace

DateLocale DateLocale::English() {
    return DateLocale{};
}

DateLocale DateLocale::Named(const std::string& name) {
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return English();
    // Every name is copied into strings before the locale object is freed, since the pointers from
    // nl_langinfo_l may not outlive it.
    DateLocale locale = FromLocale(loc);
    freelocale(loc);
    return locale;
}

DateLocale DateLocale::FromEnvironment() {
    return Named("");
}

std::optional<std::int64_t> ParseUserDate(std::string_view input, const DateLocale& locale,
                                          std::time_t now) {
    std::string text = LowerCaseText(input);
    // ISO 8601 joins date and time with "T".
    if (text.size() > 10 && text[4] == '-' && text[7] == '-' && text[10] == 't')
        text[10] = ' ';
    // Must happen before tokenizing, where "." is a separator: "p.m." would fall apart into the
    // words "p" and "m", and neither would be recognised as a time suffix.
    for (const char* dotted : {"a.m.", "p.m."}) {
        const auto at = text.find(dotted);
        if (at != std::string::npos)
            text.replace(at, 4, dotted[0] == 'a' ? "am" : "pm");
    }
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens) || tokens.empty())
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    bool haveTime = false;
    int month = 0;
    std::vector<Token> numbers;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // A number, a colon and a number start a time. The index moves onto the last token used
        // and the loop's own increment steps past it, so hours and minutes never land in
        // `numbers`.
        if (token.kind == Token::Number && i + 2 < tokens.size() &&
            tokens[i + 1].kind == Token::Colon && tokens[i + 2].kind == Token::Number) {
            if (haveTime)
                return std::nullopt;
            haveTime = true;
            hour = static_cast<int>(token.value);
            minute = static_cast<int>(tokens[i + 2].value);
            i += 2;
            if (i + 2 < tokens.size() && tokens[i + 1].kind == Token::Colon &&
                tokens[i + 2].kind == Token::Number) {
                second = static_cast<int>(tokens[i + 2].value);
                i += 2;
            }
            if (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Word) {
                const std::string& word = tokens[i + 1].text;
                const bool am = word == "am" || (!locale.am.empty() && word == locale.am);
                const bool pm = word == "pm" || (!locale.pm.empty() && word == locale.pm);
                if (am || pm) {
                    if (hour < 1 || hour > 12)
                        return std::nullopt;
                    // The remainder maps 12 to 0 before the afternoon is added: 12:05 am is hour
                    // 0, 12:05 pm is 12 and 7:12 pm is 19.
                    hour = (hour % 12) + (pm ? 12 : 0);
                    ++i;
                }
            }
            continue;
        }
        // A colon reaching this point belongs to no complete time, as in "19:" or a fourth group
        // after the seconds.
        if (token.kind == Token::Colon)
            return std::nullopt;
        if (token.kind == Token::Number) {
            numbers.push_back(token);
            continue;
        }
        // Months are tried before weekdays, so a word that could be either counts as the month. A
        // second month name makes the date ambiguous and is refused.
        if (const int m = MonthOf(token.text, locale)) {
            if (month != 0)
                return std::nullopt;
            month = m;
        } else if (!IsWeekday(token.text, locale)) {
            return std::nullopt;
        }
    }

    std::tm nowTm{};
    localtime_r(&now, &nowTm);
    int day = 0, year = -1;
    if (month != 0) {
        if (numbers.size() == 2) {
            // With the month named, only day and year remain, and a four-digit first number is the
            // year, as in "2003 September 23". A lone number is the day, so "September 2003" fails
            // the range check below with day 2003.
            const bool yearFirst = numbers[0].text.size() == 4;
            day = static_cast<int>(numbers[yearFirst ? 1 : 0].value);
            year = ExpandYear(numbers[yearFirst ? 0 : 1]);
        } else if (numbers.size() == 1) {
            day = static_cast<int>(numbers[0].value);
            year = nowTm.tm_year + 1900;
        } else {
            return std::nullopt;
        }
    } else if (numbers.size() == 3) {
        Token y, m, d;
        // Three or more digits cannot be a day or month, so "2003-09-23" reads the same under each
        // order.
        if (numbers[0].text.size() >= 3 || locale.order == DateLocale::Order::YearMonthDay) {
            y = numbers[0], m = numbers[1], d = numbers[2];
        } else if (locale.order == DateLocale::Order::DayMonthYear) {
            d = numbers[0], m = numbers[1], y = numbers[2];
        } else {
            m = numbers[0], d = numbers[1], y = numbers[2];
        }
        year = ExpandYear(y);
        month = static_cast<int>(m.value);
        day = static_cast<int>(d.value);
    } else if (numbers.size() == 2) {
        // Without a year, both other orders put the month before the day, so "9/23" is September
        // 23 unless the locale writes the day first.
        const bool dayFirst = locale.order == DateLocale::Order::DayMonthYear;
        day = static_cast<int>(numbers[dayFirst ? 0 : 1].value);
        month = static_cast<int>(numbers[dayFirst ? 1 : 0].value);
        year = nowTm.tm_year + 1900;
    } else {
        return std::nullopt;
    }
    // No lower limits are needed for the time fields because the tokenizer yields no negative
    // numbers. The lower limit on the year also catches the -1 from ExpandYear.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    // February 30 does not exist, rather than being March 2.
    const auto converted =
        LocalTimeFromFields({year, month, day, hour, minute, second}, DaylightSaving::Decide, true);
    if (!converted)
        return std::nullopt;
    // Signed 32-bit seconds run from December 1901 to January 2038, so a year such as 2040 passes
    // the field check and is refused here.
    const std::time_t t = *converted;
    // The catalog keeps dates as 32-bit seconds.
    if (t < std::numeric_limits<std::int32_t>::min() ||
        t > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> ParseUserDate(std::string_view text, const DateLocale& locale) {
    return ParseUserDate(text, locale, std::time(nullptr));
}

} // namespace kestrova
