/*
 * Converts small documents built in memory to PDF through DocumentConverter::pdfData, reads the
 * bytes back, and compares page count, page size, text and pictures with what went in. Builder
 * helpers make the input with QTextCursor, and pdfError turns a refusal into its message so a test
 * can compare it as a string. Several tests number their lines or words, so that a piece lost,
 * doubled or moved at a page end shows up as a wrong number. Sizes are in PDF points, 72 to the
 * inch.
 */
#include "documents/DocumentConverter.h"

#include "documents/PdfWriter.h"
#include "documents/RtfReader.h"
#include "PdfReadBack.h"
#include "PictureBuilder.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/TextAttachment.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

// Returns the refusal's message, or a null string when the conversion succeeds, so comparing with
// an expected message also fails if nothing was refused. Exceptions that are not a ConversionError
// pass through to the test.
QString pdfError(QTextDocument& document, const DocumentAttributes& attributes = {})
{
    try {
        DocumentConverter::pdfData(document, attributes);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QString();
}

// insertText turns each line feed into a block separator, so the document holds count one-line
// paragraphs and not one paragraph with breaks in it.
std::unique_ptr<QTextDocument> numberedLines(int count)
{
    auto document = AttributedDocument::newText();
    QStringList lines;
    for (int line = 1; line <= count; ++line)
        lines.append(QStringLiteral("Line ") + QString::number(line) + QStringLiteral(" of the numbered text."));
    QTextCursor(document.get()).insertText(lines.join(u'\n'));
    return document;
}

// A document of the given number of paragraphs, each beginning a new page.
std::unique_ptr<QTextDocument> pageBrokenParagraphs(int count)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextBlockFormat broken;
    // The break belongs to the block format and acts before the block, so the number of pages
    // equals the number of blocks that carry it plus the first one.
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (int paragraph = 0; paragraph < count; ++paragraph) {
        // A new document already has one empty block. The first paragraph fills it without a
        // break; with count 3, two blocks are inserted and three pages result.
        if (paragraph > 0)
            cursor.insertBlock(broken);
        cursor.insertText(QStringLiteral("page ") + QString::number(paragraph + 1));
    }
    return document;
}

TEST(DocumentConverterMargin, TakesNumbersAndBoundsThem)
{
    // The value is a QVariant because the attribute may be absent or hold something that is not a
    // number, and the cases cover both.
    struct Case {
        const char* name;
        QVariant value;
        double expected;
    };
    // The bounds follow from the 612 by 792 page passed below: the ceiling is a third of the
    // shorter side, 612 / 3 = 204, not 792 / 3 = 264. An unusable value (absent, text, NaN) gives
    // the default of 54, while a number out of range is clamped: -10 becomes 0, and infinity
    // becomes 204.
    const Case cases[] = {
        {"missing", QVariant(), 54},
        {"a number", QVariant(72.5), 72.5},
        {"an integer", QVariant(10), 10},
        {"negative", QVariant(-10.0), 0},
        {"zero", QVariant(0.0), 0},
        {"beyond a third of the shorter side", QVariant(1000.0), 204},
        {"text is no number", QVariant(QStringLiteral("12")), 54},
        {"not a number", QVariant(std::numeric_limits<double>::quiet_NaN()), 54},
        {"infinite", QVariant(std::numeric_limits<double>::infinity()), 204},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DocumentAttributes attributes;
        attributes.leftMargin = testCase.value;
        // The exact comparison works because the expected values are whole numbers or 72.5, which
        // a double holds without rounding.
        EXPECT_EQ(DocumentConverter::margin(attributes, MarginKey::left, 612, 792), testCase.expected);
    }
}

TEST(DocumentConverterPdfData, AnEmptyDocumentIsOneBlankLetterPage)
{
    auto document = AttributedDocument::newText();
    // Default attributes stand for "nothing set", so this also fixes the fallback paper: 612 by
    // 792 points is 8.5 by 11 inches.
    const test::PdfReadBack pdf = test::readBackPdf(DocumentConverter::pdfData(*document, {}));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(pdf.pageSize, QSizeF(612, 792));
    EXPECT_EQ(pdf.text.trimmed(), QString());
}

