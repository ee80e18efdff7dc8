/*
 * Checks the reader of binary Word documents against files built in memory, and at the end against
 * a saved report. A test writes its text as one or two pieces, attaches modifiers to half-open
 * ranges of character positions, and hands the built bytes to WordBinaryReader::read. The result
 * is a QTextDocument with page attributes, which the helpers flatten into block texts and
 * formatted fragments for comparison. Because positions count characters of the text, including
 * paragraph and cell marks, a changed text string shifts the ranges that go with it. Damaged input
 * is expected either to raise a ConversionError with one fixed message or, for list tables, to
 * cost only the numbering.
 */
#include "documents/WordBinaryReader.h"

#include "CompoundFileBuilder.h"
#include "documents/CompoundFile.h"
#include "documents/DOCXPackageRichText.h"
#include "documents/WordTableFormat.h"
#include "PictureBuilder.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/TextAttachment.h"
#include "TestEnvironment.h"
#include "TextTableCells.h"
#include "WordBinaryBuilder.h"

#include <QFile>
#include <QtEndian>
#include <QSizeF>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextTable>

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

namespace sorvane {
namespace {

using test::le16;
using test::le32;
using test::sprm;
using test::sprm16;
using test::sprm8;
using test::WordBinaryBuilder;
using Encoding = WordBinaryBuilder::Encoding;

// Tests of refused files compare the whole message with this, so a change of wording in the reader
// has to be made here too.
const QString unreadable = QStringLiteral("This Word document could not be read. Save it as DOCX from Word first.");

// The modifiers the tests write.
constexpr std::uint16_t bold = 0x0835;
// The operand's width has to suit the code it follows: in these tests codes beginning 0x0 or 0x2
// go with sprm8, those beginning 0x4, 0x8, 0x9 or 0xB with sprm16, and those beginning 0x6 with
// four bytes. Codes beginning 0xD carry their own length before the operand.
constexpr std::uint16_t italic = 0x0836;
constexpr std::uint16_t strike = 0x0837;
constexpr std::uint16_t underline = 0x2A3E;
// The operand counts half points, so 28 is expected to give a 14 point font.
constexpr std::uint16_t halfPoints = 0x4A43;
constexpr std::uint16_t font = 0x4A4F;
// The operand is an index into a fixed palette, where 6 is expected as pure red; the next modifier
// gives red, green and blue bytes instead.
constexpr std::uint16_t colourIndex = 0x2A42;
constexpr std::uint16_t colour = 0x6870;
constexpr std::uint16_t special = 0x0855;
constexpr std::uint16_t deleted = 0x0800;
constexpr std::uint16_t justification = 0x2461;
// Indents are signed twips, twenty to a point: 720 becomes 36 points, and the first line's 0xFE98
// is -360 as a 16-bit value, so -18 points.
constexpr std::uint16_t leftIndent = 0x845E;
constexpr std::uint16_t rightIndent = 0x845D;
constexpr std::uint16_t firstLineIndent = 0x8460;
constexpr std::uint16_t rowEnd = 0x2417;
// Page sizes and margins are twips as well; a width of 11906 is expected as 595.3 points.
constexpr std::uint16_t pageWidth = 0xB01F;
constexpr std::uint16_t pageHeight = 0xB020;
constexpr std::uint16_t sectionLeft = 0xB021;
constexpr std::uint16_t sectionRight = 0xB022;
constexpr std::uint16_t sectionTop = 0x9023;
constexpr std::uint16_t sectionBottom = 0x9024;

// Walks the blocks in document order, and table cells are blocks too. Their texts therefore stand
// in the list between those of the paragraphs around the table.
QStringList blockTexts(const QTextDocument& document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
        texts << block.text();
    return texts;
}

// Each fragment's text with its format, in order.
std::vector<std::pair<QString, QTextCharFormat>> fragments(const QTextDocument& document)
{
    std::vector<std::pair<QString, QTextCharFormat>> result;
    // Qt joins neighbouring text of equal format into one fragment, so fragments break where the
    // format changes and not where the file's pieces or runs do.
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result.emplace_back(it.fragment().text(), it.fragment().charFormat());
    return result;
}

// Gives whole fragments, spaces included: a bold word within plain text comes back alone, while a
// bold heading comes back in as many parts as its other formats split it into.
QStringList boldTexts(const QTextDocument& document)
{
    QStringList texts;
    for (const auto& [text, format] : fragments(document))
        if (format.fontWeight() >= QFont::Bold)
            texts << text;
    return texts;
}

// The text has to equal a whole fragment, with its spaces: "plain " is found where "plain" would
// not be if the space has the same format. The first match wins. Without a match the failure is
// recorded and a default format returned, so the calling test runs on.
QTextCharFormat formatOf(const QTextDocument& document, const QString& text)
{
    for (const auto& [fragmentText, format] : fragments(document))
        if (fragmentText == text)
            return format;
    ADD_FAILURE() << "no fragment " << text.toStdString();
    return {};
}

// Two pieces stored in the stream in the opposite order of the text: code page 1252 first in the text, UTF-16
// second, with bold runs in each.
WordBinaryBuilder twoPieces()
{
    WordBinaryBuilder builder;
    // The first piece holds 14 characters with its mark, at positions 0 to 13, and the second
    // starts at 14. Positions 5 to 7 are therefore "€5", and 23 to 27 are "bold", because the b is
    // the tenth character of the second piece. The ranges follow the order of the text although
    // the pieces are stored the other way round.
    builder.piece(QStringLiteral("Café €5 — “x”\r"), Encoding::codePage1252)
        .piece(QStringLiteral("Ωmega is bold\r"), Encoding::utf16)
        .storePiecesInReverse()
        .characters(5, 7, sprm8(bold, 1))
        .characters(23, 27, sprm8(bold, 1));
    return builder;
}

// One arrangement of the compound file; the text and its formatting are the same in each case, so
// a difference in the result comes from how the streams are stored.
struct LayoutCase {
    // The sector size as a power of two: 9 gives 512 bytes and 12 gives 4096.
    unsigned sectorShift;
    // Decides where the WordDocument stream goes: with 0 it stays small enough for the mini
    // stream, while 6000 or 9000 puts it into regular sectors.
    qsizetype minimumStreamSize;
};

class WordBinaryLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(WordBinaryLayouts, readsPiecesOutOfFileOrderInEitherEncodingWithTheirBoldRuns)
{
    const LayoutCase c = GetParam();
    WordBinaryBuilder builder = twoPieces();
    builder.minimumStreamSize(c.minimumStreamSize);
    const WordBinaryBuilder::Streams streams = builder.streams();
    const auto built = test::CompoundFileBuilder(c.sectorShift)
                           .stream(QStringLiteral("WordDocument"), streams.wordDocument)
                           .stream(streams.tableName, streams.table)
                           .build();
    // The table stream is small enough for the mini stream; the WordDocument stream only sometimes.
    ASSERT_TRUE(built.placements.at(streams.tableName).inMiniStream);
    // A compound file keeps streams shorter than 4096 bytes in the mini stream. Asserting the
    // place proves that a case takes the route it was written for; otherwise growth of the built
    // stream could quietly leave one route untested.
    ASSERT_EQ(built.placements.at(QStringLiteral("WordDocument")).inMiniStream, c.minimumStreamSize < 4096);

