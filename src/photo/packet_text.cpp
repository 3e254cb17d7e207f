/*
 * Turns the raw bytes of a metadata packet into trimmed UTF-8 text, and tells whether a packet
 * mentions a name without decoding it. The encoding is guessed from the first four bytes, and
 * anything but UTF-8 is decoded before the trailing padding is cut. Text that seems to use RDF
 * nodeID references is parsed into a tree, each reference is replaced by a copy of the node it
 * names, and the tree is written back between the untouched packet wrapper. If that rewriting
 * fails at some step, the decoded text is returned as it was.
 */
#include "photo/packet_text.h"

#include "platform/utf8.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kestrova {
namespace {

// The length is given because the set ends in a zero byte, where a view built from the bare
// literal would stop.
constexpr std::string_view kBlanksAndZeros{" \t\r\n\0", 5};
// Ends in '#', so appending a local name gives a full type URI, as AsValue does with "Bag".
const QString kRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
// Limits the recursion of Resolve. It is also what ends a cycle of nodes naming each other, which
// has no natural end.
constexpr int kMaxDepth = 32;
// How many nodes putting references in place may copy: a node named from many places, each
// naming it again, would otherwise grow without end.
constexpr std::size_t kMaxCopiedNodes = 20000;

enum class Encoding { Utf8, Utf16Big, Utf16Little, Utf32Big, Utf32Little };

// Relies on a packet starting with a byte-order mark or an ASCII character such as '<' (3C).
// UTF-32 must be tested before UTF-16, since FF FE 00 00 also starts with the UTF-16 mark FF FE.
// Empty input falls through to Utf8.
Encoding EncodingOf(std::string_view p) {
    const auto at = [&](std::size_t i) {
        // 0x100 stands for "past the end": no byte equals it, so a short packet cannot pass for
        // one with zero bytes there.
        return i < p.size() ? static_cast<unsigned char>(p[i]) : 0x100;
    };
    // 00 00 FE FF, or 00 00 00 3C for '<' without a mark.
    if (at(0) == 0 && at(1) == 0 && (at(2) == 0xFE || at(2) == 0) && at(3) != 0x100)
        return Encoding::Utf32Big;
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
        return Encoding::Utf32Little;
    // '<' without a mark: 3C 00 00 00. The UTF-16 test below would accept it too, as 3C 00.
    if (at(0) != 0 && at(0) != 0x100 && at(1) == 0 && at(2) == 0 && at(3) == 0)
        return Encoding::Utf32Little;
    if ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) != 0 && at(1) != 0x100))
        return Encoding::Utf16Big;
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) != 0 && at(0) != 0x100 && at(1) == 0))
        return Encoding::Utf16Little;
    return Encoding::Utf8;
}

// UTF-16 or UTF-32 as UTF-8; a byte-order mark dropped, an odd trailing zero byte (padding)
// ignored; nothing for a lone surrogate or a code past U+10FFFF.
std::optional<std::string> Decode(std::string_view p, Encoding encoding) {
    const std::size_t unit =
        encoding == Encoding::Utf32Big || encoding == Encoding::Utf32Little ? 4 : 2;
    const bool big = encoding == Encoding::Utf16Big || encoding == Encoding::Utf32Big;
    // Builds one unit from its bytes, independent of the machine's byte order. For 00 3C in
    // big-endian UTF-16 the shifts are 8 and 0, giving 0x3C. The caller must make sure that a
    // whole unit is left at `at`.
    const auto read = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < unit; ++k) {
            const std::uint32_t byte = static_cast<unsigned char>(p[at + k]);
            value |= byte << (8 * (big ? unit - 1 - k : k));
        }
        return value;
    };
    std::string out;
    out.reserve(p.size() / unit);
    for (std::size_t at = 0; at + unit <= p.size(); at += unit) {
        std::uint32_t code = read(at);
        // Only the first unit is a mark; U+FEFF further on is an ordinary character and is kept.
        if (at == 0 && code == 0xFEFF)
            continue;
        if (unit == 2 && code >= 0xD800 && code <= 0xDBFF) {
            // The low half must fit whole, or read() would run past the end.
            if (at + 2 * unit > p.size())
                return std::nullopt;
            const std::uint32_t low = read(at + unit);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low half; the loop itself steps over the high one.
            at += unit;
        } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            // Reached by a low surrogate without a high one before it and, in UTF-32, by any
            // surrogate.
            return std::nullopt;
        }
        AppendUtf8(out, code);
    }
    // Up to three bytes may be left over in UTF-32, one in UTF-16. Zeros are dropped; anything
    // else means the packet was cut or the guess was wrong.
    const std::size_t rest = p.size() % unit;
    if (rest != 0 && p.find_first_not_of('\0', p.size() - rest) != std::string_view::npos)
        return std::nullopt;
    return out;
}

