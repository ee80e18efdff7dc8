/*
 * Builds small Word packages in memory, hands their bytes to DocxReader::read and checks the
 * QTextDocument and the page attributes that come back. Helpers at the top and between the tests
 * write the XML pieces, and wordPackage wraps them into an archive with DOCXPackage. On the way
 * back, paragraphs and formatOf reduce the document to strings and character formats that are easy
 * to compare, while table checks go through the helpers in TextTableCells.h. One test also sends a
 * document through the writers and back, two concern cancellation, and the last reads a fixture
 * from disk. The tests share no state, so they can run in any order.
 */
#include "documents/DocxReader.h"

#include "documents/DOCXPackageRichText.h"
#include "documents/RtfReader.h"
#include "DocumentTestFiles.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/xml/XmlDocument.h"
#include "TextTableCells.h"
#include "wordpackage/DOCXPackage.h"

#include <QFile>
#include <QTextBlock>
#include <QTextTable>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

namespace sorvane {
namespace {

// A package whose main document has the body XML (in the w namespace under the prefix given) and, when not
// empty, the styles and numbering parts.
QByteArray wordPackage(const QString& body, const QString& styles = QString(), const QString& numbering = QString(),
    const QString& prefix = QStringLiteral("w"))
{
    // The prefix changes the main document alone: the styles and numbering parts are written with
    // w whatever the caller passes. All three parts bind their prefix to the same namespace.
    DOCXPackage::PartsList parts;
    const QString ns = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), DOCXPackage::contentTypesXml());
    // The body is appended after arg() has filled the wrapper, so a percent sign in it is left as
    // it stands. Both values go into one arg() call, which replaces %1 and %2 in a single pass.
    DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><%1:document xmlns:%1=\"%2\"><%1:body>").arg(prefix, ns) + body
            + QStringLiteral("</%1:body></%1:document>").arg(prefix));
    if (!styles.isEmpty())
        DOCXPackage::appendPart(parts, QStringLiteral("word/styles.xml"),
            QStringLiteral("<w:styles xmlns:w=\"%1\">").arg(ns) + styles + QStringLiteral("</w:styles>"));
    // Here too arg() applies to the opening tag alone. Numbering XML contains level texts such as
    // "%1.", which would be overwritten with the namespace if the strings were joined before arg()
    // ran.
    if (!numbering.isEmpty())
        DOCXPackage::appendPart(parts, QStringLiteral("word/numbering.xml"),
            QStringLiteral("<w:numbering xmlns:w=\"%1\">").arg(ns) + numbering + QStringLiteral("</w:numbering>"));
    return DOCXPackage::makeArchive(parts);
}

