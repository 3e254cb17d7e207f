#include "photo/xmp_packet.h"

#include "app/version_info.h"
#include "platform/local_time.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        }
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

std::optional<PacketInformation> ParseInformationPacket(std::string_view packet) {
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
