#include "output/print_photo_source.h"

#include <ctime>

namespace kestrova {

std::string PhotoTitle(const std::string& fileName) {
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
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return {};
    return FormatLabelDate(local);
}

std::string FormatLabelDate(const std::tm& date) {
    // "%B %#d, %Y": "#" drops the leading zero of the day.
    char month[64];
    const std::size_t length = std::strftime(month, sizeof month, "%B", &date);
    return std::string(month, length) + " " + std::to_string(date.tm_mday) + ", " +
           std::to_string(date.tm_year + 1900);
}

} // namespace kestrova
