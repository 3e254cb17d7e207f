#pragma once
// The thin layer over Exempi that the packet code shares: objects and strings that free
// themselves, a parse that keeps Exempi quiet, and the reads and writes of simple
// properties, texts and lists. Every text written passes CleanText first.
//
// Exempi calls only; no file is touched. Safe on any thread once InitXmpToolkit() has run
// (each caller holds its own object).

#include <exempi/xmp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Exempi reports schema nodes with this option but does not name it.
inline constexpr std::uint32_t kSchemaNode = 0x80000000UL;

struct XmpDeleter {
    void operator()(_Xmp* xmp) const { xmp_free(xmp); }
};
using XmpObject = std::unique_ptr<_Xmp, XmpDeleter>;

// An Exempi string that frees itself.
class XmpText {
public:
    XmpText() : m_string(xmp_string_new()) {}
    ~XmpText() { xmp_string_free(m_string); }
    XmpText(const XmpText&) = delete;
    XmpText& operator=(const XmpText&) = delete;
    XmpStringPtr Get() const { return m_string; }
    std::string Str() const {
        const char* text = xmp_string_cstr(m_string);
        return text ? std::string(text) : std::string();
    }

private:
    XmpStringPtr m_string;
};

class XmpIterator {
public:
    XmpIterator(XmpPtr xmp, XmpIterOptions options)
        : m_iterator(xmp_iterator_new(xmp, nullptr, nullptr, options)) {}
    ~XmpIterator() {
        if (m_iterator)
            xmp_iterator_free(m_iterator);
    }
    XmpIterator(const XmpIterator&) = delete;
    XmpIterator& operator=(const XmpIterator&) = delete;
    bool Next(XmpText& schema, XmpText& path, XmpText& value, std::uint32_t& options) {
        return m_iterator &&
               xmp_iterator_next(m_iterator, schema.Get(), path.Get(), value.Get(), &options);
    }

private:
    XmpIteratorPtr m_iterator;
};

// Text that reaches the packet must be UTF-8 that XML 1.0 can carry: invalid byte
// sequences (a file name in another encoding) become U+FFFD, control characters other
// than tab, line feed and carriage return are dropped. Otherwise the packet would not
// parse again and every piece of information in it would be lost.
std::string CleanText(std::string_view text);

// Whether the toolkit knows `uri`: it learns a namespace from the first packet that declares
// one, and asking for a property of an unknown one makes it complain on the error stream.
bool KnownNamespace(const char* uri);
// The namespace Exempi registered for `prefix`; empty when none.
std::string NamespaceOfPrefix(const std::string& prefix);

// Parses `packet` into a fresh object; none when Exempi refuses it. The packet is first
// made the text the toolkit reads (PacketText: UTF-16 and UTF-32 as UTF-8, zero bytes at
// the end dropped, rdf:nodeID references in place); a zero byte inside makes it unparsable
// (XML cannot hold one, and Exempi would silently read only the part before it).
XmpObject ParseObject(std::string_view packet);

// Replaces a simple property by the cleaned `value`.
void SetSimple(XmpPtr xmp, const char* ns, const char* name, const std::string& value);
// A simple property's value; none when it is missing or not simple.
std::optional<std::string> GetSimple(XmpPtr xmp, const char* ns, const std::string& path);
// A property's text: a simple value, the default language of an alternative text, or the
// first item of an array (Exempi turns dc:date and dc:description into arrays on parse).
std::string ReadText(XmpPtr xmp, const char* ns, const char* name);
// An array's simple, non-empty items in order; a simple value as one item.
std::vector<std::string> ReadItems(XmpPtr xmp, const char* ns, const char* name);
// Replaces an unordered array by `items` in their order (empty items skipped); no item
// removes the property.
void WriteItems(XmpPtr xmp, const char* ns, const char* name,
                const std::vector<std::string>& items);
// Replaces an array of `form` (XMP_PROP_ARRAY_IS_ORDERED for a sequence, 0 for a bag) the
// same way.
void WriteArray(XmpPtr xmp, const char* ns, const char* name, const std::vector<std::string>& items,
                std::uint32_t form);

// Whether a packet holds nothing to parse: no byte but blanks and zero bytes.
bool IsBlankPacket(std::string_view packet);

// How many items an array has (0 when it is missing or no array).
int CountItems(XmpPtr xmp, const char* ns, const char* name);

// The usual text-to-long reading: leading blanks, a sign, digits; anything else gives 0.
long ReadLong(const std::string& text);

} // namespace kestrova
