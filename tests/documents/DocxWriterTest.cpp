/*
 * Builds rich-text documents in memory through a text cursor, has them written as DOCX bytes, and
 * unpacks those bytes into a map from part name to part content. The main part is then parsed and
 * queried with XPath. Elements are matched by local-name(), so no prefix has to be registered,
 * while attributes of the word-processing vocabulary are looked up with their full namespace.
 */
#include "DocxWriter.h"

#include "DOCXPackage.h"
#include "text/AttributedDocument.h"
#include "xml/XmlDocument.h"

#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The id of a hyperlink belongs to this namespace and not to the word-processing one, so a lookup
// under the other would find nothing.
const QString relationshipsNamespace = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

TEST(DocxWriter, WritesACompletePackage)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // DOCX states font sizes in half-points, so 13 points must come out as 26 below.
    bold.setFontPointSize(13);
    cursor.insertText(QStringLiteral("before SRNIMAGE0123456789ABCDEF0123456789ABCDEF after\ttab <&>"), bold);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/x"));
    cursor.insertText(QStringLiteral(" link"), link);
    cursor.insertBlock();
    // Only one of the six cells gets text, so the check on cell endings below also covers cells
    // that were left empty.
    QTextTable* table = cursor.insertTable(2, 3);
    table->cellAt(1, 2).firstCursorPosition().insertText(QStringLiteral("last cell"));
    DocumentAttributes attributes;
    // Twentieths of a point are expected back: 595.3 × 20 = 11906, 841.9 × 20 = 16838 and 36 × 20
    // = 720. The top margin stays unset to show the default of 72 points, 1440.
    attributes.paperSize = QSizeF(595.3, 841.9);
    attributes.leftMargin = 36.0;

    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(DocxWriter::write(*document, attributes));
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml",
             "word/settings.xml", "word/styles.xml"}) {
        SCOPED_TRACE(name);
        // A missing part ends the test here, because the at() call below would throw on it.
        ASSERT_TRUE(parts.contains(QString::fromLatin1(name)));
        EXPECT_NO_THROW(XmlDocument::parse(parts.at(QString::fromLatin1(name))));
    }
    XmlDocument main = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    // The token stands alone in one w:t of a run of its own, with the run's properties.
    const std::vector<XmlNode> token = main.select(QStringLiteral("//*[local-name()='t' and .='SRNIMAGE0123456789ABCDEF0123456789ABCDEF']"));
    ASSERT_EQ(token.size(), 1u);
    // The two children are the run's properties and its text; a third would mean that neighbouring
    // text shares the run.
    EXPECT_EQ(token[0].parent()->childElements().size(), 2u);
    EXPECT_EQ(main.select(QStringLiteral("./*[local-name()='rPr']/*[local-name()='sz']"), *token[0].parent())[0].attribute(
                  QStringLiteral("val"), QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main")),
        QStringLiteral("26"));
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tab']")).size(), 1u);
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='t' and contains(., '<&>')]")).size(), 1u);
    // The page: A4 in twips, the left margin given, the others Word's default inch.
    const XmlNode size = main.select(QStringLiteral("//*[local-name()='pgSz']"))[0];
    const QString w = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    EXPECT_EQ(size.attribute(QStringLiteral("w"), w), QStringLiteral("11906"));
    EXPECT_EQ(size.attribute(QStringLiteral("h"), w), QStringLiteral("16838"));
    const XmlNode margins = main.select(QStringLiteral("//*[local-name()='pgMar']"))[0];
    EXPECT_EQ(margins.attribute(QStringLiteral("left"), w), QStringLiteral("720"));
    EXPECT_EQ(margins.attribute(QStringLiteral("top"), w), QStringLiteral("1440"));
    // The table: two rows of three cells, each cell ending with a paragraph.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tr']")).size(), 2u);
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tc']")).size(), 6u);
    // Selects cells whose last child element is not a paragraph, cells without children included.
    EXPECT_EQ(main.select(QStringLiteral("//*[local-name()='tc'][not(*[last()][local-name()='p'])]")).size(), 0u);
    // The link goes through an external relationship.
    const XmlNode hyperlink = main.select(QStringLiteral("//*[local-name()='hyperlink']"))[0];
    const QString id = hyperlink.attribute(QStringLiteral("id"), relationshipsNamespace).value_or(QString());
    XmlDocument relationships = XmlDocument::parse(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    const std::vector<XmlNode> target = relationships.select(QStringLiteral("//*[@Id='") + id + QStringLiteral("']"));
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(target[0].attribute(QStringLiteral("Target")), QStringLiteral("https://example.org/x"));
    // Without this mode the target would be resolved as the name of a part inside the package.
    EXPECT_EQ(target[0].attribute(QStringLiteral("TargetMode")), QStringLiteral("External"));
}

TEST(DocxWriter, WritesAFormFeedAsAPageBreakBetweenItsText)
{
    auto document = AttributedDocument::newText();
    QTextCursor(document.get()).insertText(QStringLiteral("first page\fsecond page"));
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(DocxWriter::write(*document, {}));
    XmlDocument main = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    const std::vector<XmlNode> breaks = main.select(QStringLiteral("//*[local-name()='br']"));
    ASSERT_EQ(breaks.size(), 1u);
    // A w:br without a type is a plain line break, so the attribute is what makes it start a new
    // page.
    EXPECT_EQ(breaks[0].attribute(QStringLiteral("type"), QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main")),
        QStringLiteral("page"));
    QStringList texts;
    for (const XmlNode& text : main.select(QStringLiteral("//*[local-name()='t']")))
        texts.append(text.text());
    // The form feed is a character XML 1.0 does not allow, so it must appear in neither text.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first page"), QStringLiteral("second page")}));
}

} // namespace
} // namespace sorvane
