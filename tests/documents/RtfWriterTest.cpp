/*
 * Builds QTextDocuments in memory, writes them as RTF and reads the bytes back, so most checks
 * compare a document with its own round trip. Some also search the raw bytes, where a fault could
 * cancel out between writer and reader. Three tests send documents through the DOCX writer and
 * reader too, either beside the RTF pair or in alternation with it. Helpers build the larger
 * documents and reduce a document to a one-line layout string, so that a lost or added paragraph
 * shows as a plain string difference. Assertions that guard later pointers and indices are fatal,
 * the others let the test run on.
 */
#include "documents/RtfWriter.h"

#include "documents/DocxReader.h"
#include "documents/DocxWriter.h"
#include "documents/RtfReader.h"
#include "documents/WordTableFormat.h"
#include "DocumentTestFiles.h"
#include "platform/text/CharacterFormat.h"
#include "TextTableCells.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// Positions count from the start of the document, not of a paragraph, so a check inside a later
// paragraph has to add that block's position().
QTextCharFormat formatAt(const QTextDocument& document, int position)
{
    return CharacterFormat::at(document, position);
}

// A document of three paragraphs with every character and paragraph attribute the writer knows.
void buildStyledDocument(QTextDocument& document)
{
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    CharacterFormat::setFamily(plain, QStringLiteral("Times New Roman"));
    plain.setFontPointSize(11);
    cursor.insertText(QStringLiteral("Plain "), plain);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(true);
    bold.setFontUnderline(true);
    bold.setFontStrikeOut(true);
    bold.setForeground(QColor(170, 34, 0));
    bold.setBackground(QColor(255, 255, 0));
    // Braces and the backslash are RTF syntax and must be escaped. The umlaut, the sharp s, the
    // euro sign and the emoji lie outside ASCII, and the emoji takes two UTF-16 units.
    cursor.insertText(QStringLiteral("styled {braces} \\ Größe €🙂"), bold);
    // A fresh format rather than a copy of plain, so the run changes font and size along with its
    // vertical position.
    QTextCharFormat superscript;
    CharacterFormat::setFamily(superscript, QStringLiteral("Helvetica"));
    superscript.setFontPointSize(24);
    superscript.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    cursor.insertText(QStringLiteral("up"), superscript);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLeftMargin(36);
    centred.setRightMargin(18);
    centred.setTextIndent(-9);
    centred.setTopMargin(6);
    centred.setBottomMargin(12);
    centred.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    cursor.insertBlock(centred);
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/x"));
    cursor.insertText(QStringLiteral("a link"), link);
    // The format is passed explicitly because the cursor would otherwise go on with the link
    // format.
    cursor.insertText(QStringLiteral("\tafter a tab"), plain);
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    broken.setAlignment(Qt::AlignRight);
    cursor.insertBlock(broken);
    cursor.insertText(QStringLiteral("SRNIMAGE0123456789ABCDEF0123456789ABCDEF"), plain);
}

