#include "catalog/lower_case_text.h"

#include <cstdint>

namespace kestrova {

namespace {

// The lower-case form of a code point written in two UTF-8 bytes, or the code point itself.
// Every mapping here stays within two bytes, which keeps the byte length of a text.
std::uint32_t LowerTwoByte(std::uint32_t c) {
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x178)
        return 0xFF;
    // Latin Extended-A: capital and small letters alternate, with two shifts of parity.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c % 2 == 1) ? c + 1 : c;
    return c;
}

} // namespace

void LowerCaseTextInto(std::string_view text, std::string& out) {
    out.assign(text.data(), text.size());
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            if (b >= 'A' && b <= 'Z')
                out[i] = static_cast<char>(b + 32);
            continue;
        }
        if ((b & 0xE0) == 0xC0 && i + 1 < n) {
            const auto b2 = static_cast<unsigned char>(out[i + 1]);
            if ((b2 & 0xC0) != 0x80)
                continue;
            const std::uint32_t c = ((b & 0x1Fu) << 6) | (b2 & 0x3Fu);
            const std::uint32_t lower = LowerTwoByte(c);
            if (lower != c) {
                out[i] = static_cast<char>(0xC0 | (lower >> 6));
                out[i + 1] = static_cast<char>(0x80 | (lower & 0x3F));
            }
            ++i;
        }
    }
}

std::string LowerCaseText(std::string_view text) {
    std::string out;
    LowerCaseTextInto(text, out);
    return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && LowerCaseText(a) == LowerCaseText(b);
}

} // namespace kestrova