TEST(DocumentConverterPdfData, WritesEveryLineExactlyOnceAsText)
{
    // Enough lines to cross many page ends, since a line lost or written twice would be expected
    // at such an end.
    const int lineCount = 400;
    auto document = numberedLines(lineCount);
    const QByteArray bytes = DocumentConverter::pdfData(*document, {});
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_GT(pdf.pages, 5);
    for (int line = 1; line <= lineCount; ++line) {
        const QString expected = QStringLiteral("Line ") + QString::number(line) + QStringLiteral(" of");
        // Stops at the first wrong line, so that one early fault does not print hundreds of
        // failures.
        ASSERT_EQ(pdf.text.count(expected), 1) << line;
    }
    // Lines follow each other across page ends: the first line of page 2 follows the last of page 1.
    const QStringList first = test::pdfPageText(bytes, 1).split(u'\n', Qt::SkipEmptyParts);
    const QStringList second = test::pdfPageText(bytes, 2).split(u'\n', Qt::SkipEmptyParts);
    // A line without a match would give an empty capture and so 0, which cannot make the
    // comparison below pass by accident on two real neighbours.
    const int lastOfFirst = QRegularExpression(QStringLiteral("Line (\\d+)")).match(first.last()).captured(1).toInt();
    const int firstOfSecond = QRegularExpression(QStringLiteral("Line (\\d+)")).match(second.first()).captured(1).toInt();
    EXPECT_EQ(firstOfSecond, lastOfFirst + 1);
}

TEST(DocumentConverterPdfData, UsesThePaperSizeAndMarginsOfTheAttributes)
{
    auto document = numberedLines(3);
    DocumentAttributes attributes;
    // The left margin of 100 is just what a 300 point wide page allows, 300 / 3 = 100, so it is
    // used unreduced. A larger value here would be clamped and the position check below would have
    // to change.
    attributes.paperSize = QSizeF(300, 400);
    attributes.leftMargin = 100.0;
    attributes.topMargin = 0.0;
    const QByteArray bytes = DocumentConverter::pdfData(*document, attributes);
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_EQ(pdf.pageSize, QSizeF(300, 400));
    // The text starts at the left margin: pdftotext's bounding boxes give the first word's position.
    const test::DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("boxes.pdf"), bytes);
    // The -bbox option writes the words with their coordinates in points, measured from the top
    // left of the page, and "-" sends that to standard output.
    const test::ProgramRun boxes = test::runProgram({.executable = QStringLiteral("/usr/bin/pdftotext"),
        .arguments = {QStringLiteral("-bbox"), url.path(), QStringLiteral("-")}});
    const QRegularExpressionMatch word = QRegularExpression(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""))
                                             .match(QString::fromUtf8(boxes.standardOutput));
    ASSERT_TRUE(word.hasMatch());
    // The tolerance leaves room for the small gap between the margin and the edge of the first
    // glyph's box.
    EXPECT_NEAR(word.captured(1).toDouble(), 100, 1.5);
    // A top margin of 0 puts the first word close to y = 0; with the default margin of 54 it would
    // lie far beyond 5.
    EXPECT_LT(word.captured(2).toDouble(), 5);
}

TEST(DocumentConverterPdfData, RefusesAnUnusablePaperSize)
{
    // The sizes are a page too small to use, one whose height is a single point above 14,400 (200
    // inches), and one with a width that is not a number. NaN needs a case of its own because
    // ordinary comparisons with it are false.
    for (const QSizeF size : {QSizeF(50, 50), QSizeF(612, 14401), QSizeF(std::nan(""), 792)}) {
        auto document = numberedLines(1);
        DocumentAttributes attributes;
        attributes.paperSize = size;
        EXPECT_EQ(pdfError(*document, attributes), QStringLiteral("The document page size is invalid."));
    }
    auto document = numberedLines(1);
    DocumentAttributes attributes;
    // A value of another type counts as no paper size at all: it is not refused but ignored, and
    // the page falls back to Letter.
    attributes.paperSize = QStringLiteral("A4");
    EXPECT_EQ(test::readBackPdf(DocumentConverter::pdfData(*document, attributes)).pageSize, QSizeF(612, 792));
}

