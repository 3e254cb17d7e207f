#pragma once
// The string table: every user-visible text of the program, by number. Texts are UTF-8
// and may hold "%1" … "%6" brand placeholders (see brand_text.h) and printf conversions.

#include <string>

namespace kestrova {

// The text numbered `number`, or empty when the table has none.
std::string LoadString(int number);

// Whether the table has a text numbered `number`.
bool HasString(int number);

// The form of count label `number` for `count` photos. A count label holds three forms
// separated by tab characters: no photos, one photo, several photos with "%d" for the
// count. Several is any count other than 0 and 1 (negative counts included). A label
// with fewer forms uses its last one; "%d" in the chosen form is replaced by the count.
std::string CountLabel(int number, int count);

// Text `number` with its first "%d" replaced by `value` (for texts with one number).
std::string LoadStringWithNumber(int number, long long value);

} // namespace kestrova
