/*
 * Makes random 16-byte identifiers and converts them between raw bytes, as a blob holds them, and
 * the dashed hexadecimal text. Both directions keep the byte order as it is, so text written here
 * reads back to the same bytes. Malformed text gives no value, whereas a blob of the wrong length
 * gives the all-zero identifier.
 */
#include "catalog/catalog_guid.h"
#include "platform/digit_value.h"

#include <algorithm>
#include <random>

namespace kestrova {
namespace {

// Positions of the dashes in the 36-character form.
bool IsDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Guid NewGuid() {
    // One engine per thread, seeded from the system's random source: a bulk import makes
    // a hundred thousand of these, which rules out a system call each.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    Guid id{};
    // Two 64-bit words fill the 16 bytes, lowest byte first.
    for (std::size_t i = 0; i < id.size(); i += 8) {
        const std::uint64_t word = engine();
        for (std::size_t b = 0; b < 8; ++b)
            id[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // The mask clears the bits to be fixed before they are set: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF below.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40); // version 4
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80); // RFC 4122 variant
    return id;
}

std::string GuidToText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const Guid id = GuidFromBlob(bytes);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Bytes 4, 6, 8 and 10 are where the dashes at characters 8, 13, 18 and 23 fall.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 0x0f];
    }
    return text;
}

std::optional<Guid> GuidFromText(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    Guid id{};
    std::size_t byte = 0;
    // Every group between dashes has an even number of digits, so a pair never runs past its group
    // or the end, and the 32 digits fill exactly 16 bytes.
    for (std::size_t i = 0; i < text.size();) {
        if (IsDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || IsDashPosition(i + 1))
            return std::nullopt;
        id[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

Guid GuidFromBlob(std::span<const std::uint8_t> bytes) {
    Guid id{};
    if (bytes.size() == id.size())
        std::copy(bytes.begin(), bytes.end(), id.begin());
    return id;
}

} // namespace kestrova