    const AttributedDocument content = WordBinaryReader::read(built.bytes);
    EXPECT_EQ(blockTexts(*content.text), (QStringList{QStringLiteral("Café €5 — “x”"), QStringLiteral("Ωmega is bold")}));
    EXPECT_EQ(boldTexts(*content.text), (QStringList{QStringLiteral("€5"), QStringLiteral("bold")}));
    EXPECT_EQ(content.attributes.documentType, DocumentType::docFormat);
}

// Combines both sector sizes with both places of the stream. The padded sizes exceed one sector,
// 6000 bytes needing twelve of 512 and 9000 needing three of 4096, so the reader has to follow a
// chain.
INSTANTIATE_TEST_SUITE_P(SectorSizesAndStreamPlaces, WordBinaryLayouts,
    testing::Values(LayoutCase{9, 0}, LayoutCase{9, 6000}, LayoutCase{12, 0}, LayoutCase{12, 9000}));

// Character 0x13 opens a field, 0x14 separates its instruction from its result and 0x15 closes it.
TEST(WordBinaryReader, showsFieldsByTheirResultOnly)
{
    // PAGE has no separator, hence no result, and leaves nothing before "gone". The DATE field
    // stands inside the instruction of IF, so its own result " 1 " is hidden as well. REF stands
    // inside the result of IF, so "inner" is shown after "outer ". A reader with a single flag
    // instead of a nesting level would fail on one of these.
    const QString text = QStringLiteral(
        "Go to \x13 HYPERLINK \"http://x\" \x14site\x15 now; \x13 PAGE \x15gone; "
        "\x13 IF \x13 DATE \x14 1 \x15 \x14outer \x13 REF a \x14inner\x15\x15.\r");
    const AttributedDocument content = WordBinaryReader::read(WordBinaryBuilder().piece(text, Encoding::utf16).file());
    EXPECT_EQ(blockTexts(*content.text), QStringList{QStringLiteral("Go to site now; gone; outer inner.")});
}

TEST(WordBinaryReader, makesHyperlinkFieldsLinksOfTheirResult)
{
    // The first field names an address, which becomes the link as it stands. The second has the \l
    // switch, which names a place within the document, and is expected as "#part".
    const QString text = QStringLiteral("See \x13 HYPERLINK \"https://example.org/a\" \x14the site\x15 and "
                                        "\x13 HYPERLINK \\l \"part\" \x14there\x15.\r");
    const AttributedDocument content = WordBinaryReader::read(WordBinaryBuilder().piece(text, Encoding::utf16).file());
    EXPECT_EQ(blockTexts(*content.text), QStringList{QStringLiteral("See the site and there.")});
    const QTextCharFormat site = formatOf(*content.text, QStringLiteral("the site"));
    EXPECT_TRUE(site.isAnchor());
    EXPECT_EQ(site.anchorHref(), QStringLiteral("https://example.org/a"));
    EXPECT_EQ(formatOf(*content.text, QStringLiteral("there")).anchorHref(), QStringLiteral("#part"));
    // The text between the two fields must lose the link again, which shows that the closing
    // character ends the anchor format.
    EXPECT_FALSE(formatOf(*content.text, QStringLiteral(" and ")).isAnchor());
}

// Paragraph and character properties the text keeps: a page break before a paragraph, a paragraph read from
// right to left, and highlighted words.
TEST(WordBinaryReader, keepsPageBreakBeforeRightToLeftAndHighlight)
{
    const QString text = QStringLiteral("first\rsecond page\rright to left\rmarked words\r");
    // Finds the mark that ends the paragraph with this index, counted from 0. Starting at -1 makes
    // the first search begin at position 0. Here mark(1) is 17: "first" and its mark take
    // positions 0 to 5, and "second page" takes 6 to 16.
    const auto mark = [&](int paragraph) {
        qsizetype at = -1;
        for (int i = 0; i <= paragraph; ++i)
            at = text.indexOf(u'\r', at + 1);
        return static_cast<std::uint32_t>(at);
    };
    const auto start = [&](const char* piece) { return static_cast<std::uint32_t>(text.indexOf(QLatin1String(piece))); };
    // Paragraph modifiers are set on the one character of the paragraph's mark, since that mark
    // carries the properties of the text before it. The highlight is a character property and
    // therefore covers the six letters of "marked".
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(text, Encoding::codePage1252)
            .paragraphs(mark(1), mark(1) + 1, 0, sprm8(0x2407, 1))
            .paragraphs(mark(2), mark(2) + 1, 0, sprm8(0x2441, 1))
            .characters(start("marked"), start("marked") + 6, sprm8(0x2A0C, 7))
            .file());
    const QTextBlock first = content.text->begin();
    const QTextBlock second = first.next();
    const QTextBlock third = second.next();
    EXPECT_EQ(first.blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
    EXPECT_EQ(second.blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(third.blockFormat().layoutDirection(), Qt::RightToLeft);
    // The paragraph before the right-to-left one keeps the automatic direction, so a property set
    // on one mark must not reach its neighbours.
    EXPECT_EQ(second.blockFormat().layoutDirection(), Qt::LayoutDirectionAuto);
    EXPECT_EQ(formatOf(*content.text, QStringLiteral("marked")).background().color(), QColor(255, 255, 0));
    // Asks for the property itself and not for a colour, because a format without a background
    // would still return a default brush.
    EXPECT_FALSE(formatOf(*content.text, QStringLiteral(" words")).hasProperty(QTextFormat::BackgroundBrush));
}

// A row definition (sprmTDefTable) of cells with those left edges and that right edge, and merge flags.
QByteArray rowDefinition(const std::vector<std::int16_t>& edges, const std::vector<std::uint16_t>& flags)
{
    // The operand is a count byte, the edges as signed 16-bit twips, then 20 bytes per cell with
    // the merge flags in the first two. The count comes from the flags, so a caller has to give
    // one more edge than flags.
    QByteArray operand(1, static_cast<char>(flags.size()));
    for (const std::int16_t edge : edges)
        operand += le16(static_cast<std::uint16_t>(edge));
    for (const std::uint16_t cell : flags)
        operand += le16(cell) + QByteArray(18, '\0');
    // This modifier has a two-byte length that is one more than the operand's size. Two cells give
    // 1 + 6 + 40 = 47 bytes of operand and a stored length of 48.
    return le16(0xD608) + le16(static_cast<std::uint16_t>(operand.size() + 1)) + operand;
}

// A file of the text whose cell marks carry the modifiers, in order; every paragraph of it stands in the table.
QByteArray tableFile(const QString& text, const std::vector<QByteArray>& markModifiers)
{
    // Goes through the cell marks from left to right and gives each list of modifiers to the next
    // mark, so the lists must stand in text order, with an empty one for a plain cell mark. The
    // text needs at least as many marks as there are lists. A paragraph after the last mark gets
    // no modifier and so ends the table.
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252);
    qsizetype at = 0;
    for (const QByteArray& modifiers : markModifiers) {
        const auto position = static_cast<std::uint32_t>(text.indexOf(u'\x07', at));
        builder.paragraphs(position, position + 1, 0, sprm8(0x2416, 1) + modifiers);
        at = position + 1;
    }
    return builder.file();
}

TEST(WordBinaryReader, mergesTheCellsItsRowDefinitionsJoinAndKeepsTheirWidths)
{
    // Row 1: "Left", and "Tall" first of a vertical merge. Row 2: "Below", and the merge's continuation.
    // Row 3: "Wide" merged across both columns.
    const QString text = QStringLiteral("Left\x07" "Tall\x07\x07" "Below\x07\x07\x07" "Wide\x07\x07\x07" "after\r");
    // Neighbouring edges give the column widths: 1440 and 2880 twips, which are the 72 and 144
    // points expected at the end.
    const std::vector<std::int16_t> edges{0, 1440, 4320};
    const QByteArray end = sprm8(rowEnd, 1);
    // The flag 0x0060 opens a vertical merge that 0x0020 continues in the next row, and 0x0001
    // followed by 0x0002 joins two cells side by side. Joined cells still have a mark of their own
    // in the text, so there are nine marks and nine lists, three to a row.
    const AttributedDocument content = WordBinaryReader::read(tableFile(text,
        {{}, {}, end + rowDefinition(edges, {0, 0x0060}), {}, {}, end + rowDefinition(edges, {0, 0x0020}), {}, {},
            end + rowDefinition(edges, {0x0001, 0x0002})}));
    QTextTable* table = test::onlyTable(*content.text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 3);
    ASSERT_EQ(table->columns(), 2);
    // The merge is read from the upper cell: it spans both rows and keeps the text "Tall", while
    // the empty continuation below adds nothing.
    EXPECT_EQ(table->cellAt(0, 1).rowSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 1), QStringLiteral("Tall"));
    EXPECT_EQ(test::cellText(*table, 1, 0), QStringLiteral("Below"));
    EXPECT_EQ(table->cellAt(2, 0).columnSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 2, 0), QStringLiteral("Wide"));
    EXPECT_EQ(wordColumnWidths(table->format(), 2), (std::vector<double>{72, 144}));
}

