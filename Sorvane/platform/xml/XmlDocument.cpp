/*
 * Reads, queries, edits and writes XML through libxml2 trees. Bytes enter through parseBytes, for
 * whole documents and for fragments alike, so the same refusals hold for both. The tree belongs to
 * Impl, and the nodes handed out are bare pointers into it. A node that is created, copied or
 * detached goes on Impl's loose list, where insertChild can still give it a parent; Impl's
 * destructor frees those left without one. Failed parses and queries become XmlError, with
 * libxml2's message reworded for readers.
 */
#include "platform/xml/XmlDocument.h"

#include <QRegularExpression>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <limits>
#include <mutex>
#include <set>

namespace sorvane {
namespace {

xmlNodePtr asNode(void* node)
{
    return static_cast<xmlNodePtr>(node);
}

// The pointer borrows the array's buffer, so callers keep the array in a named variable until
// libxml2 has returned.
const xmlChar* utf8(const QByteArray& bytes)
{
    return reinterpret_cast<const xmlChar*>(bytes.constData());
}

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

// libxml2 asks this for every external entity and DTD; nothing outside the bytes is ever read.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// The loader is one setting for the whole process, so it also governs other uses of libxml2 in the
// program. parseBytes calls this before each parse, and call_once makes threads that arrive
// together wait until it is set.
void installEntityLoader()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
    });
}

// The parser's reason in words a reader of the document understands. libxml2's own messages are written for
// programmers ("Excessive depth in document: 256 use XML_PARSE_HUGE option"); the ones a hostile or damaged
// document gives are said plainly, and any other loses its advice about parser options.
QString plainReason(const xmlError& error)
{
    const QString message = QString::fromUtf8(error.message ? error.message : "").simplified();
    if (message.contains(QLatin1String("Excessive depth")))
        return QStringLiteral("Its elements are nested too deeply.");
    if (error.code == XML_ERR_ENTITY_LOOP || message.contains(QLatin1String("entity reference loop")))
        return QStringLiteral("An entity of the document refers to itself.");
    if (message.contains(QLatin1String("amplification")) || message.contains(QLatin1String("huge")))
        return QStringLiteral("It would grow too large when read.");
    if (error.code == XML_ERR_DOCUMENT_EMPTY)
        return QStringLiteral("It is empty.");
    if (error.code == XML_ERR_TAG_NAME_MISMATCH)
        return QStringLiteral("An element ends with a tag that does not match its start.");
    if (error.code == XML_ERR_UNDECLARED_ENTITY || error.code == XML_WAR_UNDECLARED_ENTITY)
        return QStringLiteral("It names an entity it does not declare.");
    QString reason = message;
    // Cuts the advice together with the comma before it: "Name too long, use XML_PARSE_HUGE
    // option" becomes "Name too long", and the full stop is added below.
    reason.remove(QRegularExpression(QStringLiteral("\\s*,?\\s*(?:use|try) XML_PARSE_\\w+( option)?.*$")));
    reason = reason.trimmed();
    if (reason.isEmpty())
        return QString();
    reason[0] = reason[0].toUpper();
    if (!reason.endsWith(u'.'))
        reason.append(u'.');
    return reason;
}

QString errorText(const char* fallback, const xmlError* error)
{
    const QString sentence = QString::fromUtf8(fallback);
    if (!error)
        return sentence;
    const QString reason = plainReason(*error);
    return reason.isEmpty() ? sentence : sentence + u' ' + reason;
}

QString lastErrorText(const char* fallback)
{
    return errorText(fallback, xmlGetLastError());
}

// The first error a parse reports: the one that stopped it. libxml2 goes on after some (a document nested too
// deeply is cut off, which is then reported as ending too early), so its last error is not the cause.
class FirstParseError {
public:
    // libxml2 keeps the address of this object as the handler's context until the destructor puts
    // the earlier handler back, which is why copying is deleted.
    FirstParseError()
        : m_previous(xmlStructuredError)
        , m_previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, record);
    }
    ~FirstParseError()
    {
        xmlSetStructuredErrorFunc(m_previousContext, m_previous);
        xmlResetError(&m_error);
    }
    FirstParseError(const FirstParseError&) = delete;
    FirstParseError& operator=(const FirstParseError&) = delete;

    const xmlError* error() const { return m_seen ? &m_error : nullptr; }