// Compares the result attribute by attribute with what buildStyledDocument() set, so a new
// attribute there needs its check here too.
TEST(RtfWriter, WritesOnlyAsciiAndReadsBackAsWritten)
{
    QTextDocument document;
    buildStyledDocument(document);
    const QByteArray rtf = RtfWriter::write(document, {});
    // The cast matters where char is signed: a byte such as 0xE9 would then be negative and pass
    // the comparison.
    for (const char byte : rtf)
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80);
    // The token is plain contiguous text, never broken by a line end or a control word.
    EXPECT_TRUE(rtf.contains("SRNIMAGE0123456789ABCDEF0123456789ABCDEF"));

    const AttributedDocument back = RtfReader::read(rtf);
    const QTextDocument& text = *back.text;
    // Fatal, because the checks below step through the second and third paragraphs.
    ASSERT_EQ(text.blockCount(), 3);
    EXPECT_EQ(text.begin().text(), QStringLiteral("Plain styled {braces} \\ Größe €🙂up"));
    // "Plain " fills positions 0 to 5, so 6 is the first character of the styled run.
    const QTextCharFormat styled = formatAt(text, 6);
    EXPECT_EQ(CharacterFormat::family(styled), QStringLiteral("Times New Roman"));
    EXPECT_EQ(styled.fontPointSize(), 11);
    EXPECT_TRUE(CharacterFormat::isBold(styled));
    EXPECT_TRUE(styled.fontItalic());
    EXPECT_TRUE(styled.fontUnderline());
    EXPECT_TRUE(styled.fontStrikeOut());
    EXPECT_EQ(styled.foreground().color(), QColor(170, 34, 0));
    EXPECT_EQ(styled.background().color(), QColor(255, 255, 0));
    EXPECT_FALSE(CharacterFormat::isBold(formatAt(text, 0)));
    // A block's length includes its paragraph separator, so length() - 2 is the last visible
    // character, the "p" of "up".
    const QTextCharFormat up = formatAt(text, text.begin().length() - 2);
    EXPECT_EQ(up.verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(up.fontPointSize(), 24);

    const QTextBlock second = text.begin().next();
    EXPECT_EQ(second.text(), QStringLiteral("a link\tafter a tab"));
    const QTextBlockFormat centred = second.blockFormat();
    // The mask drops the vertical alignment bits, which share the same flags value.
    EXPECT_EQ(centred.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(centred.leftMargin(), 36);
    EXPECT_EQ(centred.rightMargin(), 18);
    EXPECT_EQ(centred.textIndent(), -9);
    EXPECT_EQ(centred.topMargin(), 6);
    EXPECT_EQ(centred.bottomMargin(), 12);
    EXPECT_EQ(centred.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_EQ(centred.lineHeight(), 150);
    const QTextCharFormat link = formatAt(text, second.position());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.org/x"));
    // "a link" takes offsets 0 to 5 and the tab 6, so offset 7 is the first letter after the tab.
    // It shows that the link ended with its own text.
    EXPECT_FALSE(formatAt(text, second.position() + 7).isAnchor());

    const QTextBlock third = second.next();
    EXPECT_TRUE(third.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(third.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

// RTF measures in twips, twenty to a point: 595.3 becomes 11906, 841.9 becomes 16838, 56.7 becomes
// 1134 and 72 becomes 1440.
TEST(RtfWriter, WritesPaperSizeAndMarginsThatReadBack)
{
    QTextDocument document;
    document.setPlainText(QStringLiteral("x"));
    DocumentAttributes attributes;
    attributes.paperSize = QSizeF(595.3, 841.9);
    attributes.leftMargin = 56.7;
    attributes.topMargin = 72.0;
    // An attribute that does not convert to a number must leave its control word out altogether,
    // rather than write a zero margin.
    attributes.rightMargin = QStringLiteral("not a number");
    const QByteArray rtf = RtfWriter::write(document, attributes);
    EXPECT_TRUE(rtf.contains("\\paperw11906\\paperh16838\\margl1134\\margt1440"));
    EXPECT_FALSE(rtf.contains("\\margr"));
    const AttributedDocument back = RtfReader::read(rtf);
    // The exact comparison holds because these sizes are whole numbers of twips: 11906 / 20 is
    // 595.3 again.
    EXPECT_EQ(back.attributes.paperSize.toSizeF(), QSizeF(595.3, 841.9));
}

TEST(RtfWriter, WritesTablesAsRowsOfCells)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Before"));
    QTextTable* table = cursor.insertTable(2, 2);
    const char* cells[] = {"Site", "Depth", "North", "4.5 m"};
    // Row by row: index 2 gives row 1, column 0, so "North" stands below "Site". The check after
    // the round trip uses the same arithmetic.
    for (int index = 0; index < 4; ++index)
        table->cellAt(index / 2, index % 2).firstCursorPosition().insertText(QString::fromUtf8(cells[index]));
    const QByteArray rtf = RtfWriter::write(document, {});
    EXPECT_EQ(rtf.count("\\row"), 2);
    // The trailing space keeps \cellx, which places a cell's right edge, out of the count.
    EXPECT_EQ(rtf.count("\\cell "), 4);
    const AttributedDocument back = RtfReader::read(rtf);
    EXPECT_TRUE(back.text->toPlainText().startsWith(QStringLiteral("Before")));
    QTextTable* readTable = test::onlyTable(*back.text);
    ASSERT_NE(readTable, nullptr);
    ASSERT_EQ(readTable->rows(), 2);
    ASSERT_EQ(readTable->columns(), 2);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(test::cellText(*readTable, index / 2, index % 2), QString::fromUtf8(cells[index]));
}

// A table whose first cell holds a paragraph and a table of its own, and a table with merged cells and the
// column widths a reader found.
void buildStructuredDocument(QTextDocument& document)
{
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("Before"));
    QTextTable* outer = cursor.insertTable(1, 2);
    // A second cursor works inside the cell, so the outer one can go on afterwards with the text
    // that follows the table.
    QTextCursor inCell = outer->cellAt(0, 0).firstCursorPosition();
    inCell.insertText(QStringLiteral("Cell B4"));
    // Opens an empty paragraph for the nested table, so that the table does not start in the
    // paragraph holding "Cell B4".
    inCell.insertBlock();
    QTextTable* inner = inCell.insertTable(1, 2);
    inner->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("Inner one"));
    inner->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("Inner two"));
    outer->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("Right"));
    // insertTable() leaves the cursor in the new table's first cell. Without this move "Between"
    // would end up inside the outer table.
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("Between"));
    QTextTableFormat format;
    // One width for each of the three columns. They differ from one another, so swapped or
    // evened-out widths would fail the comparison later.
    setWordColumnWidths(format, {36, 72, 108});
    QTextTable* merged = cursor.insertTable(2, 3, format);
    merged->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("Wide"));
    merged->cellAt(0, 2).firstCursorPosition().insertText(QStringLiteral("Tall"));
    merged->cellAt(1, 0).firstCursorPosition().insertText(QStringLiteral("L"));
    merged->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("R"));
    // The arguments are row, column, number of rows, number of columns. This joins (0,0) with
    // (0,1) and the next call joins (0,2) with (1,2). Both absorbed cells were left empty, so the
    // merged cells hold just "Wide" and "Tall".
    merged->mergeCells(0, 0, 1, 2);
    merged->mergeCells(0, 2, 2, 1);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("After"));
}

