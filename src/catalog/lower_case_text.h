#pragma once
// Letter case for texts that people read and search (subjects, file names in the text
// filter, string lists). UTF-8 in, UTF-8 out, byte length unchanged: ASCII letters and the
// two-byte capitals of Latin-1, Latin Extended-A, Greek and Cyrillic are folded; every
// other byte (including broken UTF-8) is kept as it is, so any text survives a fold.

#include <string>
#include <string_view>

namespace kestrova {

std::string LowerCaseText(std::string_view text);

// Folds `text` into `out` (replacing its content); reuses out's buffer.
void LowerCaseTextInto(std::string_view text, std::string& out);

// Whether two texts are equal once folded.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace kestrova
