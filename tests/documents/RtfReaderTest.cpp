/*
 * Feeds short RTF strings, and one fixture file, to RtfReader::read and compares the resulting
 * QTextDocument and page attributes with values worked out by hand. Most tests check the plain or
 * raw text first and then look up formats by character position, so a change to an input string
 * shifts the positions used after it. Lengths in RTF are twips, 20 to a point, while the expected
 * values are in points. Input the reader refuses is checked through readError, which turns the
 * exception into its message.
 */
#include "documents/RtfReader.h"

#include "documents/WordTableFormat.h"
#include "DocumentTestFiles.h"
#include "PictureBuilder.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"
#include "TextTableCells.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Compared as a whole with the message of the ConversionError, so a change of wording in the
// reader has to be made here too.
const QString unreadable = QStringLiteral("The RTF document could not be read.");

QString readError(const QByteArray& rtf)
{
    // Only ConversionError is caught. Any other exception leaves the helper and fails the running
    // test, so a refusal of the wrong type cannot pass as the right one.
    try {
        RtfReader::read(rtf);
    } catch (const ConversionError& error) {
        return error.message();
    }
    // Input that was read without an error gives an empty string, which differs from the expected
    // message and so fails a test that wanted a refusal.
    return QString();
}

// The character format at a position of the plain text (the format of the character there).
QTextCharFormat formatAt(const QTextDocument& document, int position)
{
    return CharacterFormat::at(document, position);
}

// Two byte arrays are equal exactly when their hex forms are, and a failed comparison of encoded
// pictures then prints as readable text.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

TEST(RtfReader, ReadsTextWithItsCharacterFormats)
{
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\froman Times New Roman;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\f0\\fs24 Plain {\\b bold} {\\i italic} {\\ul under}{\\ulnone  }{\\strike gone} "
        "{\\f1\\fs36\\cf1\\cb2 red}{\\super up}{\\sub down}\\par}");
    const QTextDocument& text = *document.text;
    EXPECT_EQ(text.toPlainText(), QStringLiteral("Plain bold italic under gone redupdown"));
    // Positions count from 0 in the text just checked: "Plain" starts at 0, "bold" at 6, "italic"
    // at 11, "under" at 18, "gone" at 24, "red" at 29, "up" at 32 and "down" at 34.
    EXPECT_TRUE(CharacterFormat::isBold(formatAt(text, 6)));
    EXPECT_FALSE(CharacterFormat::isBold(formatAt(text, 0)));
    EXPECT_TRUE(formatAt(text, 11).fontItalic());
    EXPECT_TRUE(formatAt(text, 18).fontUnderline());
    EXPECT_TRUE(formatAt(text, 24).fontStrikeOut());
    const QTextCharFormat red = formatAt(text, 29);
    EXPECT_EQ(CharacterFormat::family(red), QStringLiteral("Times New Roman"));
    EXPECT_EQ(red.fontPointSize(), 18);
    EXPECT_EQ(red.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(red.background().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatAt(text, 32).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatAt(text, 34).verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(CharacterFormat::family(formatAt(text, 0)), QStringLiteral("Helvetica"));
}

// Formats switched on and off inside one group (as word processors write them) apply to the text between
// the switches only: the text before a switch keeps the format it was typed in.
TEST(RtfReader, AppliesFormatsSwitchedInsideOneGroupToTheTextBetween)
{
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 plain \\b bold\\b0 , \\i italic\\i0 , \\ul under\\ulnone  "
        "\\fs36 big\\fs24  end.\\par}");
    const QTextDocument& text = *document.text;
    // An assertion that stops the test, because the positions below mean nothing if the text
    // differs. The commas at 10 and 18 and the space at 25 are the first characters after a format
    // is switched off; "big" starts at 26 and "end." at 30.
    ASSERT_EQ(text.toPlainText(), QStringLiteral("plain bold, italic, under big end."));
    EXPECT_FALSE(CharacterFormat::isBold(formatAt(text, 0)));
    EXPECT_TRUE(CharacterFormat::isBold(formatAt(text, 6)));
    EXPECT_FALSE(CharacterFormat::isBold(formatAt(text, 10)));
    EXPECT_FALSE(formatAt(text, 10).fontItalic());
    EXPECT_TRUE(formatAt(text, 12).fontItalic());
    EXPECT_FALSE(formatAt(text, 18).fontItalic());
    EXPECT_TRUE(formatAt(text, 20).fontUnderline());
    EXPECT_FALSE(formatAt(text, 25).fontUnderline());
    EXPECT_EQ(formatAt(text, 26).fontPointSize(), 18);
    EXPECT_EQ(formatAt(text, 30).fontPointSize(), 12);
}

