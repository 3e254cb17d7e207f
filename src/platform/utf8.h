#pragma once
// The two halves of UTF-8 that readers of other programs' texts need: writing a code point,
// and what a lead byte says about the sequence it starts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova {

// Appends `code` (at most 0x10FFFF) as UTF-8.
inline void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The length (2 to 4) of the sequence the lead byte `c` starts, with the code bits it
// carries in `code`; 0 for ASCII, a continuation byte, or a lead no valid sequence has
// (0xC0, 0xC1, 0xF5 and above: overlong or past 0x10FFFF).
inline std::size_t Utf8Lead(unsigned char c, std::uint32_t& code) {
    if (c >= 0xC2 && c <= 0xDF) {
        code = c & 0x1F;
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        code = c & 0x0F;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        code = c & 0x07;
        return 4;
    }
    code = 0;
    return 0;
}

} // namespace kestrova