// Every writer that carries tables, read back by our reader of its format: the nested table comes back as the
// table in its cell, its words apart from the cell's own, and the merged cells and widths as they were.
TEST(RtfWriter, NestedTablesMergedCellsAndWidthsComeBackFromEveryTableWriter)
{
    QTextDocument document;
    buildStructuredDocument(document);
    // Pairs a writer with the reader of its format behind one signature, so that a further format
    // needs just one more entry in the list.
    struct Writer {
        const char* name;
        std::function<AttributedDocument(const QTextDocument&)> roundTrip;
    };
    const std::vector<Writer> writers{
        {"RTF", [](const QTextDocument& text) { return RtfReader::read(RtfWriter::write(text, {})); }},
        {"DOCX", [](const QTextDocument& text) { return DocxReader::read(DocxWriter::write(text, {})); }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const AttributedDocument back = writer.roundTrip(document);
        const QString plain = back.text->toPlainText();
        // toPlainText() puts a line break at paragraph and cell boundaries. Words that run
        // together therefore mean a boundary was lost, here between the cell's own text and the
        // nested table, below between the two inner cells.
        EXPECT_FALSE(plain.contains(QStringLiteral("Cell B4Inner")));
        EXPECT_FALSE(plain.contains(QStringLiteral("oneInner")));
        // childFrames() lists direct children alone. A count of two also shows that the nested
        // table did not surface beside the other tables.
        const QList<QTextFrame*> tables = back.text->rootFrame()->childFrames();
        ASSERT_EQ(tables.size(), 2);
        auto* outer = qobject_cast<QTextTable*>(tables[0]);
        auto* merged = qobject_cast<QTextTable*>(tables[1]);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(merged, nullptr);
        ASSERT_EQ(outer->columns(), 2);
        // A table cell is not a frame in Qt, so the current frame here is the outer table itself,
        // and its children are the tables nested in its cells.
        const QList<QTextFrame*> inCell = outer->cellAt(0, 0).firstCursorPosition().currentFrame()->childFrames();
        ASSERT_EQ(inCell.size(), 1);
        auto* inner = qobject_cast<QTextTable*>(inCell.front());
        ASSERT_NE(inner, nullptr);
        ASSERT_EQ(inner->columns(), 2);
        EXPECT_EQ(test::cellText(*inner, 0, 0), QStringLiteral("Inner one"));
        EXPECT_EQ(test::cellText(*inner, 0, 1), QStringLiteral("Inner two"));
        EXPECT_EQ(test::cellText(*outer, 0, 1), QStringLiteral("Right"));
        ASSERT_EQ(merged->rows(), 2);
        ASSERT_EQ(merged->columns(), 3);
        EXPECT_EQ(merged->cellAt(0, 0).columnSpan(), 2);
        EXPECT_EQ(test::cellText(*merged, 0, 0), QStringLiteral("Wide"));
        EXPECT_EQ(merged->cellAt(0, 2).rowSpan(), 2);
        EXPECT_EQ(test::cellText(*merged, 0, 2), QStringLiteral("Tall"));
        // Row 1 has cells of its own in columns 0 and 1, so this also shows that the merge above
        // did not shift the columns.
        EXPECT_EQ(test::cellText(*merged, 1, 1), QStringLiteral("R"));
        EXPECT_EQ(wordColumnWidths(merged->format(), 3), (std::vector<double>{36, 72, 108}));
        EXPECT_EQ(back.text->lastBlock().text(), QStringLiteral("After"));
    }
}

// A paragraph read from right to left stays so through the writers.
TEST(RtfWriter, RightToLeftParagraphsComeBackFromEveryWriter)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("left to right"));
    QTextBlockFormat rightToLeft;
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    cursor.insertBlock(rightToLeft);
    cursor.insertText(QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd"));
    for (int writer = 0; writer < 2; ++writer) {
        SCOPED_TRACE(writer == 0 ? "RTF" : "DOCX");
        const AttributedDocument back = writer == 0 ? RtfReader::read(RtfWriter::write(document, {}))
                                                    : DocxReader::read(DocxWriter::write(document, {}));
        EXPECT_EQ(back.text->lastBlock().blockFormat().layoutDirection(), Qt::RightToLeft);
        // Rules out right-to-left alone, since a reader may leave the direction of an ordinary
        // paragraph unset or automatic.
        EXPECT_NE(back.text->begin().blockFormat().layoutDirection(), Qt::RightToLeft);
    }
}