TEST(RtfReader, ReadsParagraphFormatsAndBreaks)
{
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1\\ansi\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240 Centred\\par"
        "\\pard\\qr\\tx1440 Right\\line next\\tab tabbed\\page\\pard After the break\\par}");
    const QTextDocument& text = *document.text;
    // \par ends "Centred", \page ends the second paragraph, and the last \par must not leave an
    // empty fourth block behind.
    ASSERT_EQ(text.blockCount(), 3);
    const QTextBlockFormat centred = text.begin().blockFormat();
    EXPECT_EQ(centred.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Twips divided by 20: 720 gives 36, 360 gives 18, -180 gives -9 (a hanging first line), 120
    // gives 6 and 240 gives 12.
    EXPECT_EQ(centred.leftMargin(), 36);
    EXPECT_EQ(centred.rightMargin(), 18);
    EXPECT_EQ(centred.textIndent(), -9);
    EXPECT_EQ(centred.topMargin(), 6);
    EXPECT_EQ(centred.bottomMargin(), 12);
    const QTextBlock right = text.begin().next();
    EXPECT_EQ(right.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // \line stays inside the paragraph as U+2028 and does not start a new block, which is why this
    // text and its tab stop (1440 / 20 = 72) belong to one block.
    EXPECT_EQ(right.text(), QStringLiteral("Right\u2028next\ttabbed"));
    ASSERT_EQ(right.blockFormat().tabPositions().size(), 1);
    EXPECT_EQ(right.blockFormat().tabPositions()[0].position, 72);
    const QTextBlock after = right.next();
    EXPECT_EQ(after.text(), QStringLiteral("After the break"));
    // The break belongs to the paragraph after \page, and it must survive the \pard that follows
    // at once and resets the paragraph format.
    EXPECT_TRUE(after.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_FALSE(right.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore);
}

TEST(RtfReader, DecodesUnicodeAndCodePageBytes)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    const std::vector<Case> cases{
        {"\\u with its one-byte fallback", "{\\rtf1\\ansi Gr\\u252?\\u223?e}", QStringLiteral("Grüße")},
        {"\\uc2 skips two fallback bytes", "{\\rtf1\\uc2 a\\u8364\\'80\\'80b}", QStringLiteral("a€b")},
        {"\\uc0 skips none", "{\\rtf1\\uc0 a\\u8364 b}", QStringLiteral("a€b")},
        {"negative \\u is the upper half", "{\\rtf1 \\u-4064?}", QString(QChar(0xF020))},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8638?}", QStringLiteral("🙂")},
        {"lone surrogate", "{\\rtf1 a\\u-10179?b}", QStringLiteral("a\uFFFDb")},
        {"windows-1252 bytes", "{\\rtf1\\ansi\\ansicpg1252 \\'93quoted\\'94 \\'80}",
            QStringLiteral("\u201Cquoted\u201D €")},
        {"Cyrillic font charset", "{\\rtf1{\\fonttbl{\\f1\\fcharset204 Arial;}}\\f1 \\'cf\\'f0\\'e8}",
            QStringLiteral("При")},
        {"Shift-JIS byte pairs", "{\\rtf1\\ansicpg932 \\'82\\'a0}", QStringLiteral("あ")},
        {"escaped specials", "{\\rtf1 \\\\ \\{ \\} \\~x}", QStringLiteral("\\ { } \u00A0x")},
        {"ignorable destinations are left out", "{\\rtf1 a{\\*\\unknown hidden}{\\*\\generator x;}b}",
            QStringLiteral("ab")},
        {"\\bin data in the text is skipped", "{\\rtf1 a\\bin3 {}xb}", QStringLiteral("ab")},
    };
    // The trace puts the name of the row into a failure message, since the rows share one
    // comparison.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The raw text, since the plain text turns no-break spaces into spaces.
        EXPECT_EQ(RtfReader::read(testCase.rtf).text->toRawText(), testCase.text);
    }
}

