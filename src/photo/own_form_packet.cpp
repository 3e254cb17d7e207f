#include "photo/xmp_packet.h"

#include "photo/exempi_document.h"
#include "photo/rdf_writer.h"
#include "platform/digit_value.h"
#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

// ---------------------------------------------------------------------------------------
// The program's own form, read by scanning.
//
// The reader accepts only what SerializeRdf and WrapPacket write: the header, x:xapmeta
// with the toolkit attribute, rdf:RDF with its two declarations, rdf:Description elements
// with an about attribute and namespace declarations, and property elements in the forms
// RdfWriter emits (text, rdf:resource, rdf:parseType='Resource' with fields, an array of
// items), attribute values in single quotes, blanks and line feeds between the tags, the
// padding and the trailer. Everything else, however harmless, is left to Exempi: comments,
// double quotes, carriage returns, control characters, invalid UTF-8, an unknown entity,
// names that are not plain ASCII, a property that an Exempi alias would move, a property
// given twice, and any compared property in a form other than the one written.

constexpr std::string_view kOwnRdfOpen =
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
    "xmlns:iX='http://ns.adobe.com/iX/1.0/'>";

// Properties Exempi treats as another name of a Dublin Core property and moves there while
// parsing; a packet naming one is read by the full parse.
bool IsAliasOfDublinCore(std::string_view uri, std::string_view local) {
    struct Alias {
        std::string_view uri;
        std::string_view local;
    };
    static constexpr Alias kAliases[] = {
        {"http://ns.adobe.com/xap/1.0/", "Author"},
        {"http://ns.adobe.com/xap/1.0/", "Authors"},
        {"http://ns.adobe.com/xap/1.0/", "Description"},
        {"http://ns.adobe.com/xap/1.0/", "Format"},
        {"http://ns.adobe.com/xap/1.0/", "Keywords"},
        {"http://ns.adobe.com/xap/1.0/", "Locale"},
        {"http://ns.adobe.com/xap/1.0/", "Title"},
        {"http://ns.adobe.com/xap/1.0/rights/", "Copyright"},
        {"http://ns.adobe.com/pdf/1.3/", "Author"},
        {"http://ns.adobe.com/pdf/1.3/", "Subject"},
        {"http://ns.adobe.com/pdf/1.3/", "Title"},
        {"http://ns.adobe.com/photoshop/1.0/", "Author"},
        {"http://ns.adobe.com/photoshop/1.0/", "Caption"},
        {"http://ns.adobe.com/photoshop/1.0/", "Copyright"},
        {"http://ns.adobe.com/photoshop/1.0/", "Keywords"},
        {"http://ns.adobe.com/photoshop/1.0/", "Title"},
        {"http://ns.adobe.com/tiff/1.0/", "Artist"},
        {"http://ns.adobe.com/tiff/1.0/", "Copyright"},
        {"http://ns.adobe.com/tiff/1.0/", "ImageDescription"},
        {"http://ns.adobe.com/png/1.0/", "Author"},
        {"http://ns.adobe.com/png/1.0/", "Copyright"},
        {"http://ns.adobe.com/png/1.0/", "Description"},
        {"http://ns.adobe.com/png/1.0/", "Title"},
    };
    // Every alias's name starts with one of these: most properties are passed at once.
    if (local.empty() ||
        std::string_view("ACDFIKLST").find(local.front()) == std::string_view::npos ||
        uri.substr(0, 20) != "http://ns.adobe.com/")
        return false;
    return std::any_of(std::begin(kAliases), std::end(kAliases), [&](const Alias& alias) {
        return alias.local == local && alias.uri == uri;
    });
}

// One property element as read: what the compared properties need of it.
struct OwnNode {
    enum Kind { Text, Resource, Struct, Array } kind = Text;
    std::string_view arrayForm; // "rdf:Bag", "rdf:Seq" or "rdf:Alt"
    std::string value;          // the text, entities replaced
    std::string_view lang;      // xml:lang as written ("" when none)
    bool hasLang = false;
    std::vector<OwnNode> items; // array items
};

// Character classes of the scan, one table lookup a byte.
enum : std::uint8_t { kPlainText = 1, kBlank = 2, kNameStart = 4, kNameChar = 8 };
constexpr std::array<std::uint8_t, 256> kOwnFormClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    // Not DEL: Exempi reads it as a space.
    for (int c = 0x20; c < 0x7F; ++c)
        classes[c] = kPlainText;
    for (char c : {'&', '<', '>', '\''})
        classes[static_cast<unsigned char>(c)] = 0;
    for (char c : {' ', '\n', '\t'})
        classes[static_cast<unsigned char>(c)] |= kBlank;
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] |= kNameStart | kNameChar;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] |= kNameStart | kNameChar;
    classes['_'] |= kNameStart | kNameChar;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] |= kNameChar;
    classes['-'] |= kNameChar;
    classes['.'] |= kNameChar;
    return classes;
}();

