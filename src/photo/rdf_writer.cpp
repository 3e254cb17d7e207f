/*
 * Turns Exempi's property tree into RDF/XML text by hand. ReadTree rebuilds the iterator's flat
 * list into nodes grouped by namespace, and SerializeRdf gives each group that has properties its
 * own PrefixMap and RdfWriter. A group's body is written before the rdf:Description tag that
 * encloses it, because the namespace declarations in that tag are known only after the body's
 * names have gone through PrefixMap::Rename. Within a body, Emit and EmitValue call each other
 * down the tree, so the nesting of the text follows that of the nodes.
 */
#include "photo/rdf_writer.h"

#include "app/version_info.h"
#include "photo/exempi_document.h"
#include "photo/xmp_packet.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

constexpr const char* kIxNamespace = "http://ns.adobe.com/iX/1.0/";

// Quotes pass unchanged, as they mean nothing between tags. A carriage return must become a
// character reference, because an XML parser turns a literal one into a line feed. Bytes outside
// ASCII are copied, so UTF-8 stays UTF-8. Example: the 3 bytes of "R&D" grow to 7.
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

// Tabs and line feeds are escaped here, unlike in content, because an XML parser replaces literal
// ones in an attribute with spaces. With both kinds of quote escaped, the value fits between
// either; the callers here use single quotes.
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
    // Exempi's flag word; EmitValue chooses the XML form from it.
    std::uint32_t options = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Kept apart from the children, because Emit writes them as an xml:lang attribute or beside an
    // rdf:value, never as struct fields or array items.
    std::vector<std::unique_ptr<Node>> qualifiers;
};

// One namespace and its top-level properties, in the order they arrived; deeper nodes hang below
// those.
struct Schema {
    std::string uri;
    std::vector<std::unique_ptr<Node>> properties;
};

// Exempi names the nodes by path: "ns:a", "ns:a[2]", "ns:a/ns:b", "ns:a[1]/?xml:lang".
// The iterator reports a parent before its children, so each node's parent is known by
// the time the node arrives.
std::vector<Schema> ReadTree(XmpPtr xmp) {
    std::vector<Schema> schemas;
    // The raw pointers stay valid while the vectors grow, since each node lives on the heap and
    // only its unique_ptr moves.
    std::map<std::string, Node*> byPath;
    XmpText schemaText, pathText, valueText;
    std::uint32_t options = 0;
    XmpIterator iterator(xmp, XMP_ITER_PROPERTIES);
    while (iterator.Next(schemaText, pathText, valueText, options)) {
        const std::string uri = schemaText.Str();
        const std::string path = pathText.Str();
        // A schema node carries just the namespace. It is entered once, so the schemas keep the
        // order in which they first appear.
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
        // The last bracket is the one to cut at: "ns:a[1]/ns:b[2]" belongs to "ns:a[1]/ns:b". The
        // index itself is dropped, and the order of arrival stands for it.
        if (path.back() == ']') {
            parentPath = path.substr(0, path.rfind('['));
            node->name = "rdf:li";
        } else if (const auto slash = path.rfind('/'); slash != std::string::npos) {
            parentPath = path.substr(0, slash);
            node->name = path.substr(slash + 1);
        } else {
            node->name = path;
        }
        // Noted before the mark is erased, because it decides the list below. "ns:a[1]/?xml:lang"
        // becomes the qualifier "xml:lang" of "ns:a[1]".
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
            // A node without a known parent is not entered in byPath either, so whatever lies
            // beneath it is left out too.
            auto parent = byPath.find(parentPath);
            if (parent == byPath.end())
                continue; // cannot happen with Exempi's order; never guess a place
            (isQualifier ? parent->second->qualifiers : parent->second->children)
                .push_back(std::move(node));
        }
        // The key is the full path, with index and "?", because that is how the paths of its
        // descendants begin.
        byPath[path] = raw;
    }
    return schemas;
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
        // These two need no entry: xml is bound by the XML standard itself, and SerializeRdf
        // declares rdf on the root element.
        if (prefix == "xml" || prefix == "rdf")
            return name;
        const std::string uri = NamespaceOfPrefix(prefix);
        std::string out = prefix;
        // The namespace decides, not the prefix. Another namespace registered under a name the
        // packet reserves gets a suffix, so "dc:a" with a foreign URI is written "dc_k:a" and
        // cannot be taken for Dublin Core.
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
    // Written prefix to namespace URI. The map is sorted, so the declarations come out in the same
    // order however the properties were ordered.
    std::map<std::string, std::string> m_declared;
};