TEST(RtfReader, KeepsPngAndJpegPicturesWithTheirBytes)
{
    const QByteArray png = test::buildPicture(12, 8);
    const QByteArray jpeg = test::buildPicture(10, 10, "JPEG");
    // The first picture comes as a \shppict with a \nonshppict alternative, and only one of the
    // two may appear. The goal sizes are twips: 180 by 120 is 9 by 6 points, whatever the 12 by 8
    // pixels say. The second picture has 200 by 200 twips, 10 by 10 points, scaled by 50 and 200
    // percent to 5 by 20.
    const QByteArray rtf = "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw12\\pich8\\picwgoal180\\pichgoal120\n"
                           + png.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}b"
                           + "{\\pict\\jpegblip\\picscalex50\\picscaley200\\picwgoal200\\pichgoal200 "
                           + jpeg.toHex() + "}{\\pict\\wmetafile8 01020304}c}";
    const AttributedDocument document = RtfReader::read(rtf);
    const QString plain = document.text->toPlainText();
    // Each kept picture is one U+FFFC, at positions 1 and 3, where its attachment is looked up
    // below. The metafile pictures leave no character at all.
    EXPECT_EQ(plain, QStringLiteral("a\uFFFCb\uFFFCc"));
    const std::optional<TextAttachment> first = TextAttachment::fromFormat(formatAt(*document.text, 1));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(hex(first->fileBytes), hex(png));
    EXPECT_EQ(first->bounds, QSizeF(9, 6));
    const std::optional<TextAttachment> second = TextAttachment::fromFormat(formatAt(*document.text, 3));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(hex(second->fileBytes), hex(jpeg));
    EXPECT_EQ(second->bounds, QSizeF(5, 20));
}

TEST(RtfReader, GivesPaperAndMarginsToTheAttributes)
{
    const AttributedDocument document =
        RtfReader::read("{\\rtf1\\paperw11906\\paperh16838\\margl1134\\margr567\\margt1440\\margb720 x}");
    // 11906 / 20 is 595.3 and 16838 / 20 is 841.9. The margins below follow the same way, for
    // instance 567 / 20 = 28.35, and are compared as exact doubles, so a conversion that rounds
    // differently would show.
    EXPECT_EQ(document.attributes.paperSize.toSizeF(), QSizeF(595.3, 841.9));
    EXPECT_EQ(document.attributes.leftMargin.toDouble(), 56.7);
    EXPECT_EQ(document.attributes.rightMargin.toDouble(), 28.35);
    EXPECT_EQ(document.attributes.topMargin.toDouble(), 72);
    EXPECT_EQ(document.attributes.bottomMargin.toDouble(), 36);
    const AttributedDocument none = RtfReader::read("{\\rtf1 x}");
    // Without the control words the attributes stay invalid, which lets a caller tell "not stated"
    // from a size or margin of zero.
    EXPECT_FALSE(none.attributes.paperSize.isValid());
    EXPECT_FALSE(none.attributes.leftMargin.isValid());
}

