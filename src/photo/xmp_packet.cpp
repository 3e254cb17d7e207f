#include "photo/xmp_packet.h"

#include "app/version_info.h"
#include "platform/local_time.h"
#include "platform/utf8.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kestrova {
namespace {

constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kIxNamespace = "http://ns.adobe.com/iX/1.0/";
constexpr const char* kPacketTrailer = "<?xpacket end='w'?>";
constexpr int kHighestRating = 4;
// Exempi reports schema nodes with this option but does not name it.
constexpr std::uint32_t kSchemaNode = 0x80000000UL;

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

std::string EscapeContent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string EscapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// One node of the property tree as Exempi's iterator reports it.
struct Node {
    std::string name; // "prefix:local" with Exempi's prefix; qualifiers without the "?"
    std::string value;
    std::uint32_t options = 0;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<std::unique_ptr<Node>> qualifiers;
};

struct Schema {
    std::string uri;
    std::vector<std::unique_ptr<Node>> properties;
};

// Exempi names the nodes by path: "ns:a", "ns:a[2]", "ns:a/ns:b", "ns:a[1]/?xml:lang".
// The iterator reports a parent before its children, so each node's parent is known by
// the time the node arrives.
std::vector<Schema> ReadTree(XmpPtr xmp) {
    std::vector<Schema> schemas;
    std::map<std::string, Node*> byPath;
    XmpText schemaText, pathText, valueText;
    std::uint32_t options = 0;
    XmpIterator iterator(xmp, XMP_ITER_PROPERTIES);
    while (iterator.Next(schemaText, pathText, valueText, options)) {
        const std::string uri = schemaText.Str();
        const std::string path = pathText.Str();
        if (options & kSchemaNode) {
            auto known = std::find_if(schemas.begin(), schemas.end(),
                                      [&](const Schema& s) { return s.uri == uri; });
            if (known == schemas.end())
                schemas.push_back(Schema{uri, {}});
            continue;
        }
        if (path.empty())
            continue;
        auto node = std::make_unique<Node>();
        node->value = valueText.Str();
        node->options = options;
        Node* raw = node.get();
        std::string parentPath;
        if (path.back() == ']') {
            parentPath = path.substr(0, path.rfind('['));
            node->name = "rdf:li";
        } else if (const auto slash = path.rfind('/'); slash != std::string::npos) {
            parentPath = path.substr(0, slash);
            node->name = path.substr(slash + 1);
        } else {
            node->name = path;
        }
        const bool isQualifier = !node->name.empty() && node->name.front() == '?';
        if (isQualifier)
            node->name.erase(0, 1);
        if (parentPath.empty()) {
            auto schema = std::find_if(schemas.begin(), schemas.end(),
                                       [&](const Schema& s) { return s.uri == uri; });
            if (schema == schemas.end()) {
                schemas.push_back(Schema{uri, {}});
                schema = schemas.end() - 1;
            }
            schema->properties.push_back(std::move(node));
        } else {
            auto parent = byPath.find(parentPath);
            if (parent == byPath.end())
                continue; // cannot happen with Exempi's order; never guess a place
            (isQualifier ? parent->second->qualifiers : parent->second->children)
                .push_back(std::move(node));
        }
        byPath[path] = raw;
    }
    return schemas;
}

// Whether the toolkit knows `uri`: it learns a namespace from the first packet that declares
// one, and asking for a property of an unknown one makes it complain on the error stream.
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

// The prefixes the packet uses: xap, xapMM and dc for their three schemas (Exempi calls
// the first two xmp and xmpMM), Exempi's registered prefix for every other namespace.
class PrefixMap {
public:
    // The prefix to write for an Exempi name "p:local"; records the declaration.
    std::string Rename(const std::string& name) {
        const auto colon = name.find(':');
        if (colon == std::string::npos)
            return name;
        const std::string prefix = name.substr(0, colon);
        if (prefix == "xml" || prefix == "rdf")
            return name;
        const std::string uri = NamespaceOfPrefix(prefix);
        std::string out = prefix;
        if (uri == kXapNamespace)
            out = "xap";
        else if (uri == kXapMMNamespace)
            out = "xapMM";
        else if (uri == kDublinCoreNamespace)
            out = "dc";
        else if (out == "xap" || out == "xapMM" || out == "dc" || out == "x" || out == "iX")
            out += "_k";
        m_declared.emplace(out, uri);
        return out + name.substr(colon);
    }
    const std::map<std::string, std::string>& Declared() const { return m_declared; }

private:
    std::map<std::string, std::string> m_declared;
};

class RdfWriter {
public:
    explicit RdfWriter(PrefixMap& prefixes) : m_prefixes(prefixes) {}

