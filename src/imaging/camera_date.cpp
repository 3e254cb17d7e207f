/*
 * Finds when a picture was taken from its Exif block and converts Exif date and offset texts to
 * numbers. One tag walk gathers all candidates, which are then tried in order of preference. Each
 * date text is checked for form and ranges before conversion, by its own offset if that parses and
 * as local time otherwise. The first candidate to give a nonzero time wins, and a failing one just
 * passes the turn on.
 */
#include "imaging/camera_date.h"

#include "platform/local_time.h"

#include <array>

namespace kestrova {
namespace {

// The caller must have checked that `at + digits` lies within `text`. On failure `value` may hold
// the digits read so far.
bool Number(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The view points into the entry's own bytes, so it must not outlive the entry. Without a zero
// byte the whole value is taken.
std::string_view AsciiValue(const std::optional<ExifEntry>& entry) {
    if (!entry || entry->type != 2)
        return {};
    std::string_view text(reinterpret_cast<const char*>(entry->value.data()), entry->value.size());
    return text.substr(0, text.find('\0'));
}

} // namespace

std::optional<DateFields> CameraDateFields(std::string_view text) {
    // The length test comes first: it keeps every fixed index here and in the Number calls below
    // inside the text.
    if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    DateFields f;
    if (!Number(text, 0, 4, f.year) || !Number(text, 5, 2, f.month) || !Number(text, 8, 2, f.day) ||
        !Number(text, 11, 2, f.hour) || !Number(text, 14, 2, f.minute) ||
        !Number(text, 17, 2, f.second))
        return std::nullopt;
    // The day is not checked against its month, so "2023:02:30 10:00:00" still yields fields.
    if (f.year < 1 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 ||
        f.minute > 59 || f.second > 60)
        return std::nullopt;
    return f;
}

std::time_t ParseCameraDate(std::string_view text) {
    const std::optional<DateFields> fields = CameraDateFields(text);
    if (!fields)
        return 0;
    return LocalTimeFromFields(*fields, DaylightSaving::Decide).value_or(0);
}

std::optional<int> ParseExifOffset(std::string_view text) {
    int hours = 0, minutes = 0;
    if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':' ||
        !Number(text, 1, 2, hours) || !Number(text, 4, 2, minutes) || hours > 14 || minutes > 59)
        return std::nullopt;
    // The sign applies to the whole sum: "-03:30" gives 12600, then -12600.
    const int seconds = hours * 3600 + minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

CameraDate ReadCameraDate(std::span<const std::uint8_t> block) {
    // Groups of three in order of preference: date, offset, fraction. The loop reaches the latter
    // two as i + 1 and i + 2, so the order matters.
    static constexpr std::array<std::uint16_t, 9> kTags = {
        kDateTimeOriginalTag,  kOffsetTimeOriginalTag,  kSubSecTimeOriginalTag,
        kDateTimeDigitizedTag, kOffsetTimeDigitizedTag, kSubSecTimeDigitizedTag,
        kCameraDateTag,        kOffsetTimeTag,          kSubSecTimeTag};
    std::array<std::optional<ExifEntry>, kTags.size()> found;
    FindPictureTags(block, kTags, found);
    CameraDate date;
    for (std::size_t i = 0; i < kTags.size(); i += 3) {
        const std::optional<ExifEntry>& entry = found[i];
        // DateTime, the tag the program always read, exactly as Exif has it: 20 bytes. The
        // other two also with more bytes after the terminating zero, as some editors
        // write them (exiftool and exiv2 read those too).
        const bool exact = kTags[i] == kCameraDateTag;
        if (!entry || entry->type != 2 || entry->count < 20 || (exact && entry->count != 20) ||
            entry->value.size() < 20 || (entry->count > 20 && entry->value[19] != 0))
            continue;
        const std::string_view text(reinterpret_cast<const char*>(entry->value.data()), 19);
        const std::optional<DateFields> fields = CameraDateFields(text);
        if (!fields)
            continue;
        date.offsetSeconds = ParseExifOffset(AsciiValue(found[i + 1]));
        const std::optional<std::time_t> when =
            date.offsetSeconds ? TimeFromFieldsAt(*fields, *date.offsetSeconds)
                               : LocalTimeFromFields(*fields, DaylightSaving::Decide);
        // Zero means "no date" to callers, so a text converting to exactly 0 also gives way to the
        // next group.
        if (!when || *when == 0) {
            date.offsetSeconds.reset();
            continue;
        }
        date.tag = kTags[i];
        date.text = std::string(text);
        const std::string_view fraction = AsciiValue(found[i + 2]);
        std::size_t digits = 0;
        // Stops at the first non-digit: "50 " gives "50", a leading blank gives "".
        while (digits < fraction.size() && fraction[digits] >= '0' && fraction[digits] <= '9')
            ++digits;
        date.subSeconds = std::string(fraction.substr(0, digits));
        date.when = *when;
        return date;
    }
    return {};
}

std::time_t CameraDateOfExif(std::span<const std::uint8_t> block) {
    return ReadCameraDate(block).when;
}

} // namespace kestrova