// As LibreOffice writes merged cells: a cell whose edges take in two cells of the next row, and a cell that
// begins a vertical merge over the last cell of that row.
TEST(WordBinaryReader, placesCellsOnTheGridOfTheirEdges)
{
    // The rows have two and three cells, so cell numbers alone do not line up. Taking the edges of
    // both rows together gives -108, 492, 1892 and 2892, a grid of three columns. "Wide" runs from
    // -108 to 1892 and covers two of them, and "Tall" lies over the third.
    const QString text = QStringLiteral("Wide\x07" "Tall\x07\x07" "L\x07" "R\x07\x07\x07" "after\r");
    const QByteArray end = sprm8(rowEnd, 1);
    const AttributedDocument content = WordBinaryReader::read(tableFile(text,
        {{}, {}, end + rowDefinition({-108, 1892, 2892}, {0, 0x0060}), {}, {}, {},
            end + rowDefinition({-108, 492, 1892, 2892}, {0, 0, 0x0020})}));
    QTextTable* table = test::onlyTable(*content.text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 2);
    ASSERT_EQ(table->columns(), 3);
    EXPECT_EQ(table->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("Wide"));
    EXPECT_EQ(table->cellAt(0, 2).rowSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 2), QStringLiteral("Tall"));
    EXPECT_EQ(test::cellText(*table, 1, 0), QStringLiteral("L"));
    EXPECT_EQ(test::cellText(*table, 1, 1), QStringLiteral("R"));
    // Widths are differences of edges, so the negative start does not matter: 600, 1400 and 1000
    // twips are 30, 70 and 50 points.
    EXPECT_EQ(wordColumnWidths(table->format(), 3), (std::vector<double>{30, 70, 50}));
}

TEST(WordBinaryReader, turnsParagraphLinePageAndCellMarksIntoBlocksAndBreaks)
{
    // Two cells and the row's end mark, a line break, a page break before "Next", and a picture character.
    const QString text = QStringLiteral("Cell A\x07" "Cell B\x07\x07" "one\x0Btwo\r\x0CNext\x01\r");
    // Of the two marks in a row the first ends "Cell B" and the second ends the row, hence the
    // added 1. That gives position 14, and only this mark is given the row end modifier.
    const qsizetype rowMark = text.indexOf(QStringLiteral("\x07\x07")) + 1;
    const qsizetype picture = text.indexOf(QChar(0x01));
    // The cell marks here have no in-table modifier, so the table has to come from the marks and
    // the row end alone. The picture character is flagged as special but names no picture, and is
    // expected to vanish from "Next".
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(text, Encoding::codePage1252)
            .paragraphs(static_cast<std::uint32_t>(rowMark), static_cast<std::uint32_t>(rowMark + 1), 0,
                sprm8(rowEnd, 1))
            .characters(static_cast<std::uint32_t>(picture), static_cast<std::uint32_t>(picture + 1),
                sprm8(special, 1))
            .file());
    // The cells make a table; a document that begins with one keeps an empty paragraph before it.
    EXPECT_EQ(blockTexts(*content.text),
        (QStringList{QString(), QStringLiteral("Cell A"), QStringLiteral("Cell B"), QStringLiteral("one\u2028two"),
            QStringLiteral("Next")}));
    QTextTable* table = test::onlyTable(*content.text);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 1);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 1), QStringLiteral("Cell B"));
    const QTextBlock next = content.text->lastBlock();
    EXPECT_EQ(next.blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    // The page break belongs to the paragraph after the break character and must not stick to the
    // one before it.
    EXPECT_EQ(next.previous().blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
}

TEST(WordBinaryReader, keepsTablesAsTablesWithEmptyCellsRaggedRowsAndInnerTablesAsParagraphs)
{
    // Row 1: "A" in two paragraphs, an empty cell. Row 2: three cells, the middle one holding a table of its
    // own (depth 2) of two cells in one row. Then a paragraph after the table.
    const QString text = QStringLiteral(
        "A1\rA2\x07\x07\x07"
        "B\x07" "in 1\rin 2\r\r\x07" "C\x07\x07"
        "after\r");
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252);
    const auto mark = [&](qsizetype from, QChar which) { return static_cast<std::uint32_t>(text.indexOf(which, from)); };
    const QByteArray inTable = sprm8(0x2416, 1);
    // A nested paragraph carries the in-table modifier as well as its depth; the depth is a
    // four-byte number.
    const QByteArray depthTwo = inTable + sprm(0x6649, le32(2));
    // Each cell and row mark with its modifiers, in text order.
    qsizetype at = 0;
    // Searches from just after the last mark it used, so the calls below must follow the order of
    // the text and none may be left out. A skipped mark would shift the modifiers of those after
    // it.
    const auto next = [&](QChar which, const QByteArray& modifiers) {
        const std::uint32_t position = mark(at, which);
        builder.paragraphs(position, position + 1, 0, modifiers);
        at = position + 1;
    };
    next(u'\r', inTable);                                      // A1
    next(u'\x07', inTable);                                    // A2, the cell's end
    next(u'\x07', inTable);                                    // the empty cell
    // The border modifier has a length byte, 0x18 for 24, and then 24 bytes of four per border.
    // Zeros draw nothing, so this row asks for no lines.
    next(u'\x07', inTable + sprm8(rowEnd, 1) + sprm(0xD605, QByteArray(1, '\x18') + QByteArray(24, '\0')));
    next(u'\x07', inTable);                                    // B
    // Inside an inner table, cells and rows end in paragraph marks instead of 0x07. The modifier
    // 0x244B makes such a mark the end of an inner cell, and 0x244C the end of an inner row.
    next(u'\r', depthTwo + sprm8(0x244B, 1));                  // in 1
    next(u'\r', depthTwo + sprm8(0x244B, 1));                  // in 2
    next(u'\r', depthTwo + sprm8(0x244C, 1));                  // the inner row's end
    next(u'\x07', inTable);                                    // the outer cell's end
    next(u'\x07', inTable);                                    // C
    // The last row draws lines: a single border on its top.
    next(u'\x07', inTable + sprm8(rowEnd, 1)
            + sprm(0xD605, QByteArray(1, '\x18') + QByteArray("\x04\x01\x00\x00", 4) + QByteArray(20, '\0')));
    const AttributedDocument content = WordBinaryReader::read(builder.file());

    QTextTable* table = test::onlyTable(*content.text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 2);
    ASSERT_EQ(table->columns(), 3);
    // A paragraph mark within a cell separates paragraphs, given as U+2029 in the cell's text, and
    // does not start a new cell.
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("A1\u2029A2"));
    EXPECT_EQ(test::cellText(*table, 0, 1), QString());
    // The first row has two cells in a grid of three columns, so the missing third one reads as
    // empty.
    EXPECT_EQ(test::cellText(*table, 0, 2), QString());
    EXPECT_EQ(test::cellText(*table, 1, 0), QStringLiteral("B"));
    // The outer cell's own mark after the inner table is a paragraph of its own, as Word shows it.
    EXPECT_EQ(test::cellText(*table, 1, 1), QStringLiteral("in 1\u2029in 2\u2029"));
    EXPECT_EQ(test::cellText(*table, 1, 2), QStringLiteral("C"));
    // One row with one line is enough for the whole table to have a border, even though the first
    // row has none.
    EXPECT_EQ(table->format().border(), 1);
    EXPECT_EQ(content.text->lastBlock().text(), QStringLiteral("after"));
}

