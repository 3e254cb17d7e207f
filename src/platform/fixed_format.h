#pragma once
// Numbers and dates in the program's own fixed forms, whatever locale the process runs
// under. Qt sets the C library's locale from the environment when the application object
// is made, after which printf would write "2,30" and strftime "März" into English texts;
// these calls never consult the process's locale. Never throw; pure functions.

#include <ctime>
#include <string>

namespace kestrova {

// strftime() in the "C" locale (English month and day names, AM/PM). "%#d" and the other
// "%#" forms drop the leading zero, as the string table writes them. Empty when the result
// would exceed 255 bytes.
std::string FormatTimeFixed(const std::string& format, const std::tm& time);

// `value` with `decimals` digits after a "." point, rounded as printf("%.Nf") rounds.
std::string FormatDecimalFixed(double value, int decimals);

// `value` with at most `digits` significant digits, as printf("%.Ng") writes it, with "."
// as the point.
std::string FormatSignificantFixed(double value, int digits);

} // namespace kestrova