private:
    static void record(void* context, xmlErrorPtr error)
    {
        auto* self = static_cast<FirstParseError*>(context);
        if (!self->m_seen && error && error->level >= XML_ERR_ERROR) {
            // A deep copy, since libxml2 reuses its own error record for the next report; the
            // destructor frees the copied strings.
            xmlCopyError(error, &self->m_error);
            self->m_seen = true;
        }
    }

    xmlStructuredErrorFunc m_previous;
    void* m_previousContext;
    // Must start zeroed: xmlCopyError and xmlResetError free the strings they find in it.
    xmlError m_error{};
    bool m_seen = false;
};

struct DocumentDeleter {
    void operator()(xmlDocPtr document) const noexcept { xmlFreeDoc(document); }
};
using DocumentPointer = std::unique_ptr<xmlDoc, DocumentDeleter>;

DocumentPointer parseBytes(QByteArrayView bytes)
{
    installEntityLoader();
    // xmlReadMemory takes the length as an int, so anything above 2147483647 bytes would be cut by
    // the cast below.
    if (bytes.size() > std::numeric_limits<int>::max())
        throw XmlError("The XML document is too large to be parsed.");
    if (bytes.isEmpty())
        throw XmlError("The XML document could not be parsed. It is empty.");
    // Clears what an earlier call on this thread left, as xmlGetLastError is the fallback below
    // when no error was recorded.
    xmlResetLastError();
    // No NOENT (entities stay unexpanded), no DTDLOAD or DTDATTR (nothing external), no network.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const FirstParseError first;
    DocumentPointer document(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
    if (!document)
        throw XmlError(errorText("The XML document could not be parsed.", first.error() ? first.error() : xmlGetLastError())
                .toStdString());
    // Text with a DOCTYPE line can be well-formed and parse, so the refusal has to come from the
    // finished tree. The throw frees that tree through its DocumentPointer.
    if (document->intSubset || document->extSubset)
        throw XmlError("XML documents with a document type declaration are not read.");
    return document;
}

} // namespace

struct XmlDocument::Impl {
    DocumentPointer document;
    std::vector<std::pair<QByteArray, QByteArray>> namespaces;
    // Nodes made here and not (or no longer) in the tree; freed with the document unless they found a parent.
    std::vector<xmlNodePtr> loose;

    ~Impl()
    {
        // Only the tops of loose trees are freed, each once; their descendants go with them. Every node is
        // still alive here, since the document itself is freed after this.
        std::set<xmlNodePtr> tops;
        // Creating, inserting and then detaching a node lists it twice, and the set keeps it once.
        // A listed node with a parent is freed with the tree it stands in.
        for (xmlNodePtr node : loose)
            if (!node->parent)
                tops.insert(node);
        for (xmlNodePtr node : tops)
            xmlFreeNode(node);
    }
};

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// A move hands over the Impl and leaves the tree at its address. Nodes also hold the address of
// the XmlDocument they came from, which detach follows to the loose list, so take nodes after a
// move, not before it.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept = default;
XmlDocument::~XmlDocument() = default;

XmlDocument XmlDocument::parse(QByteArrayView bytes)
{
    auto impl = std::make_unique<Impl>();
    impl->document = parseBytes(bytes);
    return XmlDocument(std::move(impl));
}

std::optional<XmlNode> XmlDocument::root()
{
    xmlNodePtr node = xmlDocGetRootElement(m_impl->document.get());
    if (!node)
        return std::nullopt;
    return XmlNode(node, this);
}

void XmlDocument::declareNamespace(const QString& prefix, const QString& uri)
{
    m_impl->namespaces.emplace_back(prefix.toUtf8(), uri.toUtf8());
}

// Relative queries start at the root element: for a root a with a child b, "b" finds the child,
// "a" finds nothing and "/a" finds the root.
std::vector<XmlNode> XmlDocument::select(const QString& xpath)
{
    xmlNodePtr root = xmlDocGetRootElement(m_impl->document.get());
    return select(xpath, XmlNode(root ? static_cast<void*>(root) : static_cast<void*>(m_impl->document.get()), this));
}

