/*
 * Exercises XmlDocument and XmlNode on small XML texts: XPath selection, refusal of malformed
 * input and of document type declarations, the wording of parse errors, and the building of new
 * nodes. The selection and building tests wrap a body fragment with wordDocument, parse it and
 * read nodes back through select; the refusal tests hand raw bytes to parse and expect XmlError.
 * New nodes are made through the document first and join its tree only once they are appended or
 * inserted.
 */
#include "platform/xml/XmlDocument.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

constexpr const char* wordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The body is pasted in unescaped, so it must be well-formed markup itself; it may use the w
// prefix, which the root declares.
QByteArray wordDocument(const QByteArray& body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"") + wordNamespace
           + "\"><w:body>" + body + "</w:body></w:document>";
}

TEST(XmlDocument, SelectsByLocalNameInDocumentOrder)
{
    XmlDocument document = XmlDocument::parse(
        wordDocument("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t><w:t>three</w:t></w:r></w:p>"));
    // local-name() ignores prefixes, so this query works before any namespace is declared for
    // XPath.
    const std::vector<XmlNode> texts = document.select(QStringLiteral("//*[local-name()='t']"));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text(), QStringLiteral("one"));
    EXPECT_EQ(texts[2].text(), QStringLiteral("three"));
    EXPECT_EQ(texts[1].name(), QStringLiteral("w:t"));
    EXPECT_EQ(texts[1].localName(), QStringLiteral("t"));
    EXPECT_EQ(texts[1].namespaceUri(), QString::fromLatin1(wordNamespace));
    // Positions count from 0 within the parent: "three" is third in the document but second in its
    // run, hence 1.
    EXPECT_EQ(texts[2].indexInParent(), 1);
    EXPECT_EQ(texts[2].parent()->localName(), QStringLiteral("r"));

    // XPath does not take prefixes from the xmlns attributes of the text, so w is declared before
    // the first query that uses it.
    document.declareNamespace(QStringLiteral("w"), QString::fromLatin1(wordNamespace));
    const XmlNode secondParagraph = document.select(QStringLiteral("//w:p"))[1];
    // The leading dot keeps the search below the given node and finds "two" and "three"; a plain
    // //w:t would start at the root and find all 3.
    EXPECT_EQ(document.select(QStringLiteral(".//w:t"), secondParagraph).size(), 2u);
    EXPECT_THROW(document.select(QStringLiteral("//*[")), XmlError);
}

TEST(XmlDocument, RefusesMalformedXmlAndEveryDocumentTypeDeclaration)
{
    QTemporaryDir folder;
    const QString secretPath = folder.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-CONTENT");
    secret.close();
    // The entity names a file that exists, so a missing file cannot be what makes parse throw.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://"
                                + QFile::encodeName(secretPath) + "\">]><a>&x;</a>";
    EXPECT_THROW(XmlDocument::parse(external), XmlError);
    // Expanded, c would be ten times b, b ten times a, and a ten letters: 1000 characters in all.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                              "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                              "<a>&c;</a>";
    EXPECT_THROW(XmlDocument::parse(laughs), XmlError);
    EXPECT_THROW(XmlDocument::parse("<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>"),
        XmlError);
    EXPECT_THROW(XmlDocument::parse("<a><b></a>"), XmlError);
    EXPECT_THROW(XmlDocument::parse(""), XmlError);
}

// A null string means that parse succeeded; every expected message below is non-empty, so such a
// row fails its comparison.
QString parseError(const QByteArray& xml)
{
    try {
        XmlDocument::parse(xml);
    } catch (const XmlError& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The refusal keeps its sentence and says the parser's reason plainly, without libxml2's advice to programmers.
TEST(XmlDocument, GivesTheParsersReasonInPlainWords)
{
    struct Case {
        const char* name;
        QByteArray xml;
        QString message;
    };
    const QString sentence = QStringLiteral("The XML document could not be parsed. ");
    // 9000 letters replaced three at a time give 3000 start tags, and 12000 replaced four at a
    // time give 3000 end tags, so the tags balance and depth is the only fault.
    const std::vector<Case> cases{
        {"elements nested past the parser's depth", QByteArray(3000 * 3, 'x').replace("xxx", "<a>") + QByteArray(3000 * 4, 'x').replace("xxxx", "</a>"),
            sentence + QStringLiteral("Its elements are nested too deeply.")},
        {"an entity that refers to itself", "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>",
            sentence + QStringLiteral("An entity of the document refers to itself.")},
        {"mismatched tags", "<a><b></a>",
            sentence + QStringLiteral("An element ends with a tag that does not match its start.")},
        {"nothing at all", "", sentence + QStringLiteral("It is empty.")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString message = parseError(row.xml);
        EXPECT_EQ(message.toStdString(), row.message.toStdString());
        // libxml2's own message for excessive depth names a parser option with this prefix, which
        // a reader of the error could not act on.
        EXPECT_FALSE(message.contains(QLatin1String("XML_PARSE")));
    }
}

TEST(XmlDocument, BuildsAndSerialisesNewNodes)
{
    XmlDocument document = XmlDocument::parse(wordDocument("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>"));
    XmlNode run = document.select(QStringLiteral("//*[local-name()='r']"))[0];
    XmlNode paragraph = *run.parent();
    // Only the local name is given; the new element takes its prefix and namespace from run, which
    // is why the output below has w:t.
    XmlNode newRun = document.createElementLike(run, QStringLiteral("r"));
    // The copy carries the whole w:rPr subtree, including w:b, and leaves the original in the old
    // run.
    newRun.appendChild(document.copy(run.childElements()[0]));
    XmlNode text = document.createElementLike(run, QStringLiteral("t"), QStringLiteral("a < b & \"c\""));
    text.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    newRun.appendChild(text);
    // The fragment is parsed by itself, so it has to declare the w prefix again.
    XmlNode drawing = document.parseElement(
        QByteArray("<w:r xmlns:w=\"") + wordNamespace + "\"><w:drawing/></w:r>");
    // The position must be read while run still has a parent. Here it is 0, so newRun takes place
    // 0 and drawing place 1.
    const int index = run.indexInParent();
    run.detach();
    paragraph.insertChild(index, newRun);
    paragraph.insertChild(index + 1, drawing);
    const QByteArray xml = document.serialize();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // In element text < and & must be escaped, while double quotes may stand as they are.
    EXPECT_TRUE(xml.contains("<w:t xml:space=\"preserve\">a &lt; b &amp; \"c\"</w:t>")) << xml.constData();
    XmlDocument back = XmlDocument::parse(xml);
    const std::vector<XmlNode> runs = back.select(QStringLiteral("//*[local-name()='p']/*"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].childElements().size(), 2u);
    EXPECT_EQ(runs[0].childElements()[0].childElements()[0].name(), QStringLiteral("w:b"));
    EXPECT_EQ(runs[1].childElements()[0].name(), QStringLiteral("w:drawing"));
    EXPECT_EQ(runs[1].childElements()[0].namespaceUri(), QString::fromLatin1(wordNamespace));
    // The xml prefix is bound to this namespace by the XML standard, so no declaration is needed
    // for it to resolve.
    EXPECT_EQ(back.select(QStringLiteral("//*[local-name()='t']"))[0].attribute(
                  QStringLiteral("space"), QStringLiteral("http://www.w3.org/XML/1998/namespace")),
        QStringLiteral("preserve"));
}

} // namespace
} // namespace sorvane
