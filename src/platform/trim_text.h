#pragma once
// Removing white space from both ends of a text: blanks, tabs, line breaks, form feeds and
// vertical tabs (the C library's white space in the "C" locale). Bytes beyond ASCII are
// never white space, so UTF-8 text keeps every character it has.

#include <string_view>

namespace kestrova {

inline bool IsAsciiWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A view of `text` without white space at either end; empty when it is all white space.
inline std::string_view TrimWhiteSpace(std::string_view text) {
    while (!text.empty() && IsAsciiWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace kestrova