// The XML of a packet as a tree, for putting the blank nodes in place and writing it out
// again as it was otherwise: names, namespace declarations and attributes as written.
struct XmlNode {
    // The root that ParseTree fills is a nameless Element, so only its children may be written
    // out.
    enum Kind { Element, Text, ProcessingInstruction, Comment } kind = Element;
    QString name;         // qualified, as written
    QString namespaceUri; // of the element
    // Tests look at namespaceUri and localName, while WriteTree writes `name`. Code that renames
    // an element has to change both sides together.
    QString localName;
    QXmlStreamNamespaceDeclarations declarations;
    QXmlStreamAttributes attributes;
    QString text; // Text and Comment; ProcessingInstruction: the data
    QString target;
    // Held by pointer so that a node keeps its address when the vector grows or moves; ParseTree
    // and ResolveNodeIds keep raw pointers to nodes.
    std::vector<std::unique_ptr<XmlNode>> children;

    // Copies the whole subtree, so the result shares nothing with the original and can be changed
    // freely.
    std::unique_ptr<XmlNode> Copy() const {
        auto copy = std::make_unique<XmlNode>();
        copy->kind = kind;
        copy->name = name;
        copy->namespaceUri = namespaceUri;
        copy->localName = localName;
        copy->declarations = declarations;
        copy->attributes = attributes;
        copy->text = text;
        copy->target = target;
        for (const auto& child : children)
            copy->children.push_back(child->Copy());
        return copy;
    }
    // Compares the namespace and not the prefix, so a packet may bind RDF to any prefix.
    bool IsRdf(QStringView local) const {
        return kind == Element && namespaceUri == kRdf && localName == local;
    }
    // Resolve treats every other element as a property.
    bool IsNode() const {
        return IsRdf(u"Description") || IsRdf(u"Bag") || IsRdf(u"Seq") || IsRdf(u"Alt");
    }
    // The value of the RDF attribute `local`, and whether there is one.
    std::optional<QString> RdfAttribute(QStringView local) const {
        // An empty value still counts as present: about="" differs from no about at all.
        for (const QXmlStreamAttribute& a : attributes)
            if (a.namespaceUri() == kRdf && a.name() == local)
                return a.value().toString();
        return std::nullopt;
    }
    void RemoveRdfAttribute(QStringView local) {
        QXmlStreamAttributes kept;
        for (const QXmlStreamAttribute& a : attributes)
            if (!(a.namespaceUri() == kRdf && a.name() == local))
                kept.append(a);
        attributes = kept;
    }
    // The white space and comments inside an otherwise empty property do not count.
    bool HasElementChildren() const {
        for (const auto& child : children)
            if (child->kind == Element)
                return true;
        return false;
    }
};

// `open` is the path from the root to the current element, and new nodes go under its last entry.
// On failure the tree may be half filled and must be dropped.
bool ParseTree(const QString& text, XmlNode& document) {
    QXmlStreamReader reader(text);
    std::vector<XmlNode*> open = {&document};
    while (!reader.atEnd()) {
        reader.readNext();
        // Bounds the nesting, and with it the recursion of Copy, FindRdf and WriteTree.
        if (open.size() > 256)
            return false;
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_unique<XmlNode>();
            node->name = reader.qualifiedName().toString();
            node->namespaceUri = reader.namespaceUri().toString();
            node->localName = reader.name().toString();
            node->declarations = reader.namespaceDeclarations();
            node->attributes = reader.attributes();
            // Taken before the move, which leaves `node` empty.
            XmlNode* raw = node.get();
            open.back()->children.push_back(std::move(node));
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        // White space between elements arrives here too and is kept, so the layout survives. CDATA
        // also becomes plain text and is written back escaped.
        case QXmlStreamReader::Characters: {
            auto node = std::make_unique<XmlNode>();
            node->kind = XmlNode::Text;
            node->text = reader.text().toString();
            open.back()->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::Comment: {
            auto node = std::make_unique<XmlNode>();
            node->kind = XmlNode::Comment;
            node->text = reader.text().toString();
            open.back()->children.push_back(std::move(node));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            auto node = std::make_unique<XmlNode>();
            node->kind = XmlNode::ProcessingInstruction;
            node->target = reader.processingInstructionTarget().toString();
            node->text = reader.processingInstructionData().toString();
            open.back()->children.push_back(std::move(node));
            break;
        }
        // An XML declaration or a DTD leaves no node, so neither is written back. An error ends
        // the loop through atEnd().
        default:
            break;
        }
    }
    // Input that stops before its last end tag counts as an error as well.
    return !reader.hasError();
}