class OwnFormReader {
public:
    explicit OwnFormReader(std::string_view text) : m_text(text) {
        m_declared.reserve(16);
        m_properties.reserve(32);
    }

    std::optional<PacketInformation> Read() {
        static const std::string header = PacketHeader();
        if (!Literal(header) || !Literal("\n<x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk"))
            return std::nullopt;
        if (!AttributeValue(nullptr) || !Literal(">\n") || !Literal(kOwnRdfOpen))
            return std::nullopt;
        for (;;) {
            SkipBlanks();
            if (Literal("</rdf:RDF>"))
                break;
            if (!Description())
                return std::nullopt;
        }
        SkipBlanks();
        if (!Literal("</x:xapmeta>"))
            return std::nullopt;
        SkipBlanks();
        if (!Literal(kPacketTrailer) || m_at != m_text.size())
            return std::nullopt;
        return Collect();
    }

private:
    struct Declaration {
        std::string_view prefix;
        std::string_view uri;
    };

    bool AtEnd() const { return m_at >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_at]; }
    // Whether `literal` is written `offset` bytes ahead. A packet makes hundreds of tries,
    // most failing at the first byte or two: short ones are compared here, byte by byte,
    // since a call into the library's memcmp each was the scan's largest cost; long ones,
    // mostly matches (namespaces, the header), by memcmp.
    [[gnu::always_inline]] bool Ahead(std::string_view literal, std::size_t offset = 0) const {
        if (m_at + offset > m_text.size() || m_text.size() - m_at - offset < literal.size())
            return false;
        const char* at = m_text.data() + m_at + offset;
        if (literal.size() > 16)
            return at[0] == literal[0] && std::memcmp(at, literal.data(), literal.size()) == 0;
        for (std::size_t i = 0; i < literal.size(); ++i)
            if (at[i] != literal[i])
                return false;
        return true;
    }
    [[gnu::always_inline]] bool Literal(std::string_view literal) {
        if (!Ahead(literal))
            return false;
        m_at += literal.size();
        return true;
    }
    [[gnu::always_inline]] void SkipBlanks() {
        // The padding is a long run of spaces after a line feed: eight at a time.
        constexpr std::uint64_t kEightSpaces = 0x2020202020202020ULL;
        const std::size_t size = m_text.size();
        while (m_at < size &&
               (kOwnFormClasses[static_cast<unsigned char>(m_text[m_at])] & kBlank)) {
            ++m_at;
            while (m_at + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, m_text.data() + m_at, 8);
                if (word != kEightSpaces)
                    break;
                m_at += 8;
            }
        }
    }
    static bool NameStart(char c) {
        return kOwnFormClasses[static_cast<unsigned char>(c)] & kNameStart;
    }
    static bool NameChar(char c) {
        return kOwnFormClasses[static_cast<unsigned char>(c)] & kNameChar;
    }
    // An ASCII name, with at most one colon between two non-empty parts.
    [[gnu::always_inline]] std::string_view Name() {
        const std::size_t start = m_at;
        if (!NameStart(Peek()))
            return {};
        while (NameChar(Peek()))
            ++m_at;
        if (Peek() == ':') {
            ++m_at;
            if (!NameStart(Peek()))
                return {};
            while (NameChar(Peek()))
                ++m_at;
        }
        return m_text.substr(start, m_at - start);
    }

    // Characters up to `stop` with the five named entities and character references
    // replaced; fails on anything the writer would have escaped or never writes, and on
    // bytes that are not UTF-8 that XML may carry.
    bool Characters(char stop, std::string* out) {
        const std::size_t size = m_text.size();
        while (m_at < size) {
            // A run of plain characters, taken at once, eight at a time while it lasts.
            std::size_t run = m_at;
            while (run + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, m_text.data() + run, 8);
                if (!EightPlain(word))
                    break;
                run += 8;
            }
            while (run < size &&
                   (kOwnFormClasses[static_cast<unsigned char>(m_text[run])] & kPlainText))
                ++run;
            if (out)
                out->append(m_text.data() + m_at, run - m_at);
            m_at = run;
            if (m_at >= size)
                return false;
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == static_cast<unsigned char>(stop))
                return true;
            if (c == '&') {
                if (!Reference(out))
                    return false;
                continue;
            }
            if (c == '\'' || ((c == '\t' || c == '\n') && stop == '<')) {
                // A quote in text; blanks other than spaces only in text, since the XML
                // parser turns them into spaces in an attribute.
                if (out)
                    out->push_back(static_cast<char>(c));
                ++m_at;
                continue;
            }
            if (c < 0x80)
                return false; // markup, a carriage return or a control character
            const std::size_t length = Utf8Length(m_text.substr(m_at));
            if (length == 0)
                return false;
            if (out)
                out->append(m_text.substr(m_at, length));
            m_at += length;
        }
        return false;
    }

    // Whether each of the eight bytes in `word` is plain text in the table's sense: none
    // is a control character, DEL, a byte of a multi-byte character, or one of & < > '.
    // (Each test says whether any byte is so, exactly; which one is the byte loop's to
    // find.)
    static bool EightPlain(std::uint64_t word) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        const auto anyZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        const std::uint64_t stop = (word & kHigh) | ((word - kOnes * 0x20) & ~word & kHigh) |
                                   anyZero(word ^ (kOnes * '&')) | anyZero(word ^ (kOnes * '<')) |
                                   anyZero(word ^ (kOnes * '>')) | anyZero(word ^ (kOnes * '\'')) |
                                   anyZero(word ^ (kOnes * 0x7F));
        return stop == 0;
    }

    // The length of the valid UTF-8 sequence at the start of `text` for a character XML
    // allows, 0 for anything else.
    static std::size_t Utf8Length(std::string_view text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::uint32_t code = 0;
        const std::size_t length = Utf8Lead(bytes[0], code);
        if (length == 0 || text.size() < length)
            return 0;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[k] & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (bytes[k] & 0x3F);
        }
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            code == 0xFFFE || code == 0xFFFF)
            return 0;
        return length;
    }

    bool Reference(std::string* out) {
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
        for (const auto& [name, c] : kNamed) {
            if (Literal(name)) {
                if (out)
                    out->push_back(c);
                return true;
            }
        }
        if (!Literal("&#"))
            return false;
        const bool hex = Literal("x");
        std::uint32_t code = 0;
        std::size_t digits = 0;
        for (; !AtEnd() && m_text[m_at] != ';'; ++m_at, ++digits) {
            const char c = m_text[m_at];
            const int digit = hex ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0 || digits >= 6)
                return false;
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        }
        if (digits == 0 || !Literal(";"))
            return false;
        const bool allowed =
            code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed)
            return false;
        if (out)
            AppendUtf8(*out, code);
        return true;
    }

    // ='VALUE' after an attribute's name, as written: a value with a reference is refused
    // (for the subjects and namespace names, which the writer never escapes).
    bool RawAttributeValue(std::string_view& out) {
        const std::size_t start = m_at + 2;
        if (!AttributeValue(nullptr))
            return false;
        out = m_text.substr(start, m_at - 1 - start);
        return out.find('&') == std::string_view::npos;
    }

    // ='VALUE' after an attribute's name.
    bool AttributeValue(std::string* out) {
        if (!Literal("='"))
            return false;
        if (!Characters('\'', out))
            return false;
        ++m_at;
        return true;
    }

    // <rdf:Description about='…' xmlns:p='…'…> properties </rdf:Description>
    bool Description() {
        if (!Literal("<rdf:Description about"))
            return false;
        std::string_view about;
        if (!RawAttributeValue(about))
            return false;
        if (m_descriptions > 0 && about != m_about)
            return false; // Exempi decides what differing subjects mean
        m_about = about;
        ++m_descriptions;
        const std::size_t scope = m_declared.size();
        for (;;) {
            SkipBlanks();
            if (Literal(">"))
                break;
            if (!Literal("xmlns:"))
                return false;
            const std::string_view prefix = Name();
            if (prefix.empty() || prefix.find(':') != std::string_view::npos || prefix == "rdf" ||
                prefix == "x" || prefix == "iX" || prefix.rfind("xml", 0) == 0)
                return false;
            for (std::size_t i = scope; i < m_declared.size(); ++i)
                if (m_declared[i].prefix == prefix)
                    return false;
            std::string_view uri;
            if (!RawAttributeValue(uri) || uri.empty() || uri == kRdfNamespace ||
                uri == "adobe:ns:meta/" || uri == "http://www.w3.org/XML/1998/namespace")
                return false;
            for (std::size_t i = scope; i < m_declared.size(); ++i)
                if (m_declared[i].uri == uri)
                    return false;
            m_declared.push_back({prefix, uri});
        }
        for (;;) {
            SkipBlanks();
            if (Literal("</rdf:Description>"))
                break;
            const std::size_t start = m_at;
            if (!Literal("<"))
                return false;
            const std::string_view name = Name();
            m_at = start;
            std::string_view uri;
            std::string_view local;
            if (!Resolve(name, scope, uri, local))
                return false;
            if (IsAliasOfDublinCore(uri, local))
                return false;
            for (const auto& seen : m_properties)
                if (seen.second == local && seen.first == uri)
                    return false;
            m_properties.emplace_back(uri, local);
            if (!Property(scope, Kept(uri, local), Element::Property, 0))
                return false;
        }
        m_declared.resize(scope);
        return true;
    }

    // The namespace and local name of a property's element name, its prefix declared on the
    // enclosing rdf:Description.
    bool Resolve(std::string_view name, std::size_t scope, std::string_view& uri,
                 std::string_view& local) {
        const auto colon = name.find(':');
        if (colon == std::string_view::npos)
            return false;
        const std::string_view prefix = name.substr(0, colon);
        for (std::size_t i = scope; i < m_declared.size(); ++i) {
            if (m_declared[i].prefix == prefix) {
                uri = m_declared[i].uri;
                local = name.substr(colon + 1);
                return true;
            }
        }
        return false;
    }

    OwnNode* Kept(std::string_view uri, std::string_view local) {
        if (uri == kDublinCoreNamespace) {
            if (local == "identifier")
                return &m_identifier.emplace();
            if (local == "date")
                return &m_date.emplace();
            if (local == "description")
                return &m_description.emplace();
            if (local == "subject")
                return &m_subject.emplace();
            if (local == "relation")
                return &m_relation.emplace();
            if (local == "coverage")
                return &m_coverage.emplace();
        } else if (uri == MakerNamespace() && local == "importance") {
            return &m_importance.emplace();
        }
        return nullptr;
    }

    // Where an element stands: a property of the description, a field of a structure (the
    // first may be rdf:value, which opens a value with qualifiers) or an array's item.
    enum class Element { Property, FirstField, Field, Item };

    // One property, field or item element as RdfWriter writes it. `node`: where to keep
    // what the element says, or nullptr when only its form matters. `fields`: the names
    // of the structure's fields so far (a field given twice is left to Exempi).
    bool Property(std::size_t scope, OwnNode* node, Element element, int depth,
                  std::vector<std::pair<std::string_view, std::string_view>>* fields = nullptr) {
        if (depth > 32 || !Literal("<"))
            return false;
        const std::string_view name = Name();
        if (name.empty() || (element == Element::Item) != (name == "rdf:li"))
            return false;
        if (element == Element::Field || (element == Element::FirstField && name != "rdf:value")) {
            std::string_view uri;
            std::string_view local;
            if (!Resolve(name, scope, uri, local))
                return false;
            for (const auto& field : *fields)
                if (field.second == local && field.first == uri)
                    return false;
            fields->emplace_back(uri, local);
        }
        OwnNode scratch;
        OwnNode& into = node ? *node : scratch;
        into.hasLang = Literal(" xml:lang");
        if (into.hasLang) {
            const std::size_t start = m_at + 2;
            if (!AttributeValue(nullptr))
                return false;
            into.lang = m_text.substr(start, m_at - 1 - start);
        }
        if (Literal(" rdf:resource")) {
            into.kind = OwnNode::Resource;
            return AttributeValue(&into.value) && Literal("/>");
        }
        if (Literal(" rdf:parseType='Resource'")) {
            into.kind = OwnNode::Struct;
            if (Literal("/>"))
                return true;
            if (!Literal(">"))
                return false;
            std::vector<std::pair<std::string_view, std::string_view>> names;
            for (bool first = true;; first = false) {
                SkipBlanks();
                if (Literal("</"))
                    return !first && Literal(name) && Literal(">");
                if (!Property(scope, nullptr, first ? Element::FirstField : Element::Field,
                              depth + 1, &names))
                    return false;
            }
        }
        if (!Literal(">"))
            return false;
        const std::size_t content = m_at;
        SkipBlanks();
        for (std::string_view form : {"rdf:Bag", "rdf:Seq", "rdf:Alt"}) {
            if (Peek() != '<' || !Ahead(form, 1))
                continue;
            m_at += form.size() + 1;
            into.kind = OwnNode::Array;
            into.arrayForm = form;
            std::size_t items = 0;
            if (!Literal("/>")) {
                if (!Literal(">"))
                    return false;
                for (;;) {
                    SkipBlanks();
                    if (Literal("</"))
                        break;
                    OwnNode* itemNode = node ? &into.items.emplace_back() : nullptr;
                    if (!Property(scope, itemNode, Element::Item, depth + 1))
                        return false;
                    ++items;
                }
                if (items == 0)
                    return false;
                if (!Literal(form) || !Literal(">"))
                    return false;
            }
            SkipBlanks();
            return Literal("</") && Literal(name) && Literal(">");
        }
        m_at = content;
        into.kind = OwnNode::Text;
        if (!Characters('<', node ? &into.value : nullptr))
            return false;
        return Literal("</") && Literal(name) && Literal(">");
    }

    // The simple text of a compared property, written without a language.
    static std::optional<std::string> PlainText(const OwnNode& node) {
        if (node.kind != OwnNode::Text || node.hasLang || !Plain(node.value))
            return std::nullopt;
        return node.value;
    }
    // Text that every reader takes alike: not empty, no blank at either end.
    static bool Plain(std::string_view text) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        return !text.empty() && !blank(text.front()) && !blank(text.back());
    }

    std::optional<std::vector<std::string>> Items(const std::optional<OwnNode>& node) const {
        std::vector<std::string> items;
        if (!node)
            return items;
        if (node->kind == OwnNode::Text) {
            std::optional<std::string> text = PlainText(*node);
            if (!text)
                return std::nullopt;
            items.push_back(std::move(*text));
            return items;
        }
        if (node->kind != OwnNode::Array || node->arrayForm != "rdf:Bag" || node->hasLang)
            return std::nullopt;
        for (const OwnNode& item : node->items) {
            std::optional<std::string> text = PlainText(item);
            if (!text)
                return std::nullopt;
            items.push_back(std::move(*text));
        }
        return items;
    }

    std::optional<PacketInformation> Collect() const {
        PacketInformation info;
        if (m_identifier) {
            const std::optional<std::string> text = PlainText(*m_identifier);
            if (!text)
                return std::nullopt;
            info.identifier = *text;
        }
        if (m_date) {
            const OwnNode* date = &*m_date;
            if (date->kind == OwnNode::Array && date->arrayForm == "rdf:Seq" && !date->hasLang &&
                !date->items.empty())
                date = &date->items.front();
            const std::optional<std::string> text = PlainText(*date);
            if (!text)
                return std::nullopt;
            // Every packet of this form is the program's own: one it wrote before its
            // dates carried their offset marks local time with "Z".
            const PacketDate written = ReadPacketDate(*text, UtcMark::LocalTime);
            info.date = written.when;
            info.dateAsWritten = written.fields;
        }
        if (m_importance) {
            const std::optional<std::string> text = PlainText(*m_importance);
            if (!text)
                return std::nullopt;
            info.rating = static_cast<int>(std::clamp<long>(ReadLong(*text), 0, kHighestRating));
        }
        if (m_description) {
            const OwnNode* note = &*m_description;
            if (note->kind == OwnNode::Array) {
                if (note->arrayForm != "rdf:Alt" || note->hasLang || note->items.size() != 1 ||
                    note->items.front().lang != "x-default")
                    return std::nullopt;
                note = &note->items.front();
            } else if (note->hasLang) {
                return std::nullopt;
            }
            if (note->kind != OwnNode::Text || !Plain(note->value))
                return std::nullopt;
            info.note = note->value;
        }
        for (auto [node, into] :
             {std::pair{&m_subject, &info.things}, std::pair{&m_relation, &info.events},
              std::pair{&m_coverage, &info.places}}) {
            std::optional<std::vector<std::string>> items = Items(*node);
            if (!items)
                return std::nullopt;
            *into = std::move(*items);
        }
        return info;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string_view m_about;
    int m_descriptions = 0;
    std::vector<Declaration> m_declared;
    std::vector<std::pair<std::string_view, std::string_view>> m_properties;
    std::optional<OwnNode> m_identifier, m_date, m_importance, m_description, m_subject, m_relation,
        m_coverage;
};

} // namespace

std::optional<PacketInformation> ReadOwnFormPacket(std::string_view packet) {
    return OwnFormReader(packet).Read();
}

} // namespace kestrova