// Walks the blocks in document order, which includes those inside table cells, so cell paragraphs
// show up in the list between the paragraphs around the table. A line break within a paragraph
// makes no new entry: it stays in the block's text as U+2028.
QStringList paragraphs(const QTextDocument& text)
{
    QStringList result;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

// The format of the first character of the first occurrence of the text.
QTextCharFormat formatOf(const QTextDocument& text, const QString& piece)
{
    // An index into the plain text serves as a document position because toPlainText() gives one
    // character for each position. As the first occurrence counts, a test must pick a piece that
    // doesn't appear earlier in its text.
    const int at = text.toPlainText().indexOf(piece);
    // A fatal ASSERT can't be used in a function that returns a value, so a missing piece is
    // recorded as a failure and the lookup goes on with position 0. Format failures that follow
    // such a message are a consequence of it.
    EXPECT_GE(at, 0) << piece.toStdString();
    return CharacterFormat::at(text, at + 1);
}

// Direct run properties, one run for each group. The third run sets bold with the value 0, which
// must count as off rather than as the mere presence of the element.
TEST(DocxReader, ReadsParagraphsRunsAndTheirFormats)
{
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral(
        "<w:p><w:r><w:t xml:space=\"preserve\">plain </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r>"
        "<w:r><w:rPr><w:b w:val=\"0\"/><w:i/></w:rPr><w:t>italic</w:t></w:r></w:p>"
        "<w:p><w:r><w:rPr><w:u w:val=\"single\"/><w:strike/><w:sz w:val=\"36\"/><w:rFonts w:ascii=\"Courier\"/>"
        "<w:color w:val=\"FF0000\"/><w:highlight w:val=\"yellow\"/></w:rPr><w:t>marked</w:t></w:r>"
        "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>up</w:t></w:r>"
        "<w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr><w:t>down</w:t></w:r></w:p>")));
    // The reference points into what document holds, so the AttributedDocument is kept in a local
    // for as long as the text is used. The tests below follow the same pattern.
    const QTextDocument& text = *document.text;
    // Runs join without a separator. The blank after "plain" comes from the run itself and is kept
    // thanks to xml:space="preserve".
    EXPECT_EQ(paragraphs(text), (QStringList{QStringLiteral("plain bolditalic"), QStringLiteral("markedupdown")}));
    EXPECT_FALSE(CharacterFormat::isBold(formatOf(text, QStringLiteral("plain"))));
    EXPECT_TRUE(CharacterFormat::isBold(formatOf(text, QStringLiteral("bold"))));
    EXPECT_FALSE(CharacterFormat::isBold(formatOf(text, QStringLiteral("italic"))));
    EXPECT_TRUE(formatOf(text, QStringLiteral("italic")).fontItalic());
    const QTextCharFormat marked = formatOf(text, QStringLiteral("marked"));
    EXPECT_TRUE(marked.fontUnderline());
    EXPECT_TRUE(marked.fontStrikeOut());
    // Word gives font sizes in half-points: 36 / 2 = 18.
    EXPECT_DOUBLE_EQ(CharacterFormat::pointSize(marked), 18);
    EXPECT_EQ(CharacterFormat::family(marked), QStringLiteral("Courier"));
    EXPECT_EQ(marked.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(marked.background().color(), QColor(255, 255, 0));
    EXPECT_EQ(formatOf(text, QStringLiteral("up")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatOf(text, QStringLiteral("down")).verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(document.attributes.documentType, DocumentType::officeOpenXML);
}

TEST(DocxReader, InheritsFromDefaultsAndStyleChainsBoundedAgainstCycles)
{
    // Em and Em2 are each based on the other, so a reader that followed basedOn without a bound
    // would never finish. Heading, Base and the defaults form an ordinary chain in which each
    // level adds something different.
    const QString styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"20\"/><w:rFonts w:ascii=\"Serif One\"/></w:rPr></w:rPrDefault>"
        "</w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:color w:val=\"0000FF\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:basedOn w:val=\"Base\"/><w:rPr><w:sz w:val=\"48\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em\"><w:basedOn w:val=\"Em2\"/><w:rPr><w:i/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em2\"><w:basedOn w:val=\"Em\"/><w:rPr><w:strike/></w:rPr></w:style>");
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral(
        "<w:p><w:pPr><w:pStyle w:val=\"Heading\"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>body</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"Em\"/></w:rPr><w:t>cycle</w:t></w:r>"
        "<w:r><w:rPr><w:rStyle w:val=\"Em\"/><w:i w:val=\"false\"/></w:rPr><w:t>direct</w:t></w:r></w:p>"),
        styles));
    const QTextDocument& text = *document.text;
    const QTextCharFormat title = formatOf(text, QStringLiteral("Title"));
    // The title gathers its format from three places: bold from Base, the size from Heading itself
    // (48 half-points are 24 points, in place of the default's 20), and the font family from the
    // document defaults.
    EXPECT_TRUE(CharacterFormat::isBold(title));
    EXPECT_DOUBLE_EQ(CharacterFormat::pointSize(title), 24);
    EXPECT_EQ(CharacterFormat::family(title), QStringLiteral("Serif One"));
    EXPECT_EQ(text.begin().blockFormat().alignment(), Qt::AlignHCenter);
    const QTextCharFormat body = formatOf(text, QStringLiteral("body"));
    // This paragraph names no style. Its size is the default's 20 half-points, and its blue comes
    // from Normal, which applies because it is marked as the default paragraph style.
    EXPECT_DOUBLE_EQ(CharacterFormat::pointSize(body), 10);
    EXPECT_EQ(body.foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(CharacterFormat::isBold(body));
    const QTextCharFormat cycle = formatOf(text, QStringLiteral("cycle"));
    // Italic is Em's own and strike-out comes from Em2, so the reader must take in both styles of
    // the loop before it stops.
    EXPECT_TRUE(cycle.fontItalic());
    EXPECT_TRUE(cycle.fontStrikeOut());
    // The run's own value wins over its style: Em says italic, and the false on the run turns it
    // off again.
    EXPECT_FALSE(formatOf(text, QStringLiteral("direct")).fontItalic());
}