TEST(DocumentConverterPdfData, WritesTwoThousandPagesAndRefusesOneMore)
{
    // Both sides of the limit are tested: 2000 pages must still be written in full, and the
    // refusal must begin at 2001.
    auto allowed = pageBrokenParagraphs(2000);
    const test::PdfReadBack pdf = test::readBackPdf(DocumentConverter::pdfData(*allowed, {}));
    EXPECT_EQ(pdf.pages, 2000);
    auto tooMany = pageBrokenParagraphs(2001);
    EXPECT_EQ(pdfError(*tooMany), QStringLiteral("This conversion exceeds 2,000 pages. Split the document first."));
}

TEST(DocumentConverterPdfData, RefusesTextThatCannotFitAPage)
{
    // A picture taller than the text area leaves the next page without a line of its own.
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    cursor.insertText(QStringLiteral("before"));
    // The ten by ten pixel picture is stretched by its bounds to 2000 points high, well over the
    // 792 points of the default page, so no page can hold it.
    TextAttachment{.fileBytes = test::buildPicture(10, 10), .bounds = QSizeF(100, 2000), .cellSize = {}}.insert(cursor);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("after"));
    EXPECT_EQ(pdfError(*document), QStringLiteral("The text could not fit on the document page."));
}

TEST(DocumentConverterPdfData, StopsWhenTheTaskIsCancelled)
{
    auto document = numberedLines(10);
    std::stop_source source;
    // The stop is requested before the conversion begins, so the test does not depend on timing.
    // The scope must stay alive during the call, since it is what ties the token to the work done
    // there.
    source.request_stop();
    const CancellationScope scope(source.get_token());
    EXPECT_THROW(DocumentConverter::pdfData(*document, {}), CancellationError);
}