TEST(RtfReader, ReadsTablesRowByRow)
{
    // The first cell holds two paragraphs and the second none, so \par inside a cell must not end
    // the cell and an empty cell must still take its column. Only one cell edge asks for a border,
    // which is enough for the table to get one.
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1 Before\\par\\trowd\\clbrdrt\\brdrs\\cellx1000\\cellx2000\\pard\\intbl a\\par a2\\cell\\cell\\row"
        "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\qc c\\cell d\\cell\\row\\pard After\\par}");
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 2);
    ASSERT_EQ(table->columns(), 2);
    const auto cellText = [table](int row, int column) { return test::cellText(*table, row, column); };
    EXPECT_EQ(cellText(0, 0), QStringLiteral("a\u2029a2"));
    EXPECT_EQ(cellText(0, 1), QString());
    EXPECT_EQ(cellText(1, 0), QStringLiteral("c"));
    EXPECT_EQ(cellText(1, 1), QStringLiteral("d"));
    EXPECT_EQ(table->cellAt(1, 0).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
    EXPECT_GT(table->format().border(), 0);
    EXPECT_EQ(document.text->begin().text(), QStringLiteral("Before"));
    EXPECT_EQ(document.text->lastBlock().text(), QStringLiteral("After"));
}

// A table nested in a cell as LibreOffice writes it: the inner paragraphs at \itap2 ending with \nestcell,
// each inner row's definition in {\*\nesttableprops ... \nestrow}, and a {\nonesttables} stand-in for readers
// that know no nesting.
TEST(RtfReader, ReadsANestedTableAsTheTableInItsCell)
{
    // An inner row's \cellx definitions arrive after the text of its cells, so that text has to be
    // kept until \nestrow. The \par in each \nonesttables group must add no paragraph.
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1 \\trowd\\cellx2000\\cellx4000\\pard\\intbl A1\\cell\\pard\\intbl Outer\\par"
        "\\pard\\intbl\\itap2 I1\\nestcell\\pard\\intbl\\itap2 I2\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl\\itap2 I3\\nestcell\\pard\\intbl\\itap2 I4\\nestcell"
        "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
        "\\pard\\intbl\\cell\\row\\pard After\\par}");
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 1);
    ASSERT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("A1"));
    const QTextTableCell outer = table->cellAt(0, 1);
    // A cell is not a frame of its own: the frame at its start is the outer table, whose child
    // frames are the tables nested in it.
    const QList<QTextFrame*> inCell = outer.firstCursorPosition().currentFrame()->childFrames();
    ASSERT_EQ(inCell.size(), 1);
    auto* inner = qobject_cast<QTextTable*>(inCell.front());
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->rows(), 2);
    ASSERT_EQ(inner->columns(), 2);
    EXPECT_EQ(test::cellText(*inner, 0, 0), QStringLiteral("I1"));
    EXPECT_EQ(test::cellText(*inner, 0, 1), QStringLiteral("I2"));
    EXPECT_EQ(test::cellText(*inner, 1, 0), QStringLiteral("I3"));
    EXPECT_EQ(test::cellText(*inner, 1, 1), QStringLiteral("I4"));
    // Only the beginning is compared, because the inner table lies in the same cell after this
    // paragraph.
    EXPECT_TRUE(test::cellText(*table, 0, 1).startsWith(QStringLiteral("Outer")));
    EXPECT_EQ(document.text->lastBlock().text(), QStringLiteral("After"));
}