TEST(WordBinaryReader, startsANewTableRatherThanGrowingAGridFarLargerThanItsCells)
{
    // A row of 64 cells over 2,000 rows of one cell: one grid would hold 128,064 cells for 2,064.
    QString text;
    std::vector<std::uint32_t> rowEnds;
    for (int column = 0; column < 64; ++column)
        text += QStringLiteral("c\x07");
    // The text's size before the mark is appended is the position that mark will take, so it has
    // to be recorded first. The same order is kept in the loop below.
    rowEnds.push_back(static_cast<std::uint32_t>(text.size()));
    text += QStringLiteral("\x07");
    for (int row = 0; row < 2000; ++row) {
        text += QStringLiteral("r\x07");
        rowEnds.push_back(static_cast<std::uint32_t>(text.size()));
        text += QStringLiteral("\x07");
    }
    WordBinaryBuilder builder;
    // Puts the whole text into the table at once, as no paragraph stands outside it.
    builder.piece(text, Encoding::codePage1252).paragraphs(0, static_cast<std::uint32_t>(text.size()), 0, sprm8(0x2416, 1));
    // The row end ranges lie within the wide range above, so they repeat the in-table modifier to
    // be complete in themselves.
    for (const std::uint32_t end : rowEnds)
        builder.paragraphs(end, end + 1, 0, sprm8(0x2416, 1) + sprm8(rowEnd, 1));
    const AttributedDocument content = WordBinaryReader::read(builder.file());

    qsizetype gridCells = 0;
    int rows = 0;
    // A break in the grid shows as a further table frame. Their cells and rows are added up, since
    // it is the sum that must stay small and the rows that must not get lost.
    for (QTextFrame* frame : content.text->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        ASSERT_NE(table, nullptr);
        gridCells += qsizetype{table->rows()} * table->columns();
        rows += table->rows();
    }
    EXPECT_GT(content.text->rootFrame()->childFrames().size(), 1);
    EXPECT_EQ(rows, 2001);
    // Allows eight grid cells for each written one, which is 16,512, and 2,048 more for each
    // table. A single table would have to stay within 18,560, far below the 128,064 of one common
    // grid.
    EXPECT_LT(gridCells, 8 * 2064 + 2 * 1024 * content.text->rootFrame()->childFrames().size());
    // Dividing the table must not drop content, so the letters of both kinds of rows are counted.
    EXPECT_EQ(content.text->toPlainText().count(u'r'), 2000);
    EXPECT_EQ(content.text->toPlainText().count(u'c'), 64);
}

TEST(WordBinaryReader, sharesTheGridBudgetBetweenAllTablesOfADocument)
{
    // Forty tables, each a row of 64 cells over 15 rows of one cell, with a paragraph between them: each
    // table alone would stay within an allowance of its own.
    QString text;
    std::vector<std::pair<std::uint32_t, bool>> marks; // every mark after the first cell's, and whether it ends a row
    // A table alone is 64 columns by 16 rows, 1,024 grid cells for 79 written ones. Forty of them
    // without a common limit would make 40,960.
    for (int table = 0; table < 40; ++table) {
        for (int column = 0; column < 64; ++column)
            text += QStringLiteral("c\x07");
        marks.emplace_back(static_cast<std::uint32_t>(text.size()), true);
        text += QStringLiteral("\x07");
        for (int row = 0; row < 15; ++row) {
            text += QStringLiteral("r\x07");
            marks.emplace_back(static_cast<std::uint32_t>(text.size()), true);
            text += QStringLiteral("\x07");
        }
        text += QStringLiteral("between\r");
        // The text already includes the paragraph mark at this point, so its position is one less
        // than the size.
        marks.emplace_back(static_cast<std::uint32_t>(text.size() - 1), false);
    }
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252);
    // The first position not yet given a range. The cells of a row run from here to its end mark,
    // so these ranges do not overlap.
    std::uint32_t from = 0;
    for (const auto& [at, endsRow] : marks) {
        if (endsRow) {
            builder.paragraphs(from, at, 0, sprm8(0x2416, 1)).paragraphs(at, at + 1, 0, sprm8(0x2416, 1) + sprm8(rowEnd, 1));
            from = at + 1;
        } else {
            // A paragraph between tables gets no range, which leaves it outside and ends the table
            // before it; the next range starts after its mark.
            from = at + 1;
        }
    }
    const AttributedDocument content = WordBinaryReader::read(builder.file());
    qsizetype gridCells = 0;
    for (QTextFrame* frame : content.text->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            gridCells += qsizetype{table->rows()} * table->columns();
    // Written cells are 40 times 79, or 3,160, so the limit below is 25,280 + 1,088 = 26,368. That
    // is under the 40,960 of undivided tables, so a budget counted anew for each table would fail
    // here.
    const qsizetype written = 40 * (64 + 15);
    EXPECT_LE(gridCells, 8 * written + 1024 + 64);
    // The count works because "between" has no r in it; other words there could upset it.
    EXPECT_EQ(content.text->toPlainText().count(u'r'), 40 * 15);
    EXPECT_EQ(content.text->toPlainText().count(QStringLiteral("between")), 40);
}

TEST(WordBinaryReader, drawsNoTableLinesWhenNoRowHasThem)
{
    // The border bytes are all 0xFF here and have to mean no line just as zeros do. Taken as a
    // line style, they would give the table a border.
    const QString text = QStringLiteral("x\x07\x07");
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(text, Encoding::codePage1252)
            .paragraphs(1, 2, 0, sprm8(0x2416, 1))
            .paragraphs(2, 3, 0, sprm8(0x2416, 1) + sprm8(rowEnd, 1)
                    + sprm(0xD605, QByteArray(1, '\x18') + QByteArray(24, '\xFF')))
            .file());
    QTextTable* table = test::onlyTable(*content.text);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("x"));
    EXPECT_EQ(table->format().border(), 0);
}

// One list level as stored: start, number format, what follows the number (0 tab, 1 space, 2 nothing) and
// the number text, whose characters below 9 stand for the numbers of those levels.
// A list level; the paragraph modifiers it gives its paragraphs (their indents) follow its fixed part.
QByteArray listLevel(std::int32_t start, std::uint8_t format, std::uint8_t follow, const QString& text,
    const QByteArray& paragraph = QByteArray())
{
    // The fixed part is 28 bytes: the start in the first four, then the format, with what follows
    // the number at byte 15 and the size of the paragraph modifiers at byte 25. That size is one
    // byte, so the modifiers must stay below 256 bytes.
    QByteArray level = le32(static_cast<std::uint32_t>(start)) + QByteArray(1, static_cast<char>(format)) + QByteArray(1, '\0')
        + QByteArray(9, '\0') + QByteArray(1, static_cast<char>(follow)) + le32(0) + le32(0) + QByteArray(1, '\0')
        + QByteArray(1, static_cast<char>(paragraph.size())) + QByteArray(2, '\0') + paragraph;
    // The length counts UTF-16 units and not bytes, and stands after the paragraph modifiers.
    level += le16(static_cast<std::uint16_t>(text.size()));
    // The size is passed explicitly because a number text often begins with character 0, which
    // stands for the first level. A copy up to a terminator would end there and leave the level
    // empty.
    level.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return level;
}

struct ListEntry {
    // An override refers to the list by this number, not by its place in the table.
    std::int32_t id;
    std::vector<QByteArray> levels; // one for a simple list, nine otherwise
};

// The list headers with every list's levels after them.
QByteArray listTable(const std::vector<ListEntry>& lists)
{
    // A count and then 28 bytes per list come first, and the levels of all lists follow together.
    // The levels differ in size, so those of the second list are found only by walking over those
    // of the first. The flag byte tells one level from nine.
    QByteArray headers = le16(static_cast<std::uint16_t>(lists.size()));
    QByteArray levels;
    for (const ListEntry& list : lists) {
        headers += le32(static_cast<std::uint32_t>(list.id)) + le32(0) + QByteArray(18, '\0')
            + QByteArray(1, list.levels.size() == 1 ? '\x01' : '\0') + QByteArray(1, '\0');
        for (const QByteArray& level : list.levels)
            levels += level;
    }
    return headers + levels;
}

// The overrides, each naming a list and perhaps starting levels anew (level, start).
QByteArray overrideTable(const std::vector<std::pair<std::int32_t, std::vector<std::pair<int, int>>>>& overrides)
{
    // The 16-byte entries stand together after the count, and their level data follows in the same
    // order: four bytes per override, then eight for each new start.
    QByteArray table = le32(static_cast<std::uint32_t>(overrides.size()));
    QByteArray data;
    for (const auto& [list, starts] : overrides) {
        table += le32(static_cast<std::uint32_t>(list)) + le32(0) + le32(0) + QByteArray(1, static_cast<char>(starts.size()))
            + QByteArray(3, '\0');
        data += le32(0);
        // The level sits in the low four bits, which is enough for 0 to 8, and 0x10 says that the
        // start given before it is to be used.
        for (const auto& [level, start] : starts)
            data += le32(static_cast<std::uint32_t>(start)) + le32(static_cast<std::uint32_t>(level | 0x10));
    }
    return table + data;
}