    void Property(const Node& node, int depth) { Emit(node, m_prefixes.Rename(node.name), depth); }
    std::string Take() { return std::move(m_out); }

private:
    void Indent(int depth) { m_out.append(static_cast<std::size_t>(depth) * 2, ' '); }

    void Emit(const Node& node, const std::string& element, int depth) {
        std::string attributes;
        std::vector<const Node*> general;
        for (const auto& qualifier : node.qualifiers) {
            if (qualifier->name == "xml:lang")
                attributes += " xml:lang='" + EscapeAttribute(qualifier->value) + "'";
            else
                general.push_back(qualifier.get());
        }
        if (general.empty()) {
            EmitValue(node, element, attributes, depth);
            return;
        }
        // Qualifiers other than the language need the rdf:value form.
        Indent(depth);
        m_out += "<" + element + attributes + " rdf:parseType='Resource'>\n";
        EmitValue(node, "rdf:value", "", depth + 1);
        for (const Node* qualifier : general)
            Emit(*qualifier, m_prefixes.Rename(qualifier->name), depth + 1);
        Indent(depth);
        m_out += "</" + element + ">\n";
    }

    void EmitValue(const Node& node, const std::string& element, const std::string& attributes,
                   int depth) {
        Indent(depth);
        if (node.options & XMP_PROP_VALUE_IS_STRUCT) {
            if (node.children.empty()) {
                m_out += "<" + element + attributes + " rdf:parseType='Resource'/>\n";
                return;
            }
            m_out += "<" + element + attributes + " rdf:parseType='Resource'>\n";
            for (const auto& child : node.children)
                Emit(*child, m_prefixes.Rename(child->name), depth + 1);
            Indent(depth);
            m_out += "</" + element + ">\n";
        } else if (node.options & XMP_PROP_VALUE_IS_ARRAY) {
            const char* form = (node.options & XMP_PROP_ARRAY_IS_ALT)       ? "rdf:Alt"
                               : (node.options & XMP_PROP_ARRAY_IS_ORDERED) ? "rdf:Seq"
                                                                            : "rdf:Bag";
            m_out += "<" + element + attributes + ">\n";
            Indent(depth + 1);
            if (node.children.empty()) {
                m_out += std::string("<") + form + "/>\n";
            } else {
                m_out += std::string("<") + form + ">\n";
                for (const auto& item : node.children)
                    Emit(*item, "rdf:li", depth + 2);
                Indent(depth + 1);
                m_out += std::string("</") + form + ">\n";
            }
            Indent(depth);
            m_out += "</" + element + ">\n";
        } else if (node.options & XMP_PROP_VALUE_IS_URI) {
            m_out += "<" + element + attributes + " rdf:resource='" + EscapeAttribute(node.value) +
                     "'/>\n";
        } else {
            m_out += "<" + element + attributes + ">" + EscapeContent(node.value) + "</" + element +
                     ">\n";
        }
    }