// Every word of the text read back, in order; numbered words make a word written twice or lost show.
QStringList wordsOf(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// One paragraph of numbered words, long enough to wrap into many lines and to run over several pages.
std::unique_ptr<QTextDocument> longParagraph(int words)
{
    auto document = AttributedDocument::newText();
    QStringList text;
    // Counting starts at 1, so the number in a word is also its position in the text.
    for (int word = 1; word <= words; ++word)
        text.append(QStringLiteral("w") + QString::number(word));
    QTextCursor(document.get()).insertText(text.join(u' '));
    return document;
}

TEST(DocumentConverterPdfData, WritesEachLineOfAParagraphOnExactlyOnePage)
{
    // All the words form a single block, so page ends fall inside a paragraph, unlike in the
    // numbered lines test, where they fall between blocks.
    const int count = 3000;
    auto document = longParagraph(count);
    const QByteArray bytes = DocumentConverter::pdfData(*document, {});
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    ASSERT_GE(pdf.pages, 3);
    QStringList expected;
    for (int word = 1; word <= count; ++word)
        expected.append(QStringLiteral("w") + QString::number(word));
    // Comparing whole lists checks order, loss and repetition at once, whatever way the lines were
    // wrapped, because wordsOf treats line ends and spaces alike.
    EXPECT_EQ(wordsOf(pdf.text), expected);
    // The paragraph wraps and breaks across the pages: page 2 goes on with the word after page 1's last one.
    const QStringList first = wordsOf(test::pdfPageText(bytes, 1));
    const QStringList second = wordsOf(test::pdfPageText(bytes, 2));
    // first() and last() need a list that is not empty, so the test must stop here if a page gave
    // no words.
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // mid(1) drops the leading "w", so "w817" at the end of page 1 calls for "w818" at the start
    // of page 2.
    EXPECT_EQ(second.first().mid(1).toInt(), first.last().mid(1).toInt() + 1);
}

TEST(DocumentConverterPdfData, WritesEachParagraphWithSpacingOnExactlyOnePage)
{
    // One-line paragraphs with space after each, as word processors write them: at some spacings a page ends
    // inside the space between two paragraphs, at others right below a line.
    for (const double spacing : {7.0, 14.0}) {
        SCOPED_TRACE(spacing);
        auto document = AttributedDocument::newText();
        QTextCursor cursor(document.get());
        QTextBlockFormat spaced;
        spaced.setBottomMargin(spacing);
        // 115 is a percentage of the font's own line height, so the page is not divided into whole
        // lines and the page end falls at uneven places.
        spaced.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
        const int count = 80;
        for (int paragraph = 1; paragraph <= count; ++paragraph) {
            // The document's first block exists already and takes the format directly. Using
            // insertBlock for it too would leave an empty paragraph at the top.
            if (paragraph == 1)
                cursor.setBlockFormat(spaced);
            else
                cursor.insertBlock(spaced);
            cursor.insertText(QStringLiteral("Paragraph ") + QString::number(paragraph) + u'.');
        }
        const QByteArray bytes = DocumentConverter::pdfData(*document, {});
        const test::PdfReadBack pdf = test::readBackPdf(bytes);
        ASSERT_GE(pdf.pages, 2);
        for (int paragraph = 1; paragraph <= count; ++paragraph)
            EXPECT_EQ(pdf.text.count(QRegularExpression(QStringLiteral("Paragraph ") + QString::number(paragraph) + QStringLiteral("\\."))), 1) << paragraph;
        const auto number = [](const QString& line) {
            return QRegularExpression(QStringLiteral("Paragraph (\\d+)")).match(line).captured(1).toInt();
        };
        // Stops one page early because every step compares a page with the one after it.
        for (int page = 1; page < pdf.pages; ++page) {
            const QStringList here = test::pdfPageText(bytes, page).split(u'\n', Qt::SkipEmptyParts);
            const QStringList next = test::pdfPageText(bytes, page + 1).split(u'\n', Qt::SkipEmptyParts);
            ASSERT_FALSE(here.isEmpty());
            ASSERT_FALSE(next.isEmpty());
            EXPECT_EQ(number(next.first()), number(here.last()) + 1) << page;
        }
    }
}

TEST(DocumentConverterPdfData, ABreakBeforeTheFirstParagraphOpensNoEmptyPage)
{
    // \pagebb asks for a page break before the paragraph it stands in, and the \pard that follows
    // resets it, so the second paragraph carries no break. Honouring the break at the very start
    // would give a blank page and then the text.
    AttributedDocument document = RtfReader::read(
        QByteArrayLiteral("{\\rtf1 \\pard\\pagebb First paragraph.\\par \\pard Second paragraph.\\par}"));
    const QByteArray bytes = DocumentConverter::pdfData(*document.text, {});
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(wordsOf(test::pdfPageText(bytes, 1)),
        QStringList({QStringLiteral("First"), QStringLiteral("paragraph."), QStringLiteral("Second"),
            QStringLiteral("paragraph.")}));
}

TEST(DocumentConverterPdfData, ABreakInATableCellOpensNoPage)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    cursor.insertText(QStringLiteral("Before the table."));
    QTextTable* table = cursor.insertTable(1, 2);
    QTextBlockFormat broken;
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    QTextCursor first = table->cellAt(0, 0).firstCursorPosition();
    // The same block property that opens a page in pageBrokenParagraphs must have no effect inside
    // a cell: the table stays whole on the page of the text before it.
    first.setBlockFormat(broken);
    first.insertText(QStringLiteral("First cell."));
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("Second cell."));
    const test::PdfReadBack pdf = test::readBackPdf(DocumentConverter::pdfData(*document, {}));
    EXPECT_EQ(pdf.pages, 1);
    for (const char* text : {"Before the table.", "First cell.", "Second cell."})
        EXPECT_EQ(pdf.text.count(QString::fromLatin1(text)), 1) << text;
}

