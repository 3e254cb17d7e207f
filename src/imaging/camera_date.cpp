/*
 * Reads the date text of an Exif block into a time_t, with 0 standing for every failure.
 * CameraDateOfExif checks the entry's form and passes its bytes to ParseCameraDate, which tests
 * punctuation, digits and ranges before converting.
 */
#include "imaging/camera_date.h"
#include "platform/local_time.h"

namespace kestrova {
namespace {

// Does no bounds check: at + digits must lie inside text, which the caller's test for 19
// characters ensures.
bool Number(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::time_t ParseCameraDate(std::string_view text) {
    if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return 0;
    int year, month, day, hour, minute, second;
    if (!Number(text, 0, 4, year) || !Number(text, 5, 2, month) || !Number(text, 8, 2, day) ||
        !Number(text, 11, 2, hour) || !Number(text, 14, 2, minute) || !Number(text, 17, 2, second))
        return 0;
    // Number accepts digits only, so no field is negative and the time fields need just an upper
    // limit.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60)
        return 0;
    return LocalTimeFromFields({year, month, day, hour, minute, second},
                               DaylightSaving::StandardTime)
        .value_or(0);
}

std::time_t CameraDateOfExif(std::span<const std::uint8_t> block) {
    const auto entry = FindExifTag(block, kCameraDateTag);
    if (!entry || entry->type != 2 || entry->count != 20 || entry->value.size() < 19)
        return 0;
    return ParseCameraDate(
        std::string_view(reinterpret_cast<const char*>(entry->value.data()), entry->value.size()));
}

} // namespace kestrova
