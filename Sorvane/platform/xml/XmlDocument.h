#pragma once

// XML documents with XPath, over libxml2, for the Word package parts. Parsing never loads anything: no
// external entity, no external DTD, no network, and a document that declares a DTD at all is refused, so no
// entity can be expanded either. Nodes are handles into their document and valid while it lives.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sorvane {

// A failure of the XML parser, of an XPath query or of serialising, with libxml2's description.
class XmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XmlDocument;

class XmlNode {
public:
    bool isElement() const noexcept;
    // The qualified name ("w:t") and the local name ("t").
    QString name() const;
    QString localName() const;
    QString namespaceUri() const;
    // The text content of the node and everything below it.
    QString text() const;
    void setText(const QString& text);

    // The attribute by local name and namespace (empty namespace: an attribute without one); none when absent.
    std::optional<QString> attribute(const QString& localName, const QString& namespaceUri = QString()) const;
    // Sets an attribute without a namespace, or with the xml namespace when the name begins with "xml:".
    void setAttribute(const QString& name, const QString& value);

    std::optional<XmlNode> parent() const;
    std::vector<XmlNode> children() const;
    // Element children only.
    std::vector<XmlNode> childElements() const;
    // The position among the parent's children (all kinds of node), or -1 without a parent.
    int indexInParent() const;

    // Inserts a node that has no parent (a new or copied one) as child number index (the end when index is at
    // or past the number of children).
    void insertChild(int index, XmlNode child);
    void appendChild(XmlNode child) { insertChild(-1, child); }
    // Takes the node out of its parent; it is freed with its document.
    void detach();

    friend bool operator==(const XmlNode& a, const XmlNode& b) noexcept { return a.m_node == b.m_node; }

private:
    friend class XmlDocument;
    XmlNode(void* node, XmlDocument* document) noexcept : m_node(node), m_document(document) {}
    void* m_node;
    XmlDocument* m_document;
};

class XmlDocument {
public:
    // Throws XmlError when the bytes are not well-formed XML or declare a DTD.
    static XmlDocument parse(QByteArrayView bytes);

    XmlDocument(XmlDocument&& other) noexcept;
    XmlDocument& operator=(XmlDocument&& other) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    ~XmlDocument();

    std::optional<XmlNode> root();

    // Binds a prefix for the XPath queries of this document (queries by local-name() need none).
    void declareNamespace(const QString& prefix, const QString& uri);
    // The nodes an XPath expression selects, in document order, from the root or from a context node.
    // Throws XmlError for an expression libxml2 cannot evaluate.
    std::vector<XmlNode> select(const QString& xpath);
    std::vector<XmlNode> select(const QString& xpath, const XmlNode& context);

    // An element of this document, not yet in the tree, in the namespace and with the prefix of the model
    // element, holding the text when it is not empty.
    XmlNode createElementLike(const XmlNode& model, const QString& localName, const QString& text = QString());
    // A deep copy of a node (of this document), not yet in the tree.
    XmlNode copy(const XmlNode& node);
    // The root element of the XML text, parsed (with the same rules as parse) and copied into this document,
    // not yet in the tree. Throws XmlError when the text is no well-formed XML.
    XmlNode parseElement(QByteArrayView xml);

    // The document as UTF-8 bytes with an XML declaration.
    QByteArray serialize() const;

private:
    struct Impl;
    explicit XmlDocument(std::unique_ptr<Impl> impl);
    friend class XmlNode;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sorvane