TEST(DocumentConverterPdfData, DrawsPicturesAtTheirSizeInPoints)
{
    struct Case {
        const char* name;
        QSize pixels;
        QSizeF bounds;
        QSizeF expected;
    };
    // Pixel count and drawn size are kept apart: 100 pixels drawn over 144 points, 300 pixels over
    // 150. A default QSizeF is invalid, and then the pixel size is taken as points, so 120 by 80
    // pixels are drawn at 120 by 80 points.
    const Case cases[] = {
        {"100 pixels set to 144 points", QSize(100, 100), QSizeF(144, 144), QSizeF(144, 144)},
        {"a wide picture set smaller", QSize(300, 100), QSizeF(150, 50), QSizeF(150, 50)},
        {"no size of its own: a pixel is a point", QSize(120, 80), QSizeF(), QSizeF(120, 80)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto document = AttributedDocument::newText();
        QTextCursor cursor(document.get());
        TextAttachment{.fileBytes = test::buildPicture(testCase.pixels.width(), testCase.pixels.height()),
            .bounds = testCase.bounds, .cellSize = {}}
            .insert(cursor);
        const std::vector<test::PdfPicture> pictures = test::pdfPictures(DocumentConverter::pdfData(*document, {}));
        ASSERT_EQ(pictures.size(), 1u);
        // One point of tolerance allows for rounding in the size that is worked out from the
        // finished PDF.
        EXPECT_NEAR(pictures[0].pointSize().width(), testCase.expected.width(), 1);
        EXPECT_NEAR(pictures[0].pointSize().height(), testCase.expected.height(), 1);
    }
}

TEST(DocumentConverterPdfData, EmbedsPngPicturesWithoutLoss)
{
    // Flat colours side by side: a lossy encoding rings at their edge.
    QImage image(100, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 50 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    TextAttachment{.fileBytes = png, .bounds = QSizeF(100, 60), .cellSize = {}}.insert(cursor);
    const QByteArray bytes = DocumentConverter::pdfData(*document, {});
    const std::vector<test::PdfPicture> pictures = test::pdfPictures(bytes);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].encoding, QStringLiteral("image"));
    const std::vector<QImage> bitmaps = test::pdfPictureBitmaps(bytes);
    ASSERT_EQ(bitmaps.size(), 1u);
    // Converting the bitmap read back to the source's format makes this a comparison of every
    // pixel, including the two columns at the edge, x = 49 and x = 50.
    EXPECT_EQ(bitmaps[0].convertToFormat(QImage::Format_RGB32), image);
}

TEST(DocumentConverterPdfData, EmbedsJpegPicturesAsTheirOwnBytes)
{
    const QByteArray jpeg = test::buildPicture(64, 48, "JPEG", QColor(20, 120, 200));
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    TextAttachment{.fileBytes = jpeg, .bounds = QSizeF(64, 48), .cellSize = {}}.insert(cursor);
    const QByteArray bytes = DocumentConverter::pdfData(*document, {});
    const std::vector<test::PdfPicture> pictures = test::pdfPictures(bytes);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].encoding, QStringLiteral("jpeg"));
    // The file must stand unchanged inside the PDF. Decoding and encoding it again would lose
    // quality and give other bytes, even at the same size.
    EXPECT_TRUE(bytes.contains(jpeg));
}

TEST(DocumentConverterPdfData, EmptyParagraphsAtTheEndOpenNoPage)
{
    // Forty lines of Helvetica 12 fill a US Letter page; the empty paragraphs after them would begin the next.
    auto document = numberedLines(40);
    QTextCursor cursor(document.get());
    cursor.movePosition(QTextCursor::End);
    // Two empty blocks are added and the cursor stays in the second, so the text inserted at the
    // end of the test follows one blank paragraph.
    cursor.insertBlock();
    cursor.insertBlock();
    const test::PdfReadBack pdf = test::readBackPdf(DocumentConverter::pdfData(*document, {}));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(pdf.text.count(QStringLiteral("of the numbered text.")), 40);
    // Text after them still goes on a page of its own.
    cursor.insertText(QStringLiteral("After the empty paragraphs."));
    // The same document is converted a second time after the edit, so the first conversion must
    // leave it in a usable state.
    EXPECT_EQ(test::readBackPdf(DocumentConverter::pdfData(*document, {})).pages, 2);
}

} // namespace
} // namespace sorvane
