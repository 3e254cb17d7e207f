/*
 * Turns packet bytes into an Exempi object and moves text in and out of its properties.
 * ParseObject yields the object that the readers and writers then work on. The readers ask Exempi
 * for a value together with its option bits and let those bits choose between simple text, array
 * item and nothing. The writers delete the old property before they set or append, and pass every
 * value through CleanText. Failure shows as an empty result or a null object, not as an exception.
 */
#include "photo/exempi_document.h"

#include "photo/packet_text.h"
#include "photo/xmp_packet.h"
#include "platform/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrova {

// Copies well-formed characters whole and steps over a bad sequence one byte at a time, so each
// unusable byte leaves its own U+FFFD and decoding resumes at the very next byte. The byte E4
// followed by "bc" gives U+FFFD, then "bc" survives.
std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = Utf8Lead(c, code);
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (valid) {
            // The smallest code that needs this many bytes; anything below is an overlong form. E0
            // 80 AF decodes to 0x2F, which is under 0x800, so it is refused. Surrogates, U+FFFE
            // and U+FFFF are well-formed numbers but not XML 1.0 characters.
            const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                    code != 0xFFFE && code != 0xFFFF;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

// Only the yes or no counts; the prefix is fetched because the call needs somewhere to put it.
bool KnownNamespace(const char* uri) {
    XmpText prefix;
    return xmp_namespace_prefix(uri, prefix.Get());
}

std::string NamespaceOfPrefix(const std::string& prefix) {
    XmpText uri;
    if (xmp_prefix_namespace_uri(prefix.c_str(), uri.Get()))
        return uri.Str();
    return {};
}

bool IsBlankPacket(std::string_view packet) {
    // The length 5 is spelled out because the set ends in a zero byte, where a plain literal would
    // stop. An empty packet finds nothing either and so counts as blank.
    return packet.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

XmpObject ParseObject(std::string_view bytes) {
    // UTF-16 and UTF-32 as UTF-8, zero bytes after the packet dropped, blank nodes in
    // place (packet_text.h); a zero byte inside stays refused.
    const std::optional<std::string> text = PacketText(bytes);
    if (!text)
        return nullptr;
    const std::string_view packet = *text;
    XmpObject xmp(xmp_new_empty());
    if (!xmp)
        return nullptr;
    bool parsed;
    {
        // Exempi prints the parser's complaint ("XML parsing failure") on std::cerr, a
        // bare line naming no file; callers report the failure with the file instead.
        // Packets are parsed on the main thread, which is also the one that writes to
        // std::cerr; the lock keeps two parses from restoring each other's buffer.
        static std::mutex quiet;
        std::lock_guard lock(quiet);
        // A stream without a buffer fails each write, which discards the output. The buffer must
        // be restored before any return, so the result is kept in `parsed` and tested after the
        // block.
        std::streambuf* const saved = std::cerr.rdbuf(nullptr);
        parsed = xmp_parse(xmp.get(), packet.data(), packet.size());
        std::cerr.rdbuf(saved); // also clears the failure state the silenced writes set
    }
    if (!parsed)
        return nullptr;
    return xmp;
}

void SetSimple(XmpPtr xmp, const char* ns, const char* name, const std::string& value) {
    // Deleting first lets a simple value take the place of an array or structure of the same name.
    xmp_delete_property(xmp, ns, name);
    xmp_set_property(xmp, ns, name, CleanText(value).c_str(), 0);
}

std::optional<std::string> GetSimple(XmpPtr xmp, const char* ns, const std::string& path) {
    XmpText value;
    std::uint32_t options = 0;
    if (!xmp_get_property(xmp, ns, path.c_str(), value.Get(), &options))
        return std::nullopt;
    if (options & XMP_PROP_COMPOSITE_MASK)
        return std::nullopt;
    return value.Str();
}

std::string ReadText(XmpPtr xmp, const char* ns, const char* name) {
    // Asked before the property itself, since looking up an unknown namespace makes the toolkit
    // complain.
    if (!KnownNamespace(ns))
        return {};
    XmpText value;
    std::uint32_t options = 0;
    if (!xmp_get_property(xmp, ns, name, value.Get(), &options))
        return {};
    if (!(options & XMP_PROP_COMPOSITE_MASK))
        return value.Str();
    // An alternative text is an array as well, so this test has to come before the general one; if
    // no localized text comes back, the first item is used.
    if (options & XMP_PROP_ARRAY_IS_ALTTEXT) {
        XmpText actual, text;
        std::uint32_t textOptions = 0;
        if (xmp_get_localized_text(xmp, ns, name, "", "x-default", actual.Get(), text.Get(),
                                   &textOptions))
            return text.Str();
    }
    if (options & XMP_PROP_VALUE_IS_ARRAY)
        return GetSimple(xmp, ns, std::string(name) + "[1]").value_or("");
    return {};
}

std::vector<std::string> ReadItems(XmpPtr xmp, const char* ns, const char* name) {
    std::vector<std::string> items;
    if (!KnownNamespace(ns))
        return items;
    XmpText value;
    std::uint32_t options = 0;
    if (!xmp_get_property(xmp, ns, name, value.Get(), &options))
        return items;
    if (!(options & XMP_PROP_VALUE_IS_ARRAY)) {
        if (!(options & XMP_PROP_COMPOSITE_MASK) && !value.Str().empty())
            items.push_back(value.Str());
        return items;
    }
    // XMP counts array items from 1. The first index that does not exist ends the loop, while an
    // empty or composite item is only skipped.
    for (int i = 1;; ++i) {
        XmpText item;
        std::uint32_t itemOptions = 0;
        const std::string path = std::string(name) + "[" + std::to_string(i) + "]";
        if (!xmp_get_property(xmp, ns, path.c_str(), item.Get(), &itemOptions))
            break;
        // A structure or nested array carries no text of its own.
        if (!(itemOptions & XMP_PROP_COMPOSITE_MASK) && !item.Str().empty())
            items.push_back(item.Str());
    }
    return items;
}

// Probes [1], [2] and so on until one is missing. Empty and composite items count here, so the
// number can exceed the size of what ReadItems returns.
int CountItems(XmpPtr xmp, const char* ns, const char* name) {
    int count = 0;
    while (xmp_has_property(xmp, ns,
                            (std::string(name) + "[" + std::to_string(count + 1) + "]").c_str()))
        ++count;
    return count;
}

long ReadLong(const std::string& text) {
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise turn a good number into 0. Trailing text is ignored: "12abc" gives 12.
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

void WriteArray(XmpPtr xmp, const char* ns, const char* name, const std::vector<std::string>& items,
                std::uint32_t form) {
    // The first append creates the array anew, so a list with nothing but empty items leaves the
    // property deleted.
    xmp_delete_property(xmp, ns, name);
    for (const std::string& item : items) {
        if (!item.empty())
            xmp_append_array_item(xmp, ns, name, XMP_PROP_VALUE_IS_ARRAY | form,
                                  CleanText(item).c_str(), 0);
    }
}

void WriteItems(XmpPtr xmp, const char* ns, const char* name,
                const std::vector<std::string>& items) {
    WriteArray(xmp, ns, name, items, 0);
}

} // namespace kestrova