// Builds the body of one rdf:Description. It keeps a reference to the PrefixMap, which must
// outlive it and collects the prefixes as a side effect of writing.
class RdfWriter {
public:
    explicit RdfWriter(PrefixMap& prefixes) : m_prefixes(prefixes) {}

    void Property(const Node& node, int depth) { Emit(node, m_prefixes.Rename(node.name), depth); }
    // Moves the text out, so it is called once, after the last property.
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
        // A value with no qualifier, or only a language, needs no wrapper.
        if (general.empty()) {
            EmitValue(node, element, attributes, depth);
            return;
        }
        // Qualifiers other than the language need the rdf:value form.
        Indent(depth);
        m_out += "<" + element + attributes + " rdf:parseType='Resource'>\n";
        // The language is already on the outer element, so the value gets no attributes. The other
        // qualifiers follow as its siblings and go through Emit, since they may be qualified
        // themselves.
        EmitValue(node, "rdf:value", "", depth + 1);
        for (const Node* qualifier : general)
            Emit(*qualifier, m_prefixes.Rename(qualifier->name), depth + 1);
        Indent(depth);
        m_out += "</" + element + ">\n";
    }

    // Writes the value alone; its qualifiers are Emit's work, and `attributes` arrives already
    // escaped.
    void EmitValue(const Node& node, const std::string& element, const std::string& attributes,
                   int depth) {
        Indent(depth);
        if (node.options & XMP_PROP_VALUE_IS_STRUCT) {
            // The parseType stays even on an empty struct; without it the element would read back
            // as empty text.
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
            // The toolkit marks an alternative array as ordered too, so Alt has to be tested
            // first, or such an array would be written as a Seq.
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
            // Tags and text share one line, because any indentation between them would become part
            // of the value.
            m_out += "<" + element + attributes + ">" + EscapeContent(node.value) + "</" + element +
                     ">\n";
        }
    }

    PrefixMap& m_prefixes;
    std::string m_out;
};

std::string ToolkitName() {
    std::string version = VersionInfo::Lookup("ProductVersion");
    // Keeps what precedes the first comma, so "2.1,x" gives "2.1"; without a comma the whole text
    // stays.
    version = version.substr(0, version.find(','));
    std::string product = VersionInfo::Lookup("ProductName");
    if (product.empty())
        product = "Kestrova";
    return product + " " + version + ", Exempi XMP toolkit";
}

} // namespace

std::string SerializeRdf(XmpPtr xmp, const std::string& about) {
    std::string out =
        "\n<x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk='" + EscapeAttribute(ToolkitName()) + "'>\n";
    out += std::string("<rdf:RDF xmlns:rdf='") + kRdfNamespace + "' xmlns:iX='" + kIxNamespace +
           "'>\n";
    for (const Schema& schema : ReadTree(xmp)) {
        if (schema.properties.empty())
            continue;
        // New for each schema, so that a Description declares just the prefixes its own body uses.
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
    // The three bytes are the byte-order mark in UTF-8, by which a reader can tell the packet's
    // encoding. The quote after them also ends the last hex escape, which would otherwise swallow
    // any hex digit that followed.
    return std::string("<?xpacket begin='\xEF\xBB\xBF' id='") + kPacketId + "'?>";
}

} // namespace kestrova