// One body holds the constructs that wrap or hide text. Shown text has to come through hyperlinks,
// fields, insertions, smart tags and content controls, while field instructions and deleted text
// must leave no trace.
TEST(DocxReader, KeepsWhatIsShownAndDropsWhatIsNot)
{
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral(
        "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>"
        "<w:p><w:hyperlink w:anchor=\"x\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
        "<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>7</w:t></w:r></w:fldSimple>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>DATE</w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>today</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:ins><w:r><w:t>+new</w:t></w:r></w:ins><w:del><w:r><w:delText>old</w:delText></w:r></w:del>"
        "<w:smartTag><w:r><w:t>+tag</w:t></w:r></w:smartTag>"
        "<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t>+sdt</w:t></w:r></w:sdtContent></w:sdt></w:p>"
        "<w:sdt><w:sdtContent><w:p><w:r><w:t>block sdt</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>before</w:t><w:br w:type=\"page\"/><w:t>after</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"720\" w:bottom=\"1080\" w:left=\"1800\"/></w:sectPr>")));
    const QTextDocument& text = *document.text;
    // The second paragraph shows the choices in order: the results "7" and "today" of the two
    // kinds of field stay, the instructions PAGE and DATE go, "+new" stays and "old" goes. The
    // page break in the last paragraph splits it into two blocks, "before" and "after".
    EXPECT_EQ(paragraphs(text), (QStringList{QStringLiteral("a\tb\u2028c"), QStringLiteral("link7today+new+tag+sdt"),
                                    QStringLiteral("block sdt"), QStringLiteral("A1"), QStringLiteral("B1"),
                                    QStringLiteral("before"), QStringLiteral("after")}));
    // The break is carried by the block that follows it, as a policy to start on a new page.
    EXPECT_EQ(text.lastBlock().blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    // Page measures are in twentieths of a point: 11906 / 20 = 595.3 and 16838 / 20 = 841.9. The
    // four margins differ from one another (1440 / 20 = 72, 720 / 20 = 36 and so on), so a mix-up
    // of sides would show.
    EXPECT_EQ(document.attributes.paperSize.toSizeF(), QSizeF(595.3, 841.9));
    EXPECT_DOUBLE_EQ(document.attributes.topMargin.toDouble(), 72);
    EXPECT_DOUBLE_EQ(document.attributes.rightMargin.toDouble(), 36);
    EXPECT_DOUBLE_EQ(document.attributes.bottomMargin.toDouble(), 54);
    EXPECT_DOUBLE_EQ(document.attributes.leftMargin.toDouble(), 90);
}

// Both arguments are XML and go in as they are. The properties come first, where the format
// expects them, and a cell without any gets no tcPr element at all.
QString cell(const QString& content, const QString& properties = QString())
{
    return QStringLiteral("<w:tc>") + (properties.isEmpty() ? QString() : QStringLiteral("<w:tcPr>") + properties + QStringLiteral("</w:tcPr>"))
        + content + QStringLiteral("</w:tc>");
}

// The text isn't escaped, so it must not contain < or &. Nor does the element ask for its blanks
// to be preserved, so callers pass text without blanks at either end.
QString textParagraph(const QString& text)
{
    return QStringLiteral("<w:p><w:r><w:t>") + text + QStringLiteral("</w:t></w:r></w:p>");
}

TEST(DocxReader, KeepsTablesAsTablesWithMergedEmptyAndNestedCells)
{
    // Row 0: a cell spanning two columns and a cell that starts a vertical merge. Row 1: an empty cell, a
    // cell holding a table of its own, and the merge's continuation. Row 2: one cell only.
    const QString nested = QStringLiteral("<w:tbl><w:tr>") + cell(textParagraph(QStringLiteral("in 1")))
        + cell(textParagraph(QStringLiteral("in 2"))) + QStringLiteral("</w:tr></w:tbl>") + textParagraph(QStringLiteral("under"));
    // The third row sits in a content control, so rows have to be found there as well as directly
    // under the table. It has one cell where the grid has three columns.
    const AttributedDocument document = DocxReader::read(wordPackage(
        textParagraph(QStringLiteral("before")) + QStringLiteral("<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid><w:tr>")
        + cell(textParagraph(QStringLiteral("wide")), QStringLiteral("<w:gridSpan w:val=\"2\"/>"))
        + cell(textParagraph(QStringLiteral("tall")) + textParagraph(QStringLiteral("second")), QStringLiteral("<w:vMerge w:val=\"restart\"/>"))
        + QStringLiteral("</w:tr><w:tr>") + cell(QStringLiteral("<w:p/>")) + cell(nested)
        + cell(QStringLiteral("<w:p/>"), QStringLiteral("<w:vMerge/>"))
        + QStringLiteral("</w:tr><w:sdt><w:sdtContent><w:tr>") + cell(textParagraph(QStringLiteral("last")))
        + QStringLiteral("</w:tr></w:sdtContent></w:sdt></w:tbl>") + textParagraph(QStringLiteral("after"))));
    const QTextDocument& text = *document.text;
    QTextTable* table = test::onlyTable(text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 3);
    ASSERT_EQ(table->columns(), 3);
    EXPECT_EQ(table->cellAt(0, 0).columnSpan(), 2);
    // Asking for a position that a merged cell covers returns the covering cell, so column 0 here
    // shows that (0, 1) belongs to the wide cell. The row check on (1, 2) does the same for the
    // vertical merge.
    EXPECT_EQ(table->cellAt(0, 1).column(), 0);
    EXPECT_EQ(table->cellAt(0, 2).rowSpan(), 2);
    EXPECT_EQ(table->cellAt(1, 2).row(), 0);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("wide"));
    // Paragraphs in a cell come back joined by U+2029. The continuation cell of the merge holds an
    // empty paragraph, and that must not add a third part here.
    EXPECT_EQ(test::cellText(*table, 0, 2), QStringLiteral("tall\u2029second"));
    EXPECT_EQ(test::cellText(*table, 1, 0), QString());
    EXPECT_EQ(test::cellText(*table, 2, 0), QStringLiteral("last"));
    // The row ended after its first cell, yet the position exists as an empty cell because the
    // grid is rectangular.
    EXPECT_EQ(test::cellText(*table, 2, 1), QString());

    // The nested table has to start after the first position of its cell, so that position still
    // belongs to the outer table's frame. If it doesn't, the list stays empty and the size check
    // below fails instead of a wrong frame being examined.
    const QList<QTextFrame*> inner = table->cellAt(1, 1).firstCursorPosition().currentFrame() == table
        ? table->childFrames() : QList<QTextFrame*>();
    ASSERT_EQ(inner.size(), 1);
    auto* nestedTable = qobject_cast<QTextTable*>(inner.front());
    ASSERT_NE(nestedTable, nullptr);
    EXPECT_EQ(nestedTable->columns(), 2);
    EXPECT_EQ(test::cellText(*nestedTable, 0, 1), QStringLiteral("in 2"));
    // The paragraph after the nested table must stay in the same cell, behind the table.
    EXPECT_TRUE(test::cellText(*table, 1, 1).endsWith(QStringLiteral("under")));

    EXPECT_EQ(text.begin().text(), QStringLiteral("before"));
    EXPECT_EQ(text.lastBlock().text(), QStringLiteral("after"));
    // Nothing drew borders.
    EXPECT_EQ(table->format().border(), 0);
}

