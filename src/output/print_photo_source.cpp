/*
 * Derives the texts printed under a photo, its title from the file name and its date from a
 * timestamp.
 */
#include "output/print_photo_source.h"

#include "platform/fixed_format.h"

#include <ctime>

namespace kestrova {

std::string PhotoTitle(const std::string& fileName) {
    // The folder goes first, so a dot in it is not taken for an extension: "trip.old/beach" gives
    // "beach".
    const std::size_t slash = fileName.find_last_of('/');
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string LabelDate(std::int64_t t) {
    if (t == 0)
        return {};
    const std::time_t time = static_cast<std::time_t>(t);
    // localtime_r fills this local struct, so concurrent callers share no buffer.
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return {};
    return FormatLabelDate(local);
}

std::string FormatLabelDate(const std::tm& date) {
    return FormatTimeFixed("%B %#d, %Y", date);
}

} // namespace kestrova
