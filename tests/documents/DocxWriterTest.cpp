/*
 * Builds small text documents, has DocxWriter pack them as DOCX and inspects the XML parts of the
 * package. DOCXPackage::extractParts unpacks the bytes into a map from part name to content, and
 * XPath queries pick out elements by local-name(), so the prefixes chosen by the writer don't
 * matter. One test covers the features of a single package and one the page break. The last sends
 * documents through reader and writer twice, since a paragraph gained on each pass would show only
 * on the second.
 */
#include "documents/DocxWriter.h"

#include "documents/DocxReader.h"
#include "platform/text/AttributedDocument.h"
#include "platform/xml/XmlDocument.h"
#include "wordpackage/DOCXPackage.h"

#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The id of a w:hyperlink belongs to this namespace, not to the wordprocessingml one that the
// other attributes of the main document use.
const QString relationshipsNamespace = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

TEST(DocxWriter, WritesACompletePackage)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(13);
    // One run mixes three things that can't stay plain text: a token that must end up in a run of
    // its own, a tab that becomes an element, and markup characters that need escaping.
    cursor.insertText(QStringLiteral("before SRNIMAGE0123456789ABCDEF0123456789ABCDEF after\ttab <&>"), bold);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/x"));
    cursor.insertText(QStringLiteral(" link"), link);
    cursor.insertBlock();
    QTextTable* table = cursor.insertTable(2, 3);
    // Rows and columns count from zero, so (1, 2) is the last cell of the 2 × 3 table. The other
    // five cells stay empty.
    table->cellAt(1, 2).firstCursorPosition().insertText(QStringLiteral("last cell"));
    DocumentAttributes attributes;
    attributes.paperSize = QSizeF(595.3, 841.9);
    attributes.leftMargin = 36.0;

    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(DocxWriter::write(*document, attributes));
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml",
             "word/settings.xml", "word/styles.xml"}) {
        SCOPED_TRACE(name);
        // Stops the test at a missing part, which parts.at would otherwise report as a parse
        // failure. The lookups further down rely on this loop having passed.
        ASSERT_TRUE(parts.contains(QString::fromLatin1(name)));
        EXPECT_NO_THROW(XmlDocument::parse(parts.at(QString::fromLatin1(name))));
    }
    XmlDocument main = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    // The token stands alone in one w:t of a run of its own, with the run's properties.
    const std::vector<XmlNode> token = main.select(QStringLiteral("//*[local-name()='t' and .='SRNIMAGE0123456789ABCDEF0123456789ABCDEF']"));
    ASSERT_EQ(token.size(), 1u);
    // The two children are the w:rPr and the w:t itself. Any neighbouring text or tab left in the
    // same run would raise the count.
    EXPECT_EQ(token[0].parent()->childElements().size(), 2u);
    // w:sz counts half-points, so 13 points are written as 26. The path starts at the token's own
    // run, which proves that the split-off run kept its format.
    EXPECT_EQ(main.select(QStringLiteral("./*[local-name()='rPr']/*[local-name()='sz']"), *token[0].parent())[0].attribute(
                  QStringLiteral("val"), QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main")),
        QStringLiteral("26"));
    // This would also match a tab stop declared in w:tabs, so the count of one holds only while
    // the document defines none.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tab']")).size(), 1u);
    // The parser has already resolved the entities, so escaped text reads back as the bare
    // characters.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='t' and contains(., '<&>')]")).size(), 1u);
    // The page: A4 in twips, the left margin given, the others Word's default inch.
    const XmlNode size = main.select(QStringLiteral("//*[local-name()='pgSz']"))[0];
    const QString w = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    // A twip is a twentieth of a point: 595.3 × 20 = 11906 and 841.9 × 20 = 16838.
    EXPECT_EQ(size.attribute(QStringLiteral("w"), w), QStringLiteral("11906"));
    EXPECT_EQ(size.attribute(QStringLiteral("h"), w), QStringLiteral("16838"));
    const XmlNode margins = main.select(QStringLiteral("//*[local-name()='pgMar']"))[0];
    // 36 points × 20 = 720 twips, and an inch of 72 points gives 1440.
    EXPECT_EQ(margins.attribute(QStringLiteral("left"), w), QStringLiteral("720"));
    EXPECT_EQ(margins.attribute(QStringLiteral("top"), w), QStringLiteral("1440"));
    // The table: two rows of three cells, each cell ending with a paragraph.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tr']")).size(), 2u);
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tc']")).size(), 6u);
    // Selects cells whose last child is not a paragraph. A cell with no children at all is
    // selected too, so the five empty cells need their paragraph as well.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tc'][not(*[last()][local-name()='p'])]")).size(), 0u);
    // The link goes through an external relationship.
    const XmlNode hyperlink = main.select(QStringLiteral("//*[local-name()='hyperlink']"))[0];
    // The hyperlink holds only an id. The address stands in the relationships part, under the
    // entry with the same id.
    const QString id = hyperlink.attribute(QStringLiteral("id"), relationshipsNamespace).value_or(QString());
    XmlDocument relationships = XmlDocument::parse(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    const std::vector<XmlNode> target = relationships.select(QStringLiteral("//*[@Id='") + id + QStringLiteral("']"));
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].attribute(QStringLiteral("Target")), QStringLiteral("https://example.org/x"));
    // Without this mode the target would be taken for a part inside the package.
    EXPECT_EQ(target[0].attribute(QStringLiteral("TargetMode")), QStringLiteral("External"));
}