// Every writer meets a merged cell of a table within a cell once: its text is written once.
TEST(DocxReader, TablesInCellsWithMergedCellsReachEveryWriterWithTheirTextOnce)
{
    // The spanning cell covers three grid positions above a, b and c. A writer that went through
    // the positions without noticing that they are one cell would write its text three times.
    const QString inner = QStringLiteral("<w:tbl><w:tr>")
        + cell(textParagraph(QStringLiteral("spanning")), QStringLiteral("<w:gridSpan w:val=\"3\"/>"))
        + QStringLiteral("</w:tr><w:tr>") + cell(textParagraph(QStringLiteral("a"))) + cell(textParagraph(QStringLiteral("b")))
        + cell(textParagraph(QStringLiteral("c"))) + QStringLiteral("</w:tr></w:tbl>");
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral("<w:tbl><w:tr>")
        + cell(inner + QStringLiteral("<w:p/>")) + cell(textParagraph(QStringLiteral("right"))) + QStringLiteral("</w:tr></w:tbl>")));
    for (const OutputFormat format : {OutputFormat::rtf, OutputFormat::docx, OutputFormat::html}) {
        const QByteArray written = DOCXPackage::writeDocument(*document.text, document.attributes, format);
        // RTF and DOCX are read back by their own readers, so the count covers writer and reader
        // together. HTML is searched as raw markup, so there the words must not appear in tags or
        // styles either.
        const QString text = format == OutputFormat::rtf ? RtfReader::read(written).text->toPlainText()
            : format == OutputFormat::docx             ? DocxReader::read(written).text->toPlainText()
                                                       : QString::fromUtf8(written);
        EXPECT_EQ(text.count(QStringLiteral("spanning")), 1) << rawValue(format).toStdString();
        EXPECT_EQ(text.count(QStringLiteral("right")), 1) << rawValue(format).toStdString();
    }
}

// The border of the resulting table is a plain 1 or 0: one drawn line, wherever it is declared, is
// enough for 1.
TEST(DocxReader, DrawsTableBordersWhenTheTableItsCellsOrItsStyleDo)
{
    // GridChild has no borders of its own and gets them through basedOn alone. Plain does declare
    // a border, but its nil value draws nothing, so the mere presence of tblBorders must not
    // count.
    const QString styles = QStringLiteral(
        "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:tblPr><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders></w:tblPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"GridChild\"><w:basedOn w:val=\"Grid\"/></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"Plain\"><w:tblPr><w:tblBorders><w:top w:val=\"nil\"/></w:tblBorders></w:tblPr></w:style>");
    struct Case {
        const char* name;
        QString tableProperties;
        QString cellProperties;
        int border;
    };
    // In the first case the single line is between rows, not on the outside. The second uses both
    // none and nil, two values that mean no line.
    const Case cases[] = {
        {"table borders", QStringLiteral("<w:tblBorders><w:insideH w:val=\"single\"/></w:tblBorders>"), QString(), 1},
        {"borders set to none", QStringLiteral("<w:tblBorders><w:top w:val=\"none\"/><w:left w:val=\"nil\"/></w:tblBorders>"), QString(), 0},
        {"cell borders", QString(), QStringLiteral("<w:tcBorders><w:left w:val=\"double\"/></w:tcBorders>"), 1},
        {"a bordered style through its base", QStringLiteral("<w:tblStyle w:val=\"GridChild\"/>"), QString(), 1},
        {"a style without lines", QStringLiteral("<w:tblStyle w:val=\"Plain\"/>"), QString(), 0},
    };
    for (const Case& c : cases) {
        const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral("<w:tbl><w:tblPr>") + c.tableProperties
                + QStringLiteral("</w:tblPr><w:tr>") + cell(textParagraph(QStringLiteral("x")), c.cellProperties)
                + QStringLiteral("</w:tr></w:tbl>"),
            styles));
        QTextTable* table = test::onlyTable(*document.text);
        // A fatal check in the loop ends the whole test, so later cases aren't tried if one yields
        // no table. The name in the message tells which case it was.
        ASSERT_NE(table, nullptr) << c.name;
        EXPECT_EQ(table->format().border(), c.border) << c.name;
    }
}