// The paragraphs and tables directly in the document, in order: a paragraph as its text, a table as [cell text].
std::string topLevelLayout(const QTextDocument& document)
{
    QStringList items;
    // The frame iterator yields direct children, either a block or a frame. For a block
    // currentFrame() is null and so is the cast, which leads to the second branch. Of a table just
    // cell (0,0) is shown, so changes in its other cells do not alter the string.
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame()))
            items.append(u'[' + test::cellText(*table, 0, 0) + u']');
        else
            items.append(it.currentBlock().text());
    }
    return items.join(u'|').toStdString();
}

// Each case is built, written, read, written again and read again. A paragraph added or dropped
// beside a table would pile up on repeated saves, and the second trip shows that.
TEST(RtfWriter, KeepsTheParagraphsAroundTablesOnEveryRoundTrip)
{
    // Items of the document in order: a paragraph's text, or a one-cell table as [its text]. Qt keeps a
    // paragraph before and after every table, so the layouts show the empty ones it adds.
    const struct {
        const char* name;
        QStringList items;
        const char* layout;
    } cases[]{
        {"a table between paragraphs", {"a", "[c]", "b"}, "a|[c]|b"},
        {"a table first in the document", {"[c]", "a"}, "|[c]|a"},
        {"two tables in a row", {"a", "[c]", "[d]", "b"}, "a|[c]||[d]|b"},
        {"a table ending the document", {"a", "[c]"}, "a|[c]|"},
        {"an empty paragraph before a table", {"a", "", "[c]", "b"}, "a||[c]|b"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTextDocument document;
        QTextCursor cursor(&document);
        // While true, the cursor stands in an existing empty paragraph, and a text item fills it
        // instead of opening another. For "a", "[c]", "[d]", "b" the paragraph after [c] stays
        // empty when [d] is inserted, which gives "a|[c]||[d]|b".
        bool afterTable = true; // the document's first paragraph, like the one after a table, is already there
        for (const QString& item : testCase.items) {
            if (item.startsWith(u'[')) {
                QTextTable* table = cursor.insertTable(1, 1);
                table->cellAt(0, 0).firstCursorPosition().insertText(item.mid(1, item.size() - 2));
                // Leaves the table: from its last position the next block is the paragraph that Qt
                // keeps after it.
                cursor = table->lastCursorPosition();
                cursor.movePosition(QTextCursor::NextBlock);
                afterTable = true;
            } else {
                if (!afterTable)
                    cursor.insertBlock();
                cursor.insertText(item);
                afterTable = false;
            }
        }
        // Checks the starting document first, so that a wrong build does not pass for a fault of
        // the writer or reader.
        ASSERT_EQ(topLevelLayout(document), std::string(testCase.layout));
        const QByteArray first = RtfWriter::write(document, {});
        const AttributedDocument back = RtfReader::read(first);
        EXPECT_EQ(topLevelLayout(*back.text), std::string(testCase.layout));
        const QByteArray second = RtfWriter::write(*back.text, back.attributes);
        // The search also finds longer control words such as \pard. That is fine here, since two
        // outputs of the same writer are compared and no absolute number is expected.
        EXPECT_EQ(second.count("\\par"), first.count("\\par"));
        EXPECT_EQ(topLevelLayout(*RtfReader::read(second).text), std::string(testCase.layout));
    }
}

TEST(RtfWriter, TheReportFixtureKeepsItsParagraphsThroughWordAndBack)
{
    QFile file(test::fixturePath(QStringLiteral("documents/report.docx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AttributedDocument original = DocxReader::read(file.readAll());
    ASSERT_NE(test::onlyTable(*original.text), nullptr);
    // The loop starts from a document that has already been through the DOCX writer, so both
    // formats take part from the first comparison on.
    AttributedDocument current = DocxReader::read(DocxWriter::write(*original.text, original.attributes));
    // Each trip starts from the result of the last and compares with the original, so small losses
    // cannot build up unseen.
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE(trip);
        const AttributedDocument viaRtf = RtfReader::read(RtfWriter::write(*current.text, current.attributes));
        EXPECT_EQ(topLevelLayout(*viaRtf.text), topLevelLayout(*original.text));
        current = DocxReader::read(DocxWriter::write(*viaRtf.text, viaRtf.attributes));
        // blockCount() includes the paragraphs inside table cells, which the layout string leaves
        // out except for the first cell.
        EXPECT_EQ(current.text->blockCount(), original.text->blockCount());
    }
}

// A QTextDocument without text still holds one empty block. It must come back as no text at all,
// not as a line break.
TEST(RtfWriter, AnEmptyDocumentIsAValidEmptyDocument)
{
    QTextDocument document;
    const QByteArray rtf = RtfWriter::write(document, {});
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_EQ(RtfReader::read(rtf).text->toPlainText(), QString());
}

} // namespace
} // namespace sorvane