    PrefixMap& m_prefixes;
    std::string m_out;
};

std::string ToolkitName() {
    std::string version = VersionInfo::Lookup("ProductVersion");
    version = version.substr(0, version.find(','));
    std::string product = VersionInfo::Lookup("ProductName");
    if (product.empty())
        product = "Kestrova";
    return product + " " + version + ", Exempi XMP toolkit";
}

// The RDF part: from the line feed that ends the header line to the line feed after
// </x:xapmeta>.
std::string SerializeRdf(XmpPtr xmp, const std::string& about) {
    std::string out =
        "\n<x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk='" + EscapeAttribute(ToolkitName()) + "'>\n";
    out += std::string("<rdf:RDF xmlns:rdf='") + kRdfNamespace + "' xmlns:iX='" + kIxNamespace +
           "'>\n";
    for (const Schema& schema : ReadTree(xmp)) {
        if (schema.properties.empty())
            continue;
        PrefixMap prefixes;
        RdfWriter writer(prefixes);
        for (const auto& property : schema.properties)
            writer.Property(*property, 2);
        const std::string body = writer.Take();
        out += "\n <rdf:Description about='" + EscapeAttribute(about) + "'";
        for (const auto& [prefix, uri] : prefixes.Declared())
            out += "\n  xmlns:" + prefix + "='" + EscapeAttribute(uri) + "'";
        out += ">\n" + body + " </rdf:Description>\n";
    }
    out += "\n</rdf:RDF>\n</x:xapmeta>\n";
    return out;
}

std::string PacketHeader() {
    return std::string("<?xpacket begin='\xEF\xBB\xBF' id='") + kPacketId + "'?>";
}

// Parses `packet` into a fresh object; none when Exempi refuses it. A zero byte makes a
// packet unparsable (XML cannot hold one, and Exempi would silently read only the part
// before it).
XmpObject ParseObject(std::string_view packet) {
    if (packet.empty() || packet.find('\0') != std::string_view::npos)
        return nullptr;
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
        std::streambuf* const saved = std::cerr.rdbuf(nullptr);
        parsed = xmp_parse(xmp.get(), packet.data(), packet.size());
        std::cerr.rdbuf(saved); // also clears the failure state the silenced writes set
    }
    if (!parsed)
        return nullptr;
    return xmp;
}

void SetSimple(XmpPtr xmp, const char* ns, const char* name, const std::string& value) {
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

// A property's text: a simple value, the default language of an alternative text, or the
// first item of an array (Exempi turns dc:date and dc:description into arrays on parse).
std::string ReadText(XmpPtr xmp, const char* ns, const char* name) {
    if (!KnownNamespace(ns))
        return {};
    XmpText value;
    std::uint32_t options = 0;
    if (!xmp_get_property(xmp, ns, name, value.Get(), &options))
        return {};
    if (!(options & XMP_PROP_COMPOSITE_MASK))
        return value.Str();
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

// The usual text-to-long reading: leading blanks, a sign, digits; anything else gives 0.
long ReadLong(const std::string& text) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

void WriteList(XmpPtr xmp, const char* ns, const char* name, const std::string& text) {
    if (text.empty())
        return; // an empty list text leaves what the packet holds
    xmp_delete_property(xmp, ns, name);
    for (const std::string& item : SplitListText(text))
        xmp_append_array_item(xmp, ns, name, XMP_PROP_VALUE_IS_ARRAY, CleanText(item).c_str(), 0);
}

int DigitsAt(std::string_view text, std::size_t& at, std::size_t count, bool& ok) {
    int value = 0;
    std::size_t read = 0;
    while (at < text.size() && read < count && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++read;
    }
    ok = read == count;
    return value;
}

constexpr const char* kLightroomNamespace = "http://ns.adobe.com/lightroom/1.0/";
constexpr const char* kDigikamNamespace = "http://www.digikam.org/ns/1.0/";
constexpr const char* kIptcCoreNamespace = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr const char* kPhotoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";
constexpr const char* kExifNamespace = "http://ns.adobe.com/exif/1.0/";

// The last level of each hierarchical keyword, each leaf once, in the packet's order.
std::vector<std::string> Leaves(const std::vector<std::string>& paths, char separator) {
    std::vector<std::string> leaves;
    for (const std::string& path : paths) {
        std::string leaf = path.substr(path.rfind(separator) + 1);
        const auto first = leaf.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        leaf = leaf.substr(first, leaf.find_last_not_of(" \t") - first + 1);
        if (std::find(leaves.begin(), leaves.end(), leaf) == leaves.end())
            leaves.push_back(std::move(leaf));
    }
    return leaves;
}

OtherPropertiesInPacket ReadOtherPrograms(XmpPtr x) {
    OtherPropertiesInPacket other;
    const std::string xmpRating = ReadText(x, kXapNamespace, "Rating");
    if (!xmpRating.empty())
        other.xmpRating =
            static_cast<int>(std::clamp<long>(ReadLong(xmpRating), 0, kHighestRating));
    for (const char* ns : {kMicrosoftPhotoNamespace, kMicrosoftPhotoNamespaceWithoutSlash}) {
        const std::string percent = ReadText(x, ns, "Rating");
        if (!percent.empty()) {
            other.microsoftRating = RatingOfMicrosoftPercent(ReadLong(percent));
            break;
        }
    }
    other.lightroomSubjects = Leaves(ReadItems(x, kLightroomNamespace, "hierarchicalSubject"), '|');
    other.digikamTags = Leaves(ReadItems(x, kDigikamNamespace, "TagsList"), '/');
    if (std::string place = ReadText(x, kIptcCoreNamespace, "Location"); !place.empty())
        other.places.push_back(std::move(place));
    for (const char* name : {"City", "State", "Country"}) {
        std::string place = ReadText(x, kPhotoshopNamespace, name);
        if (!place.empty() &&
            std::find(other.places.begin(), other.places.end(), place) == other.places.end())
            other.places.push_back(std::move(place));
    }
    other.dateTaken = ParsePacketDate(ReadText(x, kExifNamespace, "DateTimeOriginal"));
    if (other.dateTaken == 0)
        other.dateTaken = ParsePacketDate(ReadText(x, kPhotoshopNamespace, "DateCreated"));
    return other;
}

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
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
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
            info.date = ParsePacketDate(*text);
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

const std::string& MakerNamespace() {
    static const std::string uri = [] {
        std::string host = VersionInfo::Lookup("WebHost");
        if (host.empty())
            host = "www.kestrova.example";
        return "http://" + host + "/xmpns/1.0/";
    }();
    return uri;
}

void InitXmpToolkit() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (!xmp_init())
            return;
        XmpText registered;
        ready = xmp_register_namespace(MakerNamespace().c_str(), kMakerPrefix, registered.Get());
    });
    if (!ready)
        throw std::runtime_error("Cannot start the XMP toolkit (Exempi)");
}