// A span is a number taken from the document, so the reader must limit it before it sizes a grid
// by it: 99999999 columns become maximumTableColumns.
TEST(DocxReader, BoundsTheGridOfTablesThatClaimHugeSpans)
{
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral("<w:tbl><w:tr>")
        + cell(textParagraph(QStringLiteral("huge")), QStringLiteral("<w:gridSpan w:val=\"99999999\"/>"))
        + cell(textParagraph(QStringLiteral("beyond"))) + QStringLiteral("</w:tr></w:tbl>")));
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columns(), DocxReader::maximumTableColumns);
    // The first cell takes up the whole limited row, so no column is left for the second. Its text
    // isn't lost but goes into the first cell as a further paragraph.
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("huge\u2029beyond"));
}

TEST(DocxReader, ReadsATableWhoseGridWouldBeFarLargerThanItsCellsAsRowsOfTabbedCells)
{
    // One row spanning the widest grid over a thousand rows of one cell each: a grid of 64,064 cells for the
    // 1,001 the document writes.
    QString rows = QStringLiteral("<w:tr>") + cell(textParagraph(QStringLiteral("wide")), QStringLiteral("<w:gridSpan w:val=\"64\"/>"))
        + QStringLiteral("</w:tr>");
    for (int row = 0; row < 1000; ++row)
        rows += QStringLiteral("<w:tr>") + cell(textParagraph(QStringLiteral("r%1").arg(row))) + QStringLiteral("</w:tr>");
    const AttributedDocument sparse = DocxReader::read(wordPackage(QStringLiteral("<w:tbl>") + rows + QStringLiteral("</w:tbl>")));
    // No child frame means no table was made: the content is in ordinary paragraphs of the root
    // frame.
    EXPECT_TRUE(sparse.text->rootFrame()->childFrames().isEmpty());
    const QStringList read = paragraphs(*sparse.text);
    // The size is a fatal check because the lines below index the list. It asks for at least 1,001
    // entries, so further blocks at the end do no harm.
    ASSERT_GE(read.size(), 1001);
    EXPECT_EQ(read[0], QStringLiteral("wide"));
    // Row "wide" is entry 0, so the row numbered 999 lands at entry 1000.
    EXPECT_EQ(read[1000], QStringLiteral("r999"));

    // Two cells of a row, one of two paragraphs and a table, stay apart by a tab.
    const AttributedDocument tabbed = DocxReader::read(wordPackage(QStringLiteral("<w:tbl><w:tr>")
        + cell(textParagraph(QStringLiteral("a")) + textParagraph(QStringLiteral("b")), QStringLiteral("<w:gridSpan w:val=\"64\"/>"))
        + QStringLiteral("</w:tr>") + rows.sliced(rows.indexOf(QStringLiteral("</w:tr>")) + 7).replace(
            QStringLiteral("<w:tr><w:tc><w:p><w:r><w:t>r0</w:t></w:r></w:p></w:tc></w:tr>"),
            QStringLiteral("<w:tr>") + cell(textParagraph(QStringLiteral("x"))) + cell(textParagraph(QStringLiteral("y")))
                + QStringLiteral("</w:tr>"))
        + QStringLiteral("</w:tbl>")));
    // This table is the one above with two rows exchanged. Slicing 7 characters past the first
    // closing row tag, the length of that tag, drops the wide row, and the replacement turns r0
    // into a row of x and y. The grid therefore stays as sparse as before and the reader takes the
    // same path.
    const QStringList tabbedRows = paragraphs(*tabbed.text);
    ASSERT_GE(tabbedRows.size(), 2);
    // Within one cell a blank joins the paragraphs, so that a table row remains a single paragraph
    // and the tab stays the mark between cells.
    EXPECT_EQ(tabbedRows[0], QStringLiteral("a b"));
    EXPECT_EQ(tabbedRows[1], QStringLiteral("x\ty"));

    // Many small tables share one budget: 500 tables of one cell spanning the widest grid.
    QString many;
    for (int table = 0; table < 500; ++table)
        many += QStringLiteral("<w:tbl><w:tr>") + cell(textParagraph(QStringLiteral("t")), QStringLiteral("<w:gridSpan w:val=\"64\"/>"))
            + QStringLiteral("</w:tr></w:tbl>");
    const AttributedDocument small = DocxReader::read(wordPackage(many));
    qsizetype gridCells = 0;
    // Tables that were read as plain paragraphs have no frame here and add nothing to the sum.
    for (QTextFrame* frame : small.text->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            gridCells += qsizetype{table->rows()} * table->columns();
    // Some tables must still become real ones. Without this check, a reader that turned all of
    // them into text would pass the limit below.
    EXPECT_GT(gridCells, 0);
    // As grids, all the tables would need 500 × 64 = 32,000 cells. The limit is 8 × 500 + 1024 =
    // 5,024, which leaves room for 78 tables of 64 columns (4,992 cells) and not for a 79th.
    EXPECT_LE(gridCells, 8 * 500 + 1024);
    // Whichever way a table was read, its one letter must be there exactly once.
    EXPECT_EQ(small.text->toPlainText().count(u't'), 500);
}

TEST(DocxReader, GivesListParagraphsTheirMarkers)
{
    // The num ids are deliberately unlike the abstract ids they point to (1 to 0, 2 to 1), so a
    // reader that skipped this step and used numId directly would pick the wrong list. In a level
    // text, %1 and %2 stand for the counters of the first and second level.
    const QString numbering = QStringLiteral(
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\uF0B7\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.%2)\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>");
    // The parameters come as list and then level, but the XML names the level first, hence the
    // order of the arg() calls.
    auto item = [](int id, int level, const char* text) {
        return QStringLiteral("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr></w:pPr>"
                              "<w:r><w:t>%3</w:t></w:r></w:p>")
            .arg(level).arg(id).arg(QLatin1String(text));
    };
    const AttributedDocument document = DocxReader::read(
        wordPackage(item(1, 0, "dot") + item(2, 0, "one") + item(2, 1, "sub") + item(2, 1, "sub2") + item(2, 0, "two"),
            QString(), numbering));
    // Markers become part of the text, followed by a tab. The bullet's private-use character
    // U+F0B7 turns into U+2022. For "sub", the level text "%1.%2)" takes 1 from the outer counter
    // and a from its own, giving "1.a)". "sub2" moves the inner counter to b, and "two" goes on
    // with the outer one at 2.
    EXPECT_EQ(paragraphs(*document.text),
        (QStringList{QStringLiteral("\u2022\tdot"), QStringLiteral("1.\tone"), QStringLiteral("1.a)\tsub"),
            QStringLiteral("1.b)\tsub2"), QStringLiteral("2.\ttwo")}));
}

// A list style such as List Bullet 2 names its level through its numbering, whose level gives the indent.
TEST(DocxReader, GivesStyleBasedListLevelsTheIndentsOfTheirLevel)
{
    // The two levels differ in their left indent alone, so the margin shows which level was used.
    const QString numbering = QStringLiteral(
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"o\"/>"
        "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"o\"/>"
        "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/></w:num>");
    const QString styles = QStringLiteral(
        "<w:style w:type=\"paragraph\" w:styleId=\"ListBullet2\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/>"
        "<w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style>");
    // Neither paragraph has numbering of its own; both get list and level through the style. The
    // second adds a left indent directly.
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral(
        "<w:p><w:pPr><w:pStyle w:val=\"ListBullet2\"/></w:pPr><w:r><w:t>second level</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"ListBullet2\"/><w:ind w:left=\"2880\"/></w:pPr><w:r><w:t>own</w:t></w:r></w:p>"),
        styles, numbering));
    const QTextBlock first = document.text->begin();
    EXPECT_EQ(first.text(), QStringLiteral("o\tsecond level"));
    // The indents are twentieths of a point: 1440 / 20 = 72 is the second level's, where the first
    // would give 36. A hanging indent of 360 becomes a negative first-line indent, -360 / 20 =
    // -18.
    EXPECT_DOUBLE_EQ(first.blockFormat().leftMargin(), 72);
    EXPECT_DOUBLE_EQ(first.blockFormat().textIndent(), -18);
    // The paragraph's own indent replaces that of the level instead of being added to it: 2880 /
    // 20 = 144, not 216.
    EXPECT_DOUBLE_EQ(first.next().blockFormat().leftMargin(), 144);
}

