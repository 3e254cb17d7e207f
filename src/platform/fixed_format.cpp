#include "platform/fixed_format.h"

#include <charconv>
#include <locale.h>

namespace kestrova {
namespace {

locale_t CLocale() {
    // Made once and kept for the life of the process; newlocale("C") does not fail short of
    // memory, and a null locale then makes strftime_l fail (an empty text), never crash.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

std::string ToChars(double value, std::chars_format format, int precision) {
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace

std::string FormatTimeFixed(const std::string& format, const std::tm& time) {
    std::string posix = format;
    for (std::size_t at = posix.find("%#"); at != std::string::npos; at = posix.find("%#", at))
        posix[at + 1] = '-'; // glibc's spelling of "no leading zero"
    const locale_t c = CLocale();
    if (c == static_cast<locale_t>(nullptr))
        return {};
    char buffer[256];
    const std::size_t length = strftime_l(buffer, sizeof buffer, posix.c_str(), &time, c);
    return std::string(buffer, length);
}

std::string FormatDecimalFixed(double value, int decimals) {
    return ToChars(value, std::chars_format::fixed, decimals);
}

std::string FormatSignificantFixed(double value, int digits) {
    return ToChars(value, std::chars_format::general, digits);
}

} // namespace kestrova