std::vector<XmlNode> XmlDocument::select(const QString& xpath, const XmlNode& context)
{
    struct ContextDeleter {
        void operator()(xmlXPathContextPtr context) const noexcept { xmlXPathFreeContext(context); }
    };
    struct ObjectDeleter {
        void operator()(xmlXPathObjectPtr object) const noexcept { xmlXPathFreeObject(object); }
    };
    xmlResetLastError();
    std::unique_ptr<xmlXPathContext, ContextDeleter> xpathContext(xmlXPathNewContext(m_impl->document.get()));
    if (!xpathContext)
        throw XmlError("The XPath query could not be prepared.");
    // Each query has a new context. The prefixes need not be those of the document, since XPath
    // compares URIs, and a prefix declared twice takes the later URI.
    for (const auto& [prefix, uri] : m_impl->namespaces)
        xmlXPathRegisterNs(xpathContext.get(), utf8(prefix), utf8(uri));
    xpathContext->node = asNode(context.m_node);
    const QByteArray expression = xpath.toUtf8();
    std::unique_ptr<xmlXPathObject, ObjectDeleter> result(
        xmlXPathEvalExpression(utf8(expression), xpathContext.get()));
    if (!result)
        throw XmlError(lastErrorText("The XPath query could not be evaluated.").toStdString());
    std::vector<XmlNode> nodes;
    // An expression that yields a number, string or boolean, such as count(//b), gives an empty
    // list rather than an error.
    if (result->type == XPATH_NODESET && result->nodesetval) {
        // libxml2 gives node sets in document order.
        for (int index = 0; index < result->nodesetval->nodeNr; ++index)
            nodes.push_back(XmlNode(result->nodesetval->nodeTab[index], this));
    }
    return nodes;
}

XmlNode XmlDocument::createElementLike(const XmlNode& model, const QString& localName, const QString& text)
{
    const QByteArray name = localName.toUtf8();
    // The content argument stays null because xmlNewDocNode would read entity references in it.
    // The element shares the model's namespace pointer, or has no namespace when the model has
    // none.
    xmlNodePtr element = xmlNewDocNode(m_impl->document.get(), asNode(model.m_node)->ns, utf8(name), nullptr);
    if (!element)
        throw XmlError("An XML element could not be created.");
    m_impl->loose.push_back(element);
    if (!text.isEmpty()) {
        const QByteArray content = text.toUtf8();
        // xmlNodeAddContentLen takes the text as it is; it escapes on output.
        xmlNodeAddContentLen(element, utf8(content), static_cast<int>(content.size()));
    }
    return XmlNode(element, this);
}

XmlNode XmlDocument::copy(const XmlNode& node)
{
    xmlNodePtr copied = xmlDocCopyNode(asNode(node.m_node), m_impl->document.get(), 1);
    if (!copied)
        throw XmlError("An XML node could not be copied.");
    m_impl->loose.push_back(copied);
    return XmlNode(copied, this);
}

// The text is parsed as a document of its own, so prefixes that it uses must be declared in it,
// even when this document declares them too.
XmlNode XmlDocument::parseElement(QByteArrayView xml)
{
    const DocumentPointer fragment = parseBytes(xml);
    xmlNodePtr root = xmlDocGetRootElement(fragment.get());
    if (!root)
        throw XmlError("The XML element text holds no element.");
    xmlNodePtr copied = xmlDocCopyNode(root, m_impl->document.get(), 1);
    if (!copied)
        throw XmlError("An XML node could not be copied.");
    m_impl->loose.push_back(copied);
    return XmlNode(copied, this);
}

QByteArray XmlDocument::serialize() const
{
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_impl->document.get(), &buffer, &size, "UTF-8");
    if (!buffer)
        throw XmlError("The XML document could not be written.");
    QByteArray bytes(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return bytes;
}

// ---- Nodes ----

bool XmlNode::isElement() const noexcept
{
    return asNode(m_node)->type == XML_ELEMENT_NODE;
}

QString XmlNode::name() const
{
    const xmlNodePtr node = asNode(m_node);
    const QString local = fromXml(node->name);
    if (node->ns && node->ns->prefix)
        return fromXml(node->ns->prefix) + u':' + local;
    return local;
}

QString XmlNode::localName() const
{
    return fromXml(asNode(m_node)->name);
}

QString XmlNode::namespaceUri() const
{
    const xmlNodePtr node = asNode(m_node);
    return node->ns ? fromXml(node->ns->href) : QString();
}

QString XmlNode::text() const
{
    xmlChar* content = xmlNodeGetContent(asNode(m_node));
    const QString text = fromXml(content);
    xmlFree(content);
    return text;
}