// Page breaks before paragraphs (their own or their style's), right-to-left paragraphs, and hyperlinks to
// the addresses their relationships name or to bookmarks.
TEST(DocxReader, KeepsPageBreaksBeforeRightToLeftParagraphsAndHyperlinks)
{
    // The package is put together by hand because wordPackage writes no relationships part and
    // doesn't declare the r prefix that the hyperlink's id needs.
    const QString ns = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    DOCXPackage::PartsList parts;
    DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), DOCXPackage::contentTypesXml());
    DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
        QStringLiteral("<w:document xmlns:w=\"%1\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships\"><w:body>"
                       "<w:p><w:r><w:t>first</w:t></w:r></w:p>"
                       "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>own break</w:t></w:r></w:p>"
                       "<w:p><w:pPr><w:pStyle w:val=\"Chapter\"/></w:pPr><w:r><w:t>style break</w:t></w:r></w:p>"
                       "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:t>rtl</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t xml:space=\"preserve\">see </w:t></w:r><w:hyperlink r:id=\"rIdWeb\"><w:r>"
                       "<w:t>the site</w:t></w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\"> or </w:t></w:r>"
                       "<w:hyperlink w:anchor=\"part\"><w:r><w:t>there</w:t></w:r></w:hyperlink></w:p>"
                       "</w:body></w:document>")
            .arg(ns));
    DOCXPackage::appendPart(parts, QStringLiteral("word/styles.xml"),
        QStringLiteral("<w:styles xmlns:w=\"%1\"><w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:pPr>"
                       "<w:pageBreakBefore/></w:pPr></w:style></w:styles>")
            .arg(ns));
    // The document holds just the id rIdWeb; the address is found by looking that id up in this
    // part.
    DOCXPackage::appendPart(parts, QStringLiteral("word/_rels/document.xml.rels"),
        QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rIdWeb\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/hyperlink\" Target=\"https://example.org/a\" TargetMode=\"External\"/>"
                       "</Relationships>"));
    const AttributedDocument document = DocxReader::read(DOCXPackage::makeArchive(parts));
    const QTextDocument& text = *document.text;
    std::vector<QTextBlock> blocks;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        blocks.push_back(block);
    // Fatal, since the checks below index the vector.
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
    EXPECT_EQ(blocks[1].blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(blocks[2].blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(blocks[3].blockFormat().layoutDirection(), Qt::RightToLeft);
    // The direction must stay with the one paragraph that sets bidi and not reach its neighbour.
    EXPECT_NE(blocks[2].blockFormat().layoutDirection(), Qt::RightToLeft);
    const QTextCharFormat site = formatOf(text, QStringLiteral("the site"));
    EXPECT_TRUE(site.isAnchor());
    EXPECT_EQ(site.anchorHref(), QStringLiteral("https://example.org/a"));
    // A link to a bookmark needs no relationship: its anchor name becomes a fragment, "#part".
    EXPECT_EQ(formatOf(text, QStringLiteral("there")).anchorHref(), QStringLiteral("#part"));
    // The text between the two links must be free of the first one's address, so the link format
    // has to end with its element.
    EXPECT_FALSE(formatOf(text, QStringLiteral(" or ")).isAnchor());
}

// Elements count by their namespace, not by their prefix. The foreign run has the same local
// names, r and t, but lives in another namespace, so its text must not appear.
TEST(DocxReader, RecognisesTheWordNamespaceUnderAnyPrefixAndOnlyThere)
{
    const AttributedDocument document = DocxReader::read(wordPackage(QStringLiteral(
        "<x:p><x:r><x:rPr><x:b/></x:rPr><x:t>prefixed</x:t></x:r>"
        "<other:r xmlns:other=\"urn:elsewhere\"><other:t>foreign</other:t></other:r></x:p>"),
        QString(), QString(), QStringLiteral("x")));
    EXPECT_EQ(document.text->toPlainText(), QStringLiteral("prefixed"));
    EXPECT_TRUE(CharacterFormat::isBold(formatOf(*document.text, QStringLiteral("prefixed"))));
}

TEST(DocxReader, RefusesHostileOrIncompletePackages)
{
    // The entity refers to a local file. Reading must fail rather than put that file's content in
    // the text.
    const QString entity = QStringLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>&x;</w:t>"
        "</w:r></w:p></w:body></w:document>");
    QString laughs = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">");
    // Each level's entity stands for ten of the level below, so lol9 would unfold to 10^9 copies
    // of "lol", about three billion characters, from a few hundred bytes of XML.
    for (int level = 1; level < 10; ++level)
        laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">").arg(level).arg(QString(QStringLiteral("&lol%1;").arg(level - 1)).repeated(10));
    // The loop names the lowest entity lol0, but it is declared as plain lol, so the references to
    // it in lol1 are renamed to match.
    laughs.replace(QStringLiteral("&lol0;"), QStringLiteral("&lol;"));
    laughs += QStringLiteral("]><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                             "<w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>");
    for (const QString& xml : {entity, laughs}) {
        DOCXPackage::PartsList parts;
        DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"), xml);
        EXPECT_THROW((void)DocxReader::read(DOCXPackage::makeArchive(parts)), XmlError);
    }

    DOCXPackage::PartsList noDocument;
    DOCXPackage::appendPart(noDocument, QStringLiteral("word/styles.xml"), QStringLiteral("<a/>"));
    // The message is checked along with the type, so try and catch take the place of EXPECT_THROW.
    // The failure after the read is reached when nothing was thrown.
    try {
        (void)DocxReader::read(DOCXPackage::makeArchive(noDocument));
        ADD_FAILURE() << "read";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The Word document is incomplete."));
    }
}