void WriteTree(const XmlNode& node, QXmlStreamWriter& writer) {
    switch (node.kind) {
    case XmlNode::Text: {
        // A carriage return written as itself would read back as a line feed.
        const QStringList pieces = node.text.split(u'\r');
        // "a\rb" is split into "a" and "b" and written as a&#xD;b.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0)
                writer.writeEntityReference(QStringLiteral("#xD"));
            writer.writeCharacters(pieces[i]);
        }
        return;
    }
    case XmlNode::Comment:
        writer.writeComment(node.text);
        return;
    case XmlNode::ProcessingInstruction:
        writer.writeProcessingInstruction(node.target, node.text);
        return;
    case XmlNode::Element:
        break;
    }
    // Names go out already qualified and declarations as plain attributes, so the writer does not
    // invent prefixes of its own. Attributes have to follow the start tag before any child is
    // written.
    writer.writeStartElement(node.name);
    for (const QXmlStreamNamespaceDeclaration& d : node.declarations)
        writer.writeAttribute(d.prefix().isEmpty()
                                  ? QStringLiteral("xmlns")
                                  : QStringLiteral("xmlns:") + d.prefix().toString(),
                              d.namespaceUri().toString());
    for (const QXmlStreamAttribute& a : node.attributes)
        writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
    for (const auto& child : node.children)
        WriteTree(*child, writer);
    writer.writeEndElement();
}

// Depth first, the node itself included, because rdf:RDF may be the outermost element or sit
// inside a wrapper.
XmlNode* FindRdf(XmlNode& node) {
    if (node.IsRdf(u"RDF"))
        return &node;
    for (auto& child : node.children)
        if (XmlNode* found = FindRdf(*child))
            return found;
    return nullptr;
}

// The RDF prefix as the element `node` writes it ("rdf:Description" gives "rdf:").
QString PrefixOf(const XmlNode& node) {
    const qsizetype colon = node.name.indexOf(u':');
    return colon < 0 ? QString() : node.name.left(colon + 1);
}

// Replaces references by copies of the nodes they name and remembers which names were used. The
// nodes in the map are borrowed: they must outlive this object and stay unchanged while Resolve
// runs. After a false from Resolve the tree is partly changed and has to be given up.
class BlankNodes {
public:
    explicit BlankNodes(std::map<QString, const XmlNode*> nodes) : m_nodes(std::move(nodes)) {}

