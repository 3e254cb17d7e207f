#include "catalog/server_text.h"

#include <cstdint>

namespace kestrova {

namespace {

// The last 256 code points of Unicode, one for each byte value.
constexpr std::uint32_t kStandInBase = 0x10FF00;

// The length of the valid UTF-8 character at the start of `text` that may pass as it is,
// or 0 when its first byte needs a stand-in.
std::size_t PassingCharacter(std::string_view text) {
    // The text must not be empty.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 != 0 && b0 < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t c = 0;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    // Each following byte adds six bits: C3 A9 gives 3, then 0xE9.
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates, code points past the last plane, and the stand-ins' own
    // range are not passed.
    if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000))
        return 0;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c >= kStandInBase)
        return 0;
    return length;
}

void AppendStandIn(std::string& out, unsigned char byte) {
    const std::uint32_t c = kStandInBase + byte;
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

} // namespace

// True exactly when ToServerText would return the text unchanged.
bool IsServerTextAsIs(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b != 0 && b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = PassingCharacter(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string ToServerText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = PassingCharacter(text.substr(i));
        if (length == 0) {
            AppendStandIn(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool HasServerByteCharacters(std::string_view text) {
    // Adding to i, rather than subtracting from size(), keeps texts shorter than four bytes from
    // wrapping around.
    for (std::size_t i = 0; i + 3 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xF4 &&
            static_cast<unsigned char>(text[i + 1]) == 0x8F &&
            static_cast<unsigned char>(text[i + 2]) >= 0xBC &&
            static_cast<unsigned char>(text[i + 2]) <= 0xBF)
            return true;
    }
    return false;
}

std::string FromServerText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 3 < text.size() && static_cast<unsigned char>(text[i]) == 0xF4 &&
            static_cast<unsigned char>(text[i + 1]) == 0x8F) {
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            const auto b3 = static_cast<unsigned char>(text[i + 3]);
            if (b2 >= 0xBC && b2 <= 0xBF && (b3 & 0xC0) == 0x80) {
                // The third byte holds the top two bits and the fourth the lower six: BF A9 gives
                // C0 | 29, which is E9.
                out += static_cast<char>(((b2 & 0x03) << 6) | (b3 & 0x3F));
                i += 4;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

} // namespace kestrova