TEST(DocxReader, StopsWhenTheTaskIsCancelled)
{
    std::stop_source stop;
    stop.request_stop();
    // The package is built before the scope opens, so the read is the one step that runs under the
    // cancelled token.
    const QByteArray package = wordPackage(QStringLiteral("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
    // read takes no token as an argument; the scope supplies it. It needs a name, as an unnamed
    // temporary would be gone before the next line.
    CancellationScope scope(stop.get_token());
    EXPECT_THROW((void)DocxReader::read(package), CancellationError);
}

// Runs alternating between plain and bold, all in one paragraph.
QString manyRuns(int count)
{
    // Runs with an odd index are bold. The blank after each number closes the word, so a search
    // for "w1 " can't stop at "w10 ", and xml:space keeps that blank.
    QString runs;
    for (int index = 0; index < count; ++index)
        runs += QStringLiteral("<w:r>") + (index % 2 ? QStringLiteral("<w:rPr><w:b/></w:rPr>") : QString())
            + QStringLiteral("<w:t xml:space=\"preserve\">w") + QString::number(index) + QStringLiteral(" </w:t></w:r>");
    return QStringLiteral("<w:p>") + runs + QStringLiteral("</w:p>");
}

TEST(DocxReader, ReadsAParagraphOfManyRunsWhole)
{
    const AttributedDocument document = DocxReader::read(wordPackage(manyRuns(20000)));
    const QTextDocument& text = *document.text;
    ASSERT_EQ(text.blockCount(), 1);
    const QString plain = text.toPlainText();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("w0 w1 w2 ")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("w19998 w19999 ")));
    // The last two runs are checked because they show that formats still match their text after
    // 20,000 runs: 19998 is even and plain, 19999 odd and bold.
    EXPECT_FALSE(CharacterFormat::isBold(formatOf(text, QStringLiteral("w19998 "))));
    EXPECT_TRUE(CharacterFormat::isBold(formatOf(text, QStringLiteral("w19999 "))));
}

