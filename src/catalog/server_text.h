#pragma once
// Texts as the catalog server stores them. The catalog's texts are bytes: a file name on
// Linux need not be UTF-8 (a Latin-1 name from an old disk) and any text may hold a zero
// byte, while a PostgreSQL text must be valid UTF-8 without one. So every byte that is not
// part of a valid UTF-8 character goes to the server as one character of its own from the
// end of the last private-use plane (U+10FF00 + the byte), and so does each byte of a
// character that is already in that range, so that the way back is exact for every text.
// Valid UTF-8 other than that range passes unchanged: comparisons, orders and folds on the
// server see the same characters as the program does.
//
// Pure functions; no size limit beyond the caller's (a text grows at most four times).

#include <string>
#include <string_view>

namespace kestrova {

// Whether `text` reaches the server as it is (no byte needs its stand-in).
bool IsServerTextAsIs(std::string_view text);
// `text` with every byte that needs it replaced by its stand-in character.
std::string ToServerText(std::string_view text);
// The program's bytes of a text the server holds: every stand-in character back to its
// byte. Anything else, well formed or not, is kept as it is.
std::string FromServerText(std::string_view text);
// Whether `text` holds a byte's stand-in character at all (the lead bytes F4 8F BC..BF).
bool HasServerByteCharacters(std::string_view text);

} // namespace kestrova