TEST(DocxWriter, WritesAFormFeedAsAPageBreakBetweenItsText)
{
    auto document = AttributedDocument::newText();
    // XML 1.0 can't hold a form feed, not even as a character reference, so the writer has to turn
    // it into an element.
    QTextCursor(document.get()).insertText(QStringLiteral("first page\fsecond page"));
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(DocxWriter::write(*document, {}));
    XmlDocument main = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    const std::vector<XmlNode> breaks = main.select(QStringLiteral("//*[local-name()='br']"));
    ASSERT_EQ(breaks.size(), 1u);
    // A w:br without a type is a mere line break, so the attribute has to be there.
    EXPECT_EQ(breaks[0].attribute(QStringLiteral("type"), QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main")),
        QStringLiteral("page"));
    QStringList texts;
    for (const XmlNode& text : main.select(QStringLiteral("//*[local-name()='t']")))
        texts.append(text.text());
    // Comparing the whole list also rules out an empty w:t beside the break.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first page"), QStringLiteral("second page")}));
}

// The paragraphs of a written package's main document, in cells as well as in the body.
int paragraphCount(const QByteArray& package)
{
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(package);
    return int(XmlDocument::parse(parts.at(QStringLiteral("word/document.xml"))).select(QStringLiteral("//*[local-name()='p']")).size());
}

TEST(DocxWriter, KeepsTheParagraphsAroundTablesOnEveryRoundTrip)
{
    const QString ns = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    const auto paragraph = [](const char* text) {
        return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(QLatin1String(text));
    };
    const auto table = [](const QString& cell) { return QStringLiteral("<w:tbl><w:tr><w:tc>%1</w:tc></w:tr></w:tbl>").arg(cell); };
    // Two counts traced: a table ending the body has "a" and "c", plus one paragraph added after
    // the table, which makes 3. A table ending a cell has "a", "x", "y" and "b", plus one added
    // after the inner table, which makes 5.
    const struct {
        const char* name;
        QString body;
        // The paragraphs the first written package holds: the document's own, and one where Word needs a
        // paragraph after a table and the document had none.
        int written;
    } cases[]{
        {"a table between paragraphs", paragraph("a") + table(paragraph("c")) + paragraph("b"), 3},
        {"a table ending the body", paragraph("a") + table(paragraph("c")), 3},
        // The text holds an empty paragraph before a table that opens it, and keeps it from then on.
        {"two tables apart, the first opening the body",
            table(paragraph("c")) + paragraph("a") + table(paragraph("d")) + paragraph("b"), 5},
        {"a table in a cell between paragraphs",
            paragraph("a") + table(paragraph("x") + table(paragraph("y")) + paragraph("z")) + paragraph("b"), 5},
        {"a table ending a cell", paragraph("a") + table(paragraph("x") + table(paragraph("y"))) + paragraph("b"), 5},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DOCXPackage::PartsList parts;
        DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), DOCXPackage::contentTypesXml());
        // arg() fills in the namespace before the body is appended, so nothing in the body is
        // taken for a placeholder.
        DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
            QStringLiteral("<?xml version=\"1.0\"?><w:document xmlns:w=\"%1\"><w:body>").arg(ns) + testCase.body
                + QStringLiteral("</w:body></w:document>"));
        const AttributedDocument original = DocxReader::read(DOCXPackage::makeArchive(parts));
        const QByteArray first = DocxWriter::write(*original.text, original.attributes);
        const AttributedDocument again = DocxReader::read(first);
        const QByteArray second = DocxWriter::write(*again.text, again.attributes);
        EXPECT_EQ(paragraphCount(first), testCase.written);
        // The same number as for the first package: a paragraph the writer added must satisfy the
        // next pass and not bring another with it.
        EXPECT_EQ(paragraphCount(second), testCase.written);
        // The added paragraph must not surface as an extra block or line in the text read back.
        EXPECT_EQ(again.text->blockCount(), original.text->blockCount());
        EXPECT_EQ(again.text->toPlainText(), original.text->toPlainText());
        // Where Word needs one, a paragraph still follows every table: in the body, and at the end of a cell.
        const std::map<QString, QByteArray> written = DOCXPackage::extractParts(second);
        XmlDocument main = XmlDocument::parse(written.at(QStringLiteral("word/document.xml")));
        // Looks at the very next sibling element, so a table that is followed by another table, or
        // by nothing, is counted.
        EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tbl'][not(following-sibling::*[1][local-name()='p'])]")).size(), 0u);
    }
}

} // namespace
} // namespace sorvane