void XmlNode::setText(const QString& text)
{
    const QByteArray content = text.toUtf8();
    xmlNodePtr node = asNode(m_node);
    // xmlNodeSetContent would read entity references in the text; clearing and adding keeps it literal.
    xmlNodeSetContent(node, nullptr);
    xmlNodeAddContentLen(node, utf8(content), static_cast<int>(content.size()));
}

// The two lookups do not overlap: w:val is not found as "val" without its namespace URI. An absent
// attribute gives none, an empty one an empty string.
std::optional<QString> XmlNode::attribute(const QString& localName, const QString& namespaceUri) const
{
    const QByteArray name = localName.toUtf8();
    const QByteArray uri = namespaceUri.toUtf8();
    xmlChar* value = namespaceUri.isEmpty() ? xmlGetNoNsProp(asNode(m_node), utf8(name))
                                            : xmlGetNsProp(asNode(m_node), utf8(name), utf8(uri));
    if (!value)
        return std::nullopt;
    const QString text = fromXml(value);
    xmlFree(value);
    return text;
}

void XmlNode::setAttribute(const QString& name, const QString& value)
{
    const QByteArray text = value.toUtf8();
    xmlNodePtr node = asNode(m_node);
    // libxml2 knows the xml prefix without a declaration. "xml:space" loses its first four
    // characters and is set as "space" in that namespace.
    if (name.startsWith(QLatin1String("xml:"))) {
        const QByteArray local = name.mid(4).toUtf8();
        xmlNsPtr xmlNamespace = xmlSearchNs(node->doc, node, reinterpret_cast<const xmlChar*>("xml"));
        xmlSetNsProp(node, xmlNamespace, utf8(local), utf8(text));
        return;
    }
    const QByteArray bytes = name.toUtf8();
    xmlSetProp(node, utf8(bytes), utf8(text));
}

std::optional<XmlNode> XmlNode::parent() const
{
    xmlNodePtr parent = asNode(m_node)->parent;
    if (!parent || parent->type == XML_DOCUMENT_NODE)
        return std::nullopt;
    return XmlNode(parent, m_document);
}

std::vector<XmlNode> XmlNode::children() const
{
    std::vector<XmlNode> nodes;
    for (xmlNodePtr child = asNode(m_node)->children; child; child = child->next)
        nodes.push_back(XmlNode(child, m_document));
    return nodes;
}

// Positions here are not those of insertChild, which counts text and comments too: after one
// whitespace text, the first element is 0 here and 1 there.
std::vector<XmlNode> XmlNode::childElements() const
{
    std::vector<XmlNode> nodes;
    for (xmlNodePtr child = asNode(m_node)->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            nodes.push_back(XmlNode(child, m_document));
    return nodes;
}

// The root element counts among the document's own children: behind one leading comment its index
// is 1, though parent() gives none.
int XmlNode::indexInParent() const
{
    xmlNodePtr node = asNode(m_node);
    if (!node->parent)
        return -1;
    int index = 0;
    for (xmlNodePtr sibling = node->parent->children; sibling && sibling != node; sibling = sibling->next)
        ++index;
    return index;
}

// With three children, index 1 goes before the second, while 3 or more runs off the list and
// appends, as does a negative index. The root element counts as having a parent, so it must be
// detached first.
void XmlNode::insertChild(int index, XmlNode child)
{
    xmlNodePtr parent = asNode(m_node);
    xmlNodePtr node = asNode(child.m_node);
    if (node->parent)
        throw std::logic_error("an XML node can be inserted only while it has no parent");
    xmlNodePtr before = parent->children;
    for (int position = 0; before && position < index; ++position)
        before = before->next;
    xmlNodePtr placed = index >= 0 && before ? xmlAddPrevSibling(before, node) : xmlAddChild(parent, node);
    if (!placed)
        throw XmlError("An XML node could not be inserted.");
    // A copied element may use prefixes declared only in its old place.
    xmlReconciliateNs(parent->doc, node);
}

// The node stays alive on the loose list, so handles to it keep working and it can be inserted
// again. Listing it twice does no harm, as the destructor frees each top once.
void XmlNode::detach()
{
    xmlNodePtr node = asNode(m_node);
    xmlUnlinkNode(node);
    m_document->m_impl->loose.push_back(node);
}

} // namespace sorvane