// The operand is the number of an override counted from 1, so 1 is the first entry of the override
// table and 0 means no list.
constexpr std::uint16_t listOverride = 0x460B;
constexpr std::uint16_t listLevelModifier = 0x260A;

TEST(WordBinaryReader, givesListParagraphsTheNumbersAndBulletsOfTheirListLevels)
{
    // In the number text, character 0 becomes the number of level 0 and character 1 that of level
    // 1, so the second text gives "1.a)". Its format 4 counts in letters, and its 1 puts a space
    // after the number where level 0 has a tab.
    std::vector<QByteArray> numbered{listLevel(1, 0, 0, QStringLiteral("\x00.")),
        listLevel(1, 4, 1, QStringLiteral("\x00.\x01)"))};
    // Fills the list up to nine levels, since one level would mark it as simple and two are not a
    // form the table has. No paragraph uses these.
    for (int level = 2; level < 9; ++level)
        numbered.push_back(listLevel(1, 0, 0, QString(QChar(level))));
    // The bullet is a private-use character of a symbol font and is expected as U+2022. The last
    // list starts at 3 in Roman numerals with nothing after the number, hence "(III)roman".
    const std::vector<ListEntry> lists{{100, numbered}, {200, {listLevel(1, 23, 0, QString(QChar(0xF0B7)))}},
        {300, {listLevel(3, 1, 2, QStringLiteral("(\x00)"))}}};
    const QStringList paragraphs{QStringLiteral("one"), QStringLiteral("sub"), QStringLiteral("sub2"),
        QStringLiteral("two"), QStringLiteral("dot"), QStringLiteral("five"), QStringLiteral("roman"),
        QStringLiteral("plain")};
    // (override, level) for each paragraph; override 0 is none.
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> places{{1, 0}, {1, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 0}};
    const QString text = paragraphs.join(QLatin1Char('\r')) + QLatin1Char('\r');
    WordBinaryBuilder builder;
    // The overrides are numbered by their order here: 1 is the list of nine levels, 2 the bullet,
    // 3 the first list again but with level 0 starting at 5, and 4 the Roman one.
    builder.piece(text, Encoding::codePage1252)
        .tablePart(73, listTable(lists))
        .tablePart(74, overrideTable({{100, {}}, {200, {}}, {100, {{0, 5}}}, {300, {}}}))
        .characters(0, 3, sprm8(bold, 1));
    qsizetype mark = -1;
    for (const auto& [override, level] : places) {
        mark = text.indexOf(QLatin1Char('\r'), mark + 1);
        builder.paragraphs(static_cast<std::uint32_t>(mark), static_cast<std::uint32_t>(mark + 1), 0,
            sprm16(listOverride, override) + sprm8(listLevelModifier, level));
    }
    const AttributedDocument content = WordBinaryReader::read(builder.file());
    // "two" gets 2 although two paragraphs of the level below stand between it and "one", so level
    // 0 goes on counting across them. "five" belongs to the same list but takes its start from the
    // third override.
    EXPECT_EQ(blockTexts(*content.text),
        (QStringList{QStringLiteral("1.\tone"), QStringLiteral("1.a) sub"), QStringLiteral("1.b) sub2"),
            QStringLiteral("2.\ttwo"), QStringLiteral("\u2022\tdot"), QStringLiteral("5.\tfive"),
            QStringLiteral("(III)roman"), QStringLiteral("plain")}));
    // The number takes the format of the paragraph's first character.
    EXPECT_EQ(boldTexts(*content.text), QStringList{QStringLiteral("1.\tone")});
}

// A list style's paragraphs take the indents of their list level; a paragraph's own indent wins over them.
TEST(WordBinaryReader, givesListParagraphsTheIndentsOfTheirLevel)
{
    // The level itself carries the indents, 720 and -360 twips, and its paragraphs name just the
    // list.
    const std::vector<ListEntry> lists{{500,
        {listLevel(1, 23, 0, QString(QChar(0x2022)), sprm16(leftIndent, 720) + sprm16(firstLineIndent, 0xFE98))}}};
    const QString text = QStringLiteral("item\rown indent\rplain\r");
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252)
        .tablePart(73, listTable(lists))
        .tablePart(74, overrideTable({{500, {}}}));
    const QByteArray inList = sprm16(listOverride, 1) + sprm8(listLevelModifier, 0);
    qsizetype mark = text.indexOf(u'\r');
    builder.paragraphs(static_cast<std::uint32_t>(mark), static_cast<std::uint32_t>(mark + 1), 0, inList);
    mark = text.indexOf(u'\r', mark + 1);
    // Sets the left indent alone. The paragraph is expected at 72 points with the level's first
    // line indent of -18 kept, so indents are overridden one by one and not as a set.
    builder.paragraphs(static_cast<std::uint32_t>(mark), static_cast<std::uint32_t>(mark + 1), 0,
        inList + sprm16(leftIndent, 1440));
    const AttributedDocument content = WordBinaryReader::read(builder.file());
    const QTextBlock item = content.text->begin();
    EXPECT_EQ(item.text(), QStringLiteral("\u2022\titem"));
    EXPECT_DOUBLE_EQ(item.blockFormat().leftMargin(), 36);
    EXPECT_DOUBLE_EQ(item.blockFormat().textIndent(), -18);
    EXPECT_DOUBLE_EQ(item.next().blockFormat().leftMargin(), 72);
    EXPECT_DOUBLE_EQ(item.next().blockFormat().textIndent(), -18);
    // A paragraph without a list must not inherit the indents of the list before it.
    EXPECT_DOUBLE_EQ(item.next().next().blockFormat().leftMargin(), 0);
}

TEST(WordBinaryReader, readsTheTextWithoutNumbersWhenTheListTablesAreDamaged)
{
    const QString text = QStringLiteral("item\r");
    QByteArray lists = listTable({{100, {listLevel(1, 0, 0, QStringLiteral("\x00."))}}});
    // The position is the count's 2 bytes, the list header's 28 and the level's fixed 28, as the
    // level has no paragraph modifiers. The two bytes there are the length of the number text, now
    // 32,767 characters.
    lists.replace(2 + 28 + 28, 2, le16(0x7FFF)); // a number text running past the table stream
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(text, Encoding::codePage1252)
            .tablePart(73, lists)
            .tablePart(74, overrideTable({{100, {}}}))
            .paragraphs(4, 5, 0, sprm16(listOverride, 1))
            .file());
    // Damage in the list tables costs the number but not the document, unlike damage to pieces or
    // pictures, which refuses the file.
    EXPECT_EQ(blockTexts(*content.text), QStringList{QStringLiteral("item")});
}