// Merged cells the ways RTF writes them: a cell whose boundaries take in two columns of the other rows, a cell
// first of a vertical merge (\clvmgf) over one that continues it (\clvmrg), and \clmgf with \clmrg.
TEST(RtfReader, ReadsMergedCellsAndColumnWidths)
{
    // The right edges 600, 2000 and 3000 of all rows together make the three columns. "Wide" ends
    // at 2000 and so spans the first two. Cells that continue a merge still have their own \cell,
    // which must be consumed without shifting the cells after it.
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1 \\trowd\\cellx2000\\clvmgf\\cellx3000\\pard\\intbl Wide\\cell Tall\\cell\\row"
        "\\trowd\\cellx600\\cellx2000\\clvmrg\\cellx3000\\pard\\intbl L\\cell R\\cell\\cell\\row"
        "\\trowd\\clmgf\\cellx600\\clmrg\\cellx2000\\cellx3000\\pard\\intbl Joined\\cell\\cell Last\\cell\\row"
        "\\pard After\\par}");
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 3);
    ASSERT_EQ(table->columns(), 3);
    const QTextTableCell wide = table->cellAt(0, 0);
    EXPECT_EQ(wide.columnSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("Wide"));
    // Column 2, not 1, since "Wide" takes up grid columns 0 and 1.
    const QTextTableCell tall = table->cellAt(0, 2);
    EXPECT_EQ(tall.rowSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 2), QStringLiteral("Tall"));
    EXPECT_EQ(test::cellText(*table, 1, 0), QStringLiteral("L"));
    EXPECT_EQ(test::cellText(*table, 1, 1), QStringLiteral("R"));
    EXPECT_EQ(table->cellAt(2, 0).columnSpan(), 2);
    EXPECT_EQ(test::cellText(*table, 2, 0), QStringLiteral("Joined"));
    EXPECT_EQ(test::cellText(*table, 2, 2), QStringLiteral("Last"));
    // Widths are the distances between neighbouring edges in points: 600 / 20 = 30, (2000 - 600) /
    // 20 = 70 and (3000 - 2000) / 20 = 50.
    EXPECT_EQ(wordColumnWidths(table->format(), 3), (std::vector<double>{30, 70, 50}));
}

// A long table: each row lands in its own row, and no row is left over at the end.
TEST(RtfReader, ReadsEveryRowOfALongTable)
{
    QByteArray rtf = "{\\rtf1 ";
    for (int row = 0; row < 3000; ++row)
        rtf += "\\trowd\\cellx1000\\cellx2000\\pard\\intbl r" + QByteArray::number(row) + "a\\cell r"
            + QByteArray::number(row) + "b\\cell\\row\n";
    rtf += "\\pard after\\par}";
    const AttributedDocument document = RtfReader::read(rtf);
    QTextTable* table = test::onlyTable(*document.text);
    ASSERT_NE(table, nullptr);
    // Exactly as many rows as were written; a spare row kept ready for a next \trowd would make it
    // 3001.
    ASSERT_EQ(table->rows(), 3000);
    ASSERT_EQ(table->columns(), 2);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("r0a"));
    EXPECT_EQ(test::cellText(*table, 2999, 1), QStringLiteral("r2999b"));
    EXPECT_EQ(document.text->lastBlock().text(), QStringLiteral("after"));
}

TEST(RtfReader, ReadsHyperlinkFields)
{
    const AttributedDocument document = RtfReader::read(
        "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a\"}}{\\fldrslt{\\ul the site}}} now}");
    EXPECT_EQ(document.text->toPlainText(), QStringLiteral("see the site now"));
    // Position 5 is the "h" of "the", inside the field's result; position 14 is the "o" of "now",
    // after the field, where the link must have ended.
    const QTextCharFormat link = formatAt(*document.text, 5);
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ(link.anchorHref(), QStringLiteral("https://example.org/a"));
    EXPECT_FALSE(formatAt(*document.text, 14).isAnchor());
}