    // Puts every node a property of `node` names in place, to `depth`.
    bool Resolve(XmlNode& node, int depth) {
        // A node that names itself goes two levels deeper each round, one for the property and one
        // for the copy, until this stops it.
        if (depth > kMaxDepth)
            return false;
        for (auto& child : node.children) {
            if (child->kind != XmlNode::Element)
                continue;
            if (child->IsNode()) {
                // An id left on nodes that are copied several times would appear more than once in
                // the output.
                child->RemoveRdfAttribute(u"nodeID");
                if (!Resolve(*child, depth + 1))
                    return false;
                continue;
            }
            // A property (or an item) naming a node.
            if (const std::optional<QString> id = child->RdfAttribute(u"nodeID");
                id && !child->HasElementChildren()) {
                // Goes even when no node has that name; the property then stays without a value.
                child->RemoveRdfAttribute(u"nodeID");
                m_named.insert(*id);
                const auto found = m_nodes.find(*id);
                if (found == m_nodes.end())
                    continue;
                // Depth alone is not enough: with ten references in each node, every round of
                // copies would be ten times larger than the last.
                if (++m_copied > kMaxCopiedNodes)
                    return false;
                // Only white space, text or comments can be here, as element children were ruled
                // out above.
                child->children.clear();
                child->children.push_back(AsValue(*found->second));
            }
            // Also enters the copy just placed, which still carries the references of its
            // original.
            if (!Resolve(*child, depth + 1))
                return false;
        }
        return true;
    }
    // Has its full answer only once Resolve has run over all the top-level nodes.
    bool Named(const QString& id) const { return m_named.count(id) > 0; }

private:
    // A node as a property's value: a container as it is; a description that is a
    // container in RDF's long form (rdf:type Bag, Seq or Alt, items rdf:_1, rdf:_2...) as
    // that container; any other description as it is.
    static std::unique_ptr<XmlNode> AsValue(const XmlNode& node) {
        // Doubles as the fallback for a description that turns out not to be a container.
        std::unique_ptr<XmlNode> value = node.Copy();
        value->RemoveRdfAttribute(u"nodeID");
        if (!node.IsRdf(u"Description"))
            return value;
        QString form;
        std::map<int, const XmlNode*> items;
        for (const auto& child : node.children) {
            if (child->kind != XmlNode::Element || child->namespaceUri != kRdf)
                continue;
            if (child->localName == u"type") {
                const QString type = child->RdfAttribute(u"resource").value_or(QString());
                for (const char* name : {"Bag", "Seq", "Alt"})
                    if (type == kRdf + QLatin1String(name))
                        form = QLatin1String(name);
            } else if (child->localName.startsWith(u'_')) {
                bool ok = false;
                // The map sorts by number, so _10 comes after _2 whatever their order in the
                // packet. Gaps close up, the last of two equal numbers wins, and names such as _0
                // or _x are passed over.
                const int n = child->localName.mid(1).toInt(&ok);
                if (ok && n > 0)
                    items[n] = child.get();
            }
        }
        if (form.isEmpty())
            return value;
        // Takes over only the numbered items and the namespace declarations; the description's
        // attributes and other properties are left behind.
        auto container = std::make_unique<XmlNode>();
        container->name = PrefixOf(node) + form;
        container->namespaceUri = kRdf;
        container->localName = form;
        // The items may use prefixes declared on the description, which would otherwise be
        // unbound.
        container->declarations = node.declarations;
        for (const auto& [n, item] : items) {
            // Keeps the item's attributes, so a nodeID on rdf:_1 is still there for Resolve to
            // follow on the new li.
            std::unique_ptr<XmlNode> li = item->Copy();
            li->name = PrefixOf(node) + QStringLiteral("li");
            li->localName = QStringLiteral("li");
            container->children.push_back(std::move(li));
        }
        return container;
    }

    std::map<QString, const XmlNode*> m_nodes;
    std::set<QString> m_named;
    std::size_t m_copied = 0;
};

// The packet with its blank nodes in place; nothing when its XML does not parse.
std::optional<std::string> ResolveNodeIds(const std::string& utf8) {
    // The packet wrapper stays as it is, byte for byte: writers put what they like into
    // its begin attribute (f-spot a control character, which XML does not allow).
    std::size_t bodyStart = 0;
    // Without a trailer the body runs to the end of the text.
    std::size_t bodyEnd = utf8.size();
    if (utf8.compare(0, 9, "<?xpacket") == 0) {
        const std::size_t close = utf8.find("?>");
        if (close == std::string::npos)
            return std::nullopt;
        bodyStart = close + 2;
    }
    // The check against bodyStart keeps the length below from wrapping round when the match lies
    // inside the header.
    if (const std::size_t trailer = utf8.rfind("<?xpacket end");
        trailer != std::string::npos && trailer >= bodyStart)
        bodyEnd = trailer;
    const std::string_view body = std::string_view(utf8).substr(bodyStart, bodyEnd - bodyStart);
    XmlNode document;
    if (!ParseTree(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())), document))
        return std::nullopt;
    XmlNode* rdf = FindRdf(document);
    if (!rdf)
        return std::nullopt;
    // Only direct children of rdf:RDF without an about can be referred to. When two share an id,
    // emplace keeps the first.
    std::map<QString, const XmlNode*> nodes;
    for (const auto& child : rdf->children)
        if (child->IsNode() && !child->RdfAttribute(u"about"))
            if (const std::optional<QString> id = child->RdfAttribute(u"nodeID"))
                nodes.emplace(*id, child.get());
    // The copies are made from the nodes as they stand now, before any is changed.
    std::vector<std::unique_ptr<XmlNode>> originals;
    // Points into `originals`, which is declared before `blanks` and therefore outlives it.
    std::map<QString, const XmlNode*> frozen;
    for (const auto& [id, node] : nodes) {
        originals.push_back(node->Copy());
        frozen.emplace(id, originals.back().get());
    }
    BlankNodes blanks(frozen);
    for (auto& child : rdf->children) {
        if (!child->IsNode())
            continue;
        // From here on a blank node is recognised by its address in `nodes`, since its id is gone.
        child->RemoveRdfAttribute(u"nodeID");
        if (!blanks.Resolve(*child, 0))
            return std::nullopt;
    }
    // A node that some property named now stands there; one nobody named describes the
    // photo, as every top-level description does; a container nobody named says nothing.
    std::vector<std::unique_ptr<XmlNode>> kept;
    for (auto& child : rdf->children) {
        if (child->kind == XmlNode::Element) {
            // Has to compare addresses before the move below empties `child`. Resolve never adds
            // to or removes from rdf->children, so they still match.
            const auto id = std::find_if(nodes.begin(), nodes.end(), [&](const auto& entry) {
                return entry.second == child.get();
            });
            if (id != nodes.end()) {
                if (blanks.Named(id->first) || !child->IsRdf(u"Description"))
                    continue;
                // Built from a qualified name only, so it carries no namespace: WriteTree writes
                // it, but RdfAttribute would not find it.
                child->attributes.append(
                    QXmlStreamAttribute(PrefixOf(*child) + QStringLiteral("about"), QString()));
            }
        }
        kept.push_back(std::move(child));
    }
    // Replaces the old list, which by now holds emptied pointers and the nodes left out.
    rdf->children = std::move(kept);
    QString out;
    QXmlStreamWriter writer(&out);
    for (const auto& child : document.children)
        WriteTree(*child, writer);
    const QByteArray bytes = out.toUtf8();
    // The copies can make the body much larger than what was read, so the limit is applied again.
    if (static_cast<std::size_t>(bytes.size()) > kMaxPacketTextBytes)
        return std::nullopt;
    return utf8.substr(0, bodyStart) +
           std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())) +
           utf8.substr(bodyEnd);
}