// A picture of the Data stream as Word stores an inline one: its header with the goal size in twips and the
// scaling in tenths of a percent, an optional name, the shape's container and a picture store entry holding
// the picture record of that type and instance.
QByteArray pictureInData(std::int16_t goalWidth, std::int16_t goalHeight, std::uint16_t scaleX, std::uint16_t scaleY,
    std::uint16_t blipType, std::uint16_t instance, const QByteArray& file, bool named = false)
{
    // An odd instance has two 16-byte identifiers before the picture instead of one. The JPEG case
    // uses 0x46B and so tests the longer form, while 0x6E0 has a single one.
    const int identifiers = (instance & 1) != 0 ? 2 : 1;
    // The instance is shifted past the low four bits of the record's first field, and the length
    // covers the identifiers, one more byte and the picture file.
    const QByteArray blip = le16(static_cast<std::uint16_t>(instance << 4)) + le16(blipType)
        + le32(static_cast<std::uint32_t>(16 * identifiers + 1 + file.size())) + QByteArray(16 * identifiers, '\x11')
        + QByteArray(1, '\xFF') + file;
    // The store entry has 36 fixed bytes and then a name whose length is at byte 33. Giving it one
    // makes the reader step over it; assuming the picture to start at byte 36 would land on "abc".
    QByteArray entry(36, '\0');
    entry[33] = 3; // the name's length
    entry += QByteArray("abc") + blip;
    QByteArray records = le16(0x000F) + le16(0xF004) + le32(8) + QByteArray(8, '\0');
    records += le16(0x0002) + le16(0xF007) + le32(static_cast<std::uint32_t>(entry.size())) + entry;
    // The first number, 0x44 or 68, is the header's size: the 64 bytes built here and the 4 of the
    // length put before them at the end. A changed field width would have to be balanced in the
    // zeros.
    QByteArray header = le16(0x44) + le16(named ? 0x66 : 0x64) + QByteArray(6, '\0') + QByteArray(14, '\0')
        + le16(static_cast<std::uint16_t>(goalWidth)) + le16(static_cast<std::uint16_t>(goalHeight)) + le16(scaleX)
        + le16(scaleY) + QByteArray(30, '\0') + le16(0);
    // The name follows the 68 bytes and is not counted in them, so the value 0x66 in the header is
    // what tells the reader that a length byte and a name stand before the shape records.
    if (named)
        header += QByteArray(1, '\x04') + QByteArray("name");
    const QByteArray body = header + records;
    // The length includes its own four bytes.
    return le32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

// The operand is the byte offset of the picture's record in the Data stream.
constexpr std::uint16_t pictureLocation = 0x6A03;
constexpr std::uint16_t embeddedObject = 0x080A;

TEST(WordBinaryReader, keepsInlinePngAndJpegPicturesAsAttachmentsWithTheirBytesAndShownSize)
{
    const QByteArray png = test::buildPicture(20, 10, "PNG");
    const QByteArray jpeg = test::buildPicture(16, 16, "JPEG");
    struct Placed {
        QByteArray record;
        QByteArray extraModifiers;
    };
    // A goal of 900 by 600 twips is 45 by 30 points. With a horizontal scale of 500 thousandths
    // the first picture is 22.5 by 30. The last one claims 100,000 pixels each way and must be
    // left out without failing the document.
    const std::vector<Placed> pictures{
        {pictureInData(900, 600, 500, 1000, 0xF01E, 0x6E0, png), {}},               // scaled to half its width
        {pictureInData(0, 0, 1000, 1000, 0xF01D, 0x46B, jpeg, true), {}},           // no goal: its own size
        {pictureInData(900, 600, 1000, 1000, 0xF01A, 0x3D4, QByteArray(40, 'e')), {}}, // a metafile: left out
        {pictureInData(900, 600, 1000, 1000, 0xF01E, 0x6E0, png), sprm8(embeddedObject, 1)}, // an object's preview
        {pictureInData(900, 600, 1000, 1000, 0xF01E, 0x6E0, test::buildPictureClaimingSize(100000, 100000)), {}},
    };
    // The literals are split after each escape because a hexadecimal escape takes in the hex
    // digits that follow: "\x01b" would be a single character.
    const QString text = QStringLiteral("a\x01" "b\x01" "c\x01" "d\x01" "e\x01" "f\r");
    // The padding keeps the first picture away from offset 0, so the reader has to use the stored
    // location.
    QByteArray data(64, '\0');
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252).paragraphs(11, 12, 0, sprm8(justification, 1));
    qsizetype at = -1;
    for (const Placed& picture : pictures) {
        at = text.indexOf(QChar(0x01), at + 1);
        builder.characters(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 1),
            sprm8(special, 1) + sprm(pictureLocation, le32(static_cast<std::uint32_t>(data.size()))) + picture.extraModifiers);
        // Appended after the modifier was written, because the size of the data before this line
        // is the offset the picture gets.
        data += picture.record;
    }
    builder.data(data);
    const AttributedDocument content = WordBinaryReader::read(builder.file());

    std::vector<std::pair<int, TextAttachment>> found;
    for (QTextBlock block = content.text->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const auto attachment = TextAttachment::fromFormat(it.fragment().charFormat()))
                found.emplace_back(it.fragment().position(), *attachment);
    ASSERT_EQ(found.size(), 2u);
    // The positions are those of the original text, 1 and 3, as nothing was left out before them
    // and an attachment takes one character.
    EXPECT_EQ(found[0].first, 1);
    EXPECT_EQ(found[0].second.fileBytes, png);
    EXPECT_EQ(found[0].second.bounds, QSizeF(22.5, 30));
    EXPECT_EQ(found[1].first, 3);
    EXPECT_EQ(found[1].second.fileBytes, jpeg);
    // Its own size, at the resolution the file states.
    EXPECT_EQ(found[1].second.bounds, DOCXPackage::naturalSize(QImage::fromData(jpeg)));
    // Sixteen pixels at 96 to the inch are 12 points; the tolerance allows for a resolution stored
    // in rounded units.
    EXPECT_NEAR(found[1].second.bounds.width(), 12, 0.1);
    // The three omitted pictures leave no placeholder, so "c", "d", "e" and "f" stand together.
    EXPECT_EQ(content.text->toPlainText(), QStringLiteral("a\uFFFCb\uFFFCcdef"));
    // The picture's paragraph keeps its own format.
    EXPECT_EQ(content.text->begin().blockFormat().alignment(), Qt::AlignHCenter);
}

TEST(WordBinaryReader, refusesAPictureOutsideTheDataStream)
{
    // The stream is 48 + 50 = 98 bytes long and the picture is said to start at 40. A header of 68
    // bytes would end at 108, so it cannot fit.
    const QString text = QStringLiteral("a\x01\r");
    try {
        (void)WordBinaryReader::read(WordBinaryBuilder()
                .piece(text, Encoding::codePage1252)
                .characters(1, 2, sprm8(special, 1) + sprm(pictureLocation, le32(40)))
                .data(QByteArray(48, '\0') + pictureInData(900, 600, 1000, 1000, 0xF01E, 0x6E0, test::buildPicture(2, 2)).left(50))
                .file());
        // Reached only if the read returned, which is a failure, since a picture that cannot be
        // located refuses the whole document.
        ADD_FAILURE() << "read";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), unreadable);
    }
}

TEST(WordBinaryReader, leavesOutTextDeletedUnderTrackedChanges)
{
    // Positions 5 to 10 are "gone" with the space after it, which is why a single space is left
    // between the other words.
    const QString text = QStringLiteral("keep gone kept\r");
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder().piece(text, Encoding::codePage1252).characters(5, 10, sprm8(deleted, 1)).file());
    EXPECT_EQ(blockTexts(*content.text), QStringList{QStringLiteral("keep kept")});
}