// A field shows its result; one without a result group, such as the MACROBUTTON placeholders of letter
// templates, shows the text its instruction gives.
TEST(RtfReader, ShowsTheTextOfFieldsWithoutAResult)
{
    struct Case {
        const char* name;
        QByteArray rtf;
        QString text;
    };
    // The first word after MACROBUTTON names the macro and is not shown; the rest of the
    // instruction is the text, so "None Sender's name" gives "Sender's name". A result group takes
    // precedence over it.
    const std::vector<Case> cases{
        {"a MACROBUTTON without a result",
            "{\\rtf1 \\tab {\\field{\\*\\fldinst MACROBUTTON  None Sender's name}}\\line next}",
            QStringLiteral("\tSender's name\u2028next")},
        {"a MACROBUTTON with a result shows the result",
            "{\\rtf1 {\\field{\\*\\fldinst MACROBUTTON None Name}{\\fldrslt <Name>}} end}", QStringLiteral("<Name> end")},
        {"a bold MACROBUTTON keeps the field's format", "{\\rtf1 {\\field\\b{\\*\\fldinst MACROBUTTON x Company}}.}",
            QStringLiteral("Company.")},
        {"other fields without a result show nothing", "{\\rtf1 a{\\field{\\*\\fldinst PAGE}}b}", QStringLiteral("ab")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RtfReader::read(row.rtf).text->toRawText(), row.text);
    }
    // Position 1 is the "o" of "Company". The \b stands in the field group outside the
    // instruction, so the placeholder must take its format from the field.
    EXPECT_TRUE(CharacterFormat::isBold(
        formatAt(*RtfReader::read("{\\rtf1 {\\field\\b{\\*\\fldinst MACROBUTTON x Company}}.}").text, 1)));
}

TEST(RtfReader, RefusesHostileInput)
{
    // In turn: nesting far beyond the limit, a \bin length past the end of the input, a negative
    // \bin length, text without the RTF header, and nothing at all.
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    EXPECT_EQ(readError(deep), unreadable);
    EXPECT_EQ(readError("{\\rtf1 \\bin999999999 abc}"), unreadable);
    EXPECT_EQ(readError("{\\rtf1 {\\pict\\pngblip\\bin-5 abc}}"), unreadable);
    EXPECT_EQ(readError("plain text"), unreadable);
    EXPECT_EQ(readError(""), unreadable);
    // Nesting up to the limit reads.
    const int depth = RtfReader::maximumNesting - 1;
    // The outer {\rtf1 group is a level too, so one less than the limit in inner groups reaches
    // the limit exactly.
    const QByteArray allowed = "{\\rtf1 " + QByteArray(depth, '{') + "x" + QByteArray(depth, '}') + "}";
    EXPECT_EQ(RtfReader::read(allowed).text->toPlainText(), QStringLiteral("x"));
}

TEST(RtfReader, ToleratesTruncatedAndUnbalancedDocuments)
{
    EXPECT_EQ(RtfReader::read("{\\rtf1 unfinished {\\b bold").text->toPlainText(), QStringLiteral("unfinished bold"));
    EXPECT_EQ(RtfReader::read("{\\rtf1 a}} trailing").text->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(RtfReader::read("{\\rtf1 a\\'").text->toPlainText(), QStringLiteral("a"));
    EXPECT_EQ(RtfReader::read("{\\rtf1 \\u").text->toPlainText(), QString());
}

TEST(RtfReader, ReadsTheReportFixture)
{
    QFile file(test::fixturePath(QStringLiteral("documents/report.rtf")));
    // Stops here if the fixture is missing; reading would otherwise go on with empty bytes, which
    // the reader refuses with a less telling error.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AttributedDocument document = RtfReader::read(file.readAll());
    const QString plain = document.text->toPlainText();
    for (const char* expected : {"Field report", "three", "early spring", "unedited", "Größe", "First finding",
             "Second finding", "North", "4.5 m", "South"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(plain.contains(QString::fromUtf8(expected)));
    }
    // The picture of the fixture must appear once, not a second time through an alternative form.
    EXPECT_EQ(plain.count(QChar(attachmentCharacter)), 1);
    // Names like these belong in a font table or style sheet, whose contents must not run into the
    // text.
    EXPECT_FALSE(plain.contains(QStringLiteral("Liberation")));
    EXPECT_FALSE(plain.contains(QStringLiteral("Normal")));
}

} // namespace
} // namespace sorvane