std::string FormatPacketDate(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::time_t ParsePacketDate(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool ok = false;
    const int year = DigitsAt(text, at, 4, ok);
    if (!ok || year < 1970)
        return 0;
    int fields[5] = {1, 1, 0, 0, 0}; // month, day, hours, minutes, seconds
    const char separators[5] = {'-', '-', 'T', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        if (at >= text.size() || text[at] != separators[i])
            break;
        ++at;
        fields[i] = DigitsAt(text, at, 2, ok);
        if (!ok)
            return 0;
        // The time needs hours and minutes together.
        if (i == 2 && (at >= text.size() || text[at] != ':'))
            return 0;
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] > 23 ||
        fields[3] > 59 || fields[4] > 60)
        return 0;
    const std::time_t t =
        LocalTimeFromFields({year, fields[0], fields[1], fields[2], fields[3], fields[4]},
                            DaylightSaving::StandardTime)
            .value_or(0);
    // The catalog keeps dates as 32-bit seconds; a date it cannot hold is no date.
    if (t <= 0 || t > INT32_MAX)
        return 0;
    return t;
}

std::vector<std::string> SplitListText(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        const auto first = item.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos) {
            const auto last = item.find_last_not_of(" \t\r\n");
            items.emplace_back(item.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return items;
}

std::string WrapPacket(std::string_view rdf, std::size_t maxPadding) {
    std::string packet = PacketHeader();
    packet.append(rdf);
    packet.append(std::min(rdf.size() / 2, maxPadding), ' ');
    packet.append(kPacketTrailer);
    return packet;
}

std::string BuildInformationPacket(const EmbeddedInformation& info,
                                   std::string_view existingPacket) {
    InitXmpToolkit();
    XmpObject xmp = ParseObject(existingPacket);
    if (!xmp)
        xmp.reset(xmp_new_empty());
    if (!xmp)
        throw std::runtime_error("Cannot start the XMP toolkit (Exempi)");
    XmpPtr x = xmp.get();
    const std::string& maker = MakerNamespace();

    SetSimple(x, kDublinCoreNamespace, "identifier", info.photoId);
    SetSimple(x, kXapMMNamespace, "DocumentID", info.photoId);
    SetSimple(x, kDublinCoreNamespace, "type", "image");
    SetSimple(x, kDublinCoreNamespace, "format", info.mimeType);

    // The information fields in their card order: Date, Rating, Note, Title, Folder (not
    // written), Thing, Event, PersonalPlace.
    if (info.date != 0) {
        const std::string date = FormatPacketDate(info.date);
        SetSimple(x, kDublinCoreNamespace, "date", date);
        SetSimple(x, kXapNamespace, "CreateDate", date);
    }
    const std::optional<std::string> oldImportance = GetSimple(x, maker.c_str(), "importance");
    xmp_delete_property(x, maker.c_str(), "importance");
    if (info.rating != 0) {
        SetSimple(x, maker.c_str(), "importance", std::to_string(info.rating));
        // The standard rating, so that other photo programs show the stars too.
        SetSimple(x, kXapNamespace, "Rating", std::to_string(info.rating));
    } else if (oldImportance && GetSimple(x, kXapNamespace, "Rating") == oldImportance) {
        // Our own earlier rating was taken away; another program's rating stays.
        xmp_delete_property(x, kXapNamespace, "Rating");
    }
    // Another program's percent rating follows ours, so the file never says two things.
    for (const char* ns : {kMicrosoftPhotoNamespace, kMicrosoftPhotoNamespaceWithoutSlash}) {
        if (!KnownNamespace(ns) || !GetSimple(x, ns, "Rating"))
            continue;
        xmp_delete_property(x, ns, "Rating");
        if (info.rating != 0)
            SetSimple(x, ns, "Rating", std::to_string(MicrosoftRatingPercent(info.rating)));
    }
    xmp_delete_property(x, kDublinCoreNamespace, "description");
    if (!info.note.empty())
        SetSimple(x, kDublinCoreNamespace, "description", info.note);
    SetSimple(x, kDublinCoreNamespace, "title", info.title);
    WriteList(x, kDublinCoreNamespace, "subject", info.things);
    WriteList(x, kDublinCoreNamespace, "relation", info.events);
    WriteList(x, kDublinCoreNamespace, "coverage", info.places);

    const std::string rdf = SerializeRdf(x, CleanText(info.photoId));
    const std::size_t fixed = PacketHeader().size() + std::string_view(kPacketTrailer).size();
    if (fixed + rdf.size() > kMaxPacketBytes)
        throw std::domain_error("Photo information is too large to embed");
    return WrapPacket(rdf, kMaxPacketBytes - fixed - rdf.size());
}

std::optional<PacketInformation> ReadOwnFormPacket(std::string_view packet) {
    return OwnFormReader(packet).Read();
}

std::optional<PacketInformation> ParseInformationPacket(std::string_view packet) {
    if (std::optional<PacketInformation> own = ReadOwnFormPacket(packet))
        return own;
    return ParseInformationPacket(packet, nullptr);
}

int MicrosoftRatingPercent(int rating) {
    static constexpr int kPercent[] = {0, 1, 25, 50, 75};
    return kPercent[std::clamp(rating, 0, kHighestRating)];
}

int RatingOfMicrosoftPercent(long percent) {
    if (percent < 1 || percent > 100)
        return 0;
    return percent < 25 ? 1 : percent < 50 ? 2 : percent < 75 ? 3 : 4;
}

std::optional<PacketInformation> ParseInformationPacket(std::string_view packet,
                                                        OtherPropertiesInPacket* other) {
    InitXmpToolkit();
    XmpObject xmp = ParseObject(packet);
    if (!xmp)
        return std::nullopt;
    XmpPtr x = xmp.get();
    PacketInformation info;
    info.identifier = ReadText(x, kDublinCoreNamespace, "identifier");
    info.date = ParsePacketDate(ReadText(x, kDublinCoreNamespace, "date"));
    const long rating = ReadLong(ReadText(x, MakerNamespace().c_str(), "importance"));
    info.rating = static_cast<int>(std::clamp<long>(rating, 0, kHighestRating));
    info.note = ReadText(x, kDublinCoreNamespace, "description");
    info.things = ReadItems(x, kDublinCoreNamespace, "subject");
    info.events = ReadItems(x, kDublinCoreNamespace, "relation");
    info.places = ReadItems(x, kDublinCoreNamespace, "coverage");
    if (other)
        *other = ReadOtherPrograms(x);
    return info;
}

} // namespace kestrova
