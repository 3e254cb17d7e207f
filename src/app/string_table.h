#pragma once
// The string table: every user-visible text of the program, by number. Texts are UTF-8
// and may hold "%1" … "%6" brand placeholders (see brand_text.h) and printf conversions.

#include <string>

namespace kestrova {

// The text numbered `number`, or empty when the table has none.
std::string LoadString(int number);

// Whether the table has a text numbered `number`.
bool HasString(int number);

} // namespace kestrova