// Whether some element has an attribute nodeID (of any prefix): "nodeID" followed by blanks
// and "=" outside text.
bool NamesBlankNodes(std::string_view text) {
    // A quick test that spares other packets the parsing and rewriting. `rdf:nodeID = "a"`
    // matches, `mynodeID=` does not. A false match in running text only costs a needless rewrite.
    for (std::size_t at = text.find("nodeID"); at != std::string_view::npos;
         at = text.find("nodeID", at + 1)) {
        std::size_t next = at + 6;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' ||
                                      text[next] == '\n' || text[next] == '\r'))
            ++next;
        const bool attribute = next < text.size() && text[next] == '=' && at > 0 &&
                               (text[at - 1] == ':' || text[at - 1] == ' ');
        if (attribute)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> PacketText(std::string_view packet) {
    if (packet.size() > kMaxPacketTextBytes)
        return std::nullopt;
    std::string text;
    if (const Encoding encoding = EncodingOf(packet); encoding != Encoding::Utf8) {
        std::optional<std::string> decoded = Decode(packet, encoding);
        if (!decoded)
            return std::nullopt;
        text = std::move(*decoded);
    } else {
        text.assign(packet);
    }
    // Packets are often padded at the end; one holding nothing but blanks and zeros gives no text.
    const auto last = text.find_last_not_of(kBlanksAndZeros);
    if (last == std::string::npos)
        return std::nullopt;
    text.resize(last + 1);
    // Must come after the trimming, since zeros are accepted as padding but not inside the text.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    if (NamesBlankNodes(text)) {
        std::optional<std::string> resolved = ResolveNodeIds(text);
        // A failure here is not passed on: the text keeps its nodeID references.
        if (resolved)
            text = std::move(*resolved);
    }
    return text;
}

// Searches the raw bytes, so neither size nor validity is checked. The name should be ASCII, as
// each of its bytes is widened to one unit. An empty name is always found.
bool PacketMentions(std::string_view packet, std::string_view name) {
    if (packet.find(name) != std::string_view::npos)
        return true;
    const Encoding encoding = EncodingOf(packet);
    if (encoding == Encoding::Utf8)
        return false;
    // The name as the encoding writes ASCII: each byte with its zero bytes.
    const std::size_t unit =
        encoding == Encoding::Utf32Big || encoding == Encoding::Utf32Little ? 4 : 2;
    const bool big = encoding == Encoding::Utf16Big || encoding == Encoding::Utf32Big;
    std::string wide;
    for (char c : name) {
        std::string code(unit, '\0');
        // 'x' becomes 00 78 in big-endian UTF-16 and 78 00 00 00 in little-endian UTF-32.
        code[big ? unit - 1 : 0] = c;
        wide += code;
    }
    return packet.find(wide) != std::string_view::npos;
}

} // namespace kestrova