// Cancellation is looked for within a paragraph too, so that the window's Cancel need not wait for a paragraph
// of hundreds of thousands of runs to be read whole. The stop comes halfway through the shortest of two reads of
// the same document (whose parse takes a small part of it), when the reader is inside the paragraph's runs; a
// machine busy enough to finish a read early anyway gets two more tries. A reader that looks for cancellation
// only between paragraphs is never stopped.
TEST(DocxReader, StopsWithinALongParagraphWhenTheTaskIsCancelled)
{
    const QByteArray package = wordPackage(manyRuns(300000));
    // Starts at the largest duration so that the first measurement always replaces it.
    auto whole = std::chrono::steady_clock::duration::max();
    for (int read = 0; read < 2; ++read) {
        const auto started = std::chrono::steady_clock::now();
        (void)DocxReader::read(package);
        whole = std::min(whole, std::chrono::steady_clock::now() - started);
    }
    // A plain bool is enough although another thread writes it: the test looks at it after join(),
    // which orders the two.
    bool cancelled = false;
    for (int attempt = 0; attempt < 3 && !cancelled; ++attempt) {
        // A new source for each attempt, because a stop request can't be taken back.
        std::stop_source stop;
        std::thread reader([&] {
            // The scope is opened in the thread that does the reading, while the source stays with
            // the test's thread, which asks for the stop.
            CancellationScope scope(stop.get_token());
            try {
                (void)DocxReader::read(package);
            } catch (const CancellationError&) {
                // The exception has to be caught inside the thread, since one that left the
                // thread's function would end the process through std::terminate.
                cancelled = true;
            }
        });
        std::this_thread::sleep_for(whole / 2);
        stop.request_stop();
        // Joining within the loop also keeps stop alive for as long as the thread uses it, as the
        // lambda captures it by reference.
        reader.join();
    }
    EXPECT_TRUE(cancelled);
}

TEST(DocxReader, ReadsTheReportFixture)
{
    QFile file(test::fixturePath(QStringLiteral("documents/report.docx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QFile expectedFile(test::fixturePath(QStringLiteral("documents/report.expected.txt")));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const AttributedDocument document = DocxReader::read(file.readAll());
    const QString text = document.text->toPlainText();
    // Taken by value because the line is changed before the comparison. Bullets and outer blanks
    // are removed and empty lines skipped, so the check is that the words of each line are
    // present, not that markers or the order of lines agree.
    for (QString line : QString::fromUtf8(expectedFile.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        line.remove(QChar(0x2022));
        line = line.trimmed();
        if (!line.isEmpty()) {
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in " << text.toStdString();
        }
    }
    EXPECT_TRUE(CharacterFormat::isBold(formatOf(*document.text, QStringLiteral("three"))));
    EXPECT_TRUE(formatOf(*document.text, QStringLiteral("early spring")).fontItalic());
    EXPECT_FALSE(CharacterFormat::isBold(formatOf(*document.text, QStringLiteral("sites"))));
    // The 3 × 2 table, its cells drawing double lines.
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 2, 1), QStringLiteral("3.0 m"));
    // The lines are declared by the cells, and a double line counts as border 1, like the "cell
    // borders" case above.
    EXPECT_EQ(table->format().border(), 1);
}

} // namespace
} // namespace sorvane