TEST(WordBinaryReader, appliesCharacterPropertiesWithFontsFromTheFontTable)
{
    const QString text = QStringLiteral("plain it ul st big face red rgb\r");
    // Takes the first occurrence, so a word of the text must not also appear inside an earlier
    // one. The range ends one past its last letter.
    const auto at = [&](const char* word) {
        const qsizetype start = text.indexOf(QLatin1String(word));
        return std::pair<std::uint32_t, std::uint32_t>(
            static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + qstrlen(word)));
    };
    WordBinaryBuilder builder;
    // Fonts are numbered from 0 in this order: text without a font modifier is expected in font 0,
    // and the word "face" asks for font 1.
    builder.piece(text, Encoding::utf16).fonts({QStringLiteral("Times New Roman"), QStringLiteral("Courier New")});
    const auto format = [&](const char* word, const QByteArray& modifiers) {
        builder.characters(at(word).first, at(word).second, modifiers);
    };
    format("it", sprm8(italic, 1));
    format("ul", sprm8(underline, 1));
    format("st", sprm8(strike, 1));
    format("big", sprm16(halfPoints, 28));
    format("face", sprm16(font, 1));
    format("red", sprm8(colourIndex, 6));
    // The bytes stand in the order red, green, blue, followed by a zero; read as one little-endian
    // number they would come out reversed.
    format("rgb", sprm(colour, QByteArray("\x12\x34\x56\x00", 4)));
    const AttributedDocument content = WordBinaryReader::read(builder.file());
    const QTextDocument& document = *content.text;

    const QTextCharFormat plain = formatOf(document, QStringLiteral("plain "));
    EXPECT_FALSE(plain.fontItalic() || plain.fontUnderline() || plain.fontStrikeOut());
    EXPECT_EQ(plain.fontWeight(), QFont::Normal);
    // No size is set anywhere in this file, so 10 points is the reader's default.
    EXPECT_DOUBLE_EQ(plain.fontPointSize(), 10.0);
    EXPECT_EQ(plain.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
    // Text without a colour modifier must have no colour property at all, not black.
    EXPECT_FALSE(plain.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(formatOf(document, QStringLiteral("it")).fontItalic());
    EXPECT_TRUE(formatOf(document, QStringLiteral("ul")).fontUnderline());
    EXPECT_TRUE(formatOf(document, QStringLiteral("st")).fontStrikeOut());
    EXPECT_DOUBLE_EQ(formatOf(document, QStringLiteral("big")).fontPointSize(), 14.0);
    EXPECT_EQ(formatOf(document, QStringLiteral("face")).fontFamilies().toStringList(),
        QStringList{QStringLiteral("Courier New")});
    EXPECT_EQ(formatOf(document, QStringLiteral("red")).foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_EQ(formatOf(document, QStringLiteral("rgb")).foreground().color(), QColor(0x12, 0x34, 0x56));
}

TEST(WordBinaryReader, appliesParagraphAlignmentAndIndentsInPoints)
{
    const QString text = QStringLiteral("left\rcentre\rright\rjustified\rindented\r");
    WordBinaryBuilder builder;
    builder.piece(text, Encoding::codePage1252);
    const auto markOf = [&](int paragraph) {
        qsizetype mark = -1;
        for (int i = 0; i <= paragraph; ++i)
            mark = text.indexOf(QLatin1Char('\r'), mark + 1);
        return static_cast<std::uint32_t>(mark);
    };
    // The first paragraph gets no modifiers and serves to show the defaults, left alignment and no
    // margin.
    builder.paragraphs(markOf(1), markOf(1) + 1, 0, sprm8(justification, 1))
        .paragraphs(markOf(2), markOf(2) + 1, 0, sprm8(justification, 2))
        .paragraphs(markOf(3), markOf(3) + 1, 0, sprm8(justification, 3))
        .paragraphs(markOf(4), markOf(4) + 1, 0,
            sprm16(leftIndent, 720) + sprm16(rightIndent, 360) + sprm16(firstLineIndent, 0xFE98));
    const AttributedDocument content = WordBinaryReader::read(builder.file());
    std::vector<QTextBlockFormat> formats;
    for (QTextBlock block = content.text->begin(); block != content.text->end(); block = block.next())
        formats.push_back(block.blockFormat());
    ASSERT_EQ(formats.size(), 5u);
    EXPECT_EQ(formats[0].alignment(), Qt::AlignLeft);
    EXPECT_EQ(formats[1].alignment(), Qt::AlignHCenter);
    EXPECT_EQ(formats[2].alignment(), Qt::AlignRight);
    EXPECT_EQ(formats[3].alignment(), Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(formats[4].leftMargin(), 36.0);
    EXPECT_DOUBLE_EQ(formats[4].rightMargin(), 18.0);
    EXPECT_DOUBLE_EQ(formats[4].textIndent(), -18.0);
    EXPECT_DOUBLE_EQ(formats[0].leftMargin(), 0.0);
}

TEST(WordBinaryReader, resolvesParagraphStylesThroughTheirBases)
{
    // Style 0 sets the size and centres; style 1, based on it, adds bold; a run toggles bold against it.
    const QString text = QStringLiteral("Normal\rHeading with plain word\r");
    const std::uint32_t headingMark = static_cast<std::uint32_t>(text.size() - 1);
    const std::uint32_t plainWord = static_cast<std::uint32_t>(text.indexOf(QLatin1String("plain")));
    // Style 0 has 0x0FFF for its base, which means none, while style 1 names style 0. The operand
    // 0x81 asks for the opposite of the style's value, so "plain" is not bold because its heading
    // is. The 1 after the fonts picks the default font, Georgia.
    const AttributedDocument content = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(text, Encoding::utf16)
            .fonts({QStringLiteral("Arial"), QStringLiteral("Georgia")}, 1)
            .style(0, 0x0FFF, sprm8(justification, 1), sprm16(halfPoints, 24))
            .style(1, 0, {}, sprm8(bold, 1))
            .paragraphs(headingMark, headingMark + 1, 1)
            .characters(plainWord, plainWord + 5, sprm8(bold, 0x81))
            .file());
    const QTextDocument& document = *content.text;
    EXPECT_EQ(boldTexts(document), (QStringList{QStringLiteral("Heading with "), QStringLiteral(" word")}));
    const QTextCharFormat normal = formatOf(document, QStringLiteral("Normal"));
    EXPECT_EQ(normal.fontWeight(), QFont::Normal);
    EXPECT_DOUBLE_EQ(normal.fontPointSize(), 12.0);
    EXPECT_EQ(normal.fontFamilies().toStringList(), QStringList{QStringLiteral("Georgia")});
    // Size and alignment of the heading come from style 0, as style 1 sets neither: 24 half points
    // are 12 points.
    EXPECT_DOUBLE_EQ(formatOf(document, QStringLiteral("plain")).fontPointSize(), 12.0);
    EXPECT_EQ(document.lastBlock().blockFormat().alignment(), Qt::AlignHCenter);
}

TEST(WordBinaryReader, givesTheFirstSectionsPageSizeAndMarginsInPoints)
{
    // The top margin is stored as -850, where the sign marks an exact margin and not a direction.
    // It is expected as 42.5 points, so the reader has to take the absolute value.
    const AttributedDocument a4 = WordBinaryReader::read(
        WordBinaryBuilder()
            .piece(QStringLiteral("x\r"), Encoding::codePage1252)
            .section(sprm16(pageWidth, 11906) + sprm16(pageHeight, 16838) + sprm16(sectionLeft, 1134)
                + sprm16(sectionRight, 567) + sprm16(sectionTop, static_cast<std::uint16_t>(-850))
                + sprm16(sectionBottom, 1000))
            .file());
    EXPECT_EQ(a4.attributes.paperSize.toSizeF(), QSizeF(595.3, 841.9));
    EXPECT_DOUBLE_EQ(a4.attributes.leftMargin.toDouble(), 56.7);
    EXPECT_DOUBLE_EQ(a4.attributes.rightMargin.toDouble(), 28.35);
    EXPECT_DOUBLE_EQ(a4.attributes.topMargin.toDouble(), 42.5);
    EXPECT_DOUBLE_EQ(a4.attributes.bottomMargin.toDouble(), 50.0);

    // A section without modifiers has the format's defaults: US Letter, 90 and 72 points.
    const AttributedDocument plain =
        WordBinaryReader::read(WordBinaryBuilder().piece(QStringLiteral("x\r"), Encoding::codePage1252).file());
    EXPECT_EQ(plain.attributes.paperSize.toSizeF(), QSizeF(612, 792));
    EXPECT_DOUBLE_EQ(plain.attributes.leftMargin.toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(plain.attributes.topMargin.toDouble(), 72.0);
}

// Each case is refused with the one sentence, never a crash, a hang or a partial document.
TEST(WordBinaryReader, refusesEncryptedOlderAndMalformedFiles)
{
    using Streams = WordBinaryBuilder::Streams;
    // Replaces four bytes by four, so the offsets of everything behind them stay right and only
    // the chosen field is wrong.
    const auto patch32 = [](QByteArray& bytes, qsizetype at, std::uint32_t value) { bytes.replace(at, 4, le32(value)); };
    // Changes the streams before they are wrapped, so the compound file around them is sound and
    // the refusal must come from the Word structures.
    const auto fromStreams = [](const std::function<void(Streams&)>& change) {
        Streams streams = twoPieces().streams();
        change(streams);
        return WordBinaryBuilder::file(streams);
    };
    // A WordDocument stream in regular sectors, broken in its compound file.
    const auto fromFile = [](const std::function<void(test::CompoundFileBuilder::Built&)>& change) {
        // The 6000 bytes keep the stream out of the mini stream, so that it has a chain in the FAT
        // for the cases to break.
        const Streams streams = twoPieces().minimumStreamSize(6000).streams();
        auto built = test::CompoundFileBuilder()
                         .stream(QStringLiteral("WordDocument"), streams.wordDocument)
                         .stream(streams.tableName, streams.table)
                         .build();
        change(built);
        return built.bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The two pieces end at characters 14 and 28. Moving the first end to 30 puts the ends out of
    // order, and a text length of 40 asks for more than the pieces hold.
    const Case cases[] = {
        {"encrypted", WordBinaryBuilder(twoPieces()).flags(0x0100).file()},
        {"obfuscated", WordBinaryBuilder(twoPieces()).flags(0x8000).file()},
        {"a Word 95 version", WordBinaryBuilder(twoPieces()).version(0x0068).file()},
        {"a version just before Word 97", WordBinaryBuilder(twoPieces()).version(0x00C0).file()},
        {"a Word 6 block layout", fromStreams([](Streams& s) { s.wordDocument.replace(32, 2, le16(0x0101)); })},
        {"no Word identifier", fromStreams([](Streams& s) { s.wordDocument.replace(0, 2, le16(0x1234)); })},
        {"a FAT cycle in the WordDocument stream",
            fromFile([](auto& b) {
                const auto& sectors = b.placements.at(QStringLiteral("WordDocument")).sectors;
                // The fourth sector leads back to the second, so following the chain would go
                // round without end. The stream must have at least four sectors for this.
                b.putU32(b.fatEntryOffset(sectors[3]), sectors[1]);
            })},
        {"a WordDocument chain beyond the file",
            fromFile([](auto& b) {
                b.putU32(b.fatEntryOffset(b.placements.at(QStringLiteral("WordDocument")).sectors[0]), 0x000FFFFF);
            })},
        {"a table stream beyond the mini stream",
            fromFile([](auto& b) {
                // The start sector stands at byte 116 of a directory entry; the stream's size
                // there is left as it was.
                b.putU32(b.placements.at(QStringLiteral("1Table")).directoryEntryOffset + 116, 0x0000FFFF);
            })},
        {"a piece pointing past the stream",
            fromStreams([&](Streams& s) { patch32(s.table, s.pieceDescriptorsOffset + 2, 0x00FFFF00); })},
        {"a compressed piece running past the stream",
            fromStreams([&](Streams& s) {
                // The bit 0x40000000 marks one byte per character, and such a piece stores twice
                // its byte offset. The piece thus begins three bytes before the stream's end but
                // needs 14.
                patch32(s.table, s.pieceDescriptorsOffset + 2,
                    0x40000000u | static_cast<std::uint32_t>(2 * (s.wordDocument.size() - 3)));
            })},
        {"pieces out of character order",
            fromStreams([&](Streams& s) { patch32(s.table, s.pieceTableOffset + 4, 30); })},
        {"a text longer than its pieces",
            fromStreams([&](Streams& s) { patch32(s.wordDocument, 76, static_cast<std::uint32_t>(40)); })},
        {"a text longer than its stream",
            fromStreams([&](Streams& s) { patch32(s.wordDocument, 76, 0x00FFFFFF); })},
        {"a piece table outside the table stream",
            fromStreams([&](Streams& s) { patch32(s.wordDocument, 154 + 8 * 33, 0x00100000); })},
        {"a formatting page beyond the stream",
            fromStreams([&](Streams& s) {
                // The pairs from byte 154 are eight bytes long with the offset first, and pair 12
                // locates the table of character formatting pages. With one page, two four-byte
                // positions come before its page number, hence the 8 below.
                const qsizetype bins = qFromLittleEndian<std::uint32_t>(s.wordDocument.constData() + 154 + 8 * 12);
                patch32(s.table, bins + 8, 0x0000FFFF);
            })},
        {"a table stream the block does not name", fromStreams([](Streams& s) { s.tableName = QStringLiteral("0Table"); })},
        {"no compound file", QByteArray("{\\rtf1 not a Word file}")},
        {"a compound file without a Word document",
            test::CompoundFileBuilder().stream(QStringLiteral("Workbook"), "data").build().bytes},
    };
    // An exception of another type is not caught here and fails the test, so the cases also check
    // that the reader reports damage in this one way.
    for (const Case& c : cases) {
        try {
            (void)WordBinaryReader::read(c.bytes);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.message(), unreadable) << c.name;
        }
    }
}

TEST(WordBinaryReader, stopsWhenTheTaskIsCancelled)
{
    // The stop is requested before reading starts, so the outcome does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    const QByteArray file = twoPieces().file();
    // Stands after the file is built, so that just the read runs under the stopped token, and it
    // has to live until that call is over.
    CancellationScope scope(stop.get_token());
    EXPECT_THROW((void)WordBinaryReader::read(file), CancellationError);
}

// A document of the real-world fixtures, as the office suite saved it.
QString fixturePath(const char* name)
{
    // The qualified call goes to the shared helper of the same name; this one adds the folder.
    return test::fixturePath(QStringLiteral("documents/") + QLatin1String(name));
}

QByteArray readFixture(const char* name)
{
    // If the file cannot be opened, the failure is recorded and an empty array returned, so the
    // caller goes on and may fail again on the empty content.
    QFile file(fixturePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(WordBinaryReader, readsTheTextAndStylesOfADocumentAWordProcessorWrote)
{
    const AttributedDocument content = WordBinaryReader::read(readFixture("report.doc"));
    const QTextDocument& document = *content.text;
    // Both sides are trimmed before comparison, so spaces at the ends of lines do not count.
    QStringList texts;
    for (const QString& text : blockTexts(document))
        texts << text.trimmed();

    // Every line the word processor itself reads; its bullets come from the list tables, followed by the tab
    // the list level asks for.
    const QStringList expected = QString::fromUtf8(readFixture("report.expected.txt")).split(QLatin1Char('\n'));
    // The line is a copy, as it is rewritten below: a bullet and space become a bullet and tab,
    // and sliced(2) drops the two characters replaced. Empty lines are skipped. The check is for
    // presence and not for order.
    for (QString line : expected) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("• ")))
            line = QStringLiteral("•\t") + line.sliced(2);
        if (!line.isEmpty()) {
            EXPECT_TRUE(texts.contains(line)) << line.toStdString();
        }
    }

    EXPECT_TRUE(formatOf(document, QStringLiteral("three")).fontWeight() >= QFont::Bold);
    EXPECT_TRUE(formatOf(document, QStringLiteral("early spring")).fontItalic());
    EXPECT_TRUE(formatOf(document, QStringLiteral("unedited")).fontUnderline());
    EXPECT_EQ(formatOf(document, QStringLiteral("Field report")).fontWeight(), QFont::Bold);
    const QTextCharFormat closing = formatOf(document, QStringLiteral("Large red closing remark."));
    EXPECT_DOUBLE_EQ(closing.fontPointSize(), 18.0);
    EXPECT_EQ(closing.foreground().color(), QColor(0xAA, 0x22, 0x00));
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
        if (block.text().startsWith(QStringLiteral("Centred line"))) {
            EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignHCenter);
        }

    // The 3 × 2 table with its lines.
    QTextTable* table = test::onlyTable(document);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 1, 1), QStringLiteral("4.5 m"));
    EXPECT_EQ(table->format().border(), 1);

    // The 60 × 40 picture, shown at 45 × 30 points.
    std::vector<TextAttachment> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const auto attachment = TextAttachment::fromFormat(it.fragment().charFormat()))
                pictures.push_back(*attachment);
    ASSERT_EQ(pictures.size(), 1u);
    // The stored file keeps its pixels, while the bounds give the shown size: 60 by 40 pixels at
    // 96 to the inch are 45 by 30 points.
    EXPECT_EQ(QImage::fromData(pictures.front().fileBytes).size(), QSize(60, 40));
    EXPECT_EQ(pictures.front().bounds, QSizeF(45, 30));

    // A4, as the file says.
    const QSizeF paper = content.attributes.paperSize.toSizeF();
    // The tolerance allows for a paper size rounded to whole twips or slightly differently by the
    // program that saved it.
    EXPECT_NEAR(paper.width(), 595.3, 0.1);
    EXPECT_NEAR(paper.height(), 841.9, 0.1);
    EXPECT_EQ(content.attributes.documentType, DocumentType::docFormat);
}

TEST(WordBinaryReader, identifiesTheRealDocumentByItsRootStream)
{
    // Asks the container alone and does not go through WordBinaryReader, so it shows that the file
    // can be recognised without being converted.
    EXPECT_TRUE(CompoundFile::holdsWordDocument(readFixture("report.doc")));
}

} // namespace
} // namespace sorvane
