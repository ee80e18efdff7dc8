#include "documents/DocumentConverter.h"

#include "documents/PdfWriter.h"
#include "PdfReadBack.h"
#include "PictureBuilder.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/TextAttachment.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

QString pdfError(QTextDocument& document, const DocumentAttributes& attributes = {})
{
    try {
        DocumentConverter::pdfData(document, attributes);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QString();
}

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
    broken.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    for (int paragraph = 0; paragraph < count; ++paragraph) {
        if (paragraph > 0)
            cursor.insertBlock(broken);
        cursor.insertText(QStringLiteral("page ") + QString::number(paragraph + 1));
    }
    return document;
}

TEST(DocumentConverterMargin, TakesNumbersAndBoundsThem)
{
    struct Case {
        const char* name;
        QVariant value;
        double expected;
    };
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
        EXPECT_EQ(DocumentConverter::margin(attributes, MarginKey::left, 612, 792), testCase.expected);
    }
}

TEST(DocumentConverterPdfData, AnEmptyDocumentIsOneBlankLetterPage)
{
    auto document = AttributedDocument::newText();
    const test::PdfReadBack pdf = test::readBackPdf(DocumentConverter::pdfData(*document, {}));
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(pdf.pageSize, QSizeF(612, 792));
    EXPECT_EQ(pdf.text.trimmed(), QString());
}

TEST(DocumentConverterPdfData, WritesEveryLineExactlyOnceAsText)
{
    const int lineCount = 400;
    auto document = numberedLines(lineCount);
    const QByteArray bytes = DocumentConverter::pdfData(*document, {});
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_GT(pdf.pages, 5);
    for (int line = 1; line <= lineCount; ++line) {
        const QString expected = QStringLiteral("Line ") + QString::number(line) + QStringLiteral(" of");
        ASSERT_EQ(pdf.text.count(expected), 1) << line;
    }
    // Lines follow each other across page ends: the first line of page 2 follows the last of page 1.
    const QStringList first = test::pdfPageText(bytes, 1).split(u'\n', Qt::SkipEmptyParts);
    const QStringList second = test::pdfPageText(bytes, 2).split(u'\n', Qt::SkipEmptyParts);
    const int lastOfFirst = QRegularExpression(QStringLiteral("Line (\\d+)")).match(first.last()).captured(1).toInt();
    const int firstOfSecond = QRegularExpression(QStringLiteral("Line (\\d+)")).match(second.first()).captured(1).toInt();
    EXPECT_EQ(firstOfSecond, lastOfFirst + 1);
}

TEST(DocumentConverterPdfData, UsesThePaperSizeAndMarginsOfTheAttributes)
{
    auto document = numberedLines(3);
    DocumentAttributes attributes;
    attributes.paperSize = QSizeF(300, 400);
    attributes.leftMargin = 100.0;
    attributes.topMargin = 0.0;
    const QByteArray bytes = DocumentConverter::pdfData(*document, attributes);
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_EQ(pdf.pageSize, QSizeF(300, 400));
    // The text starts at the left margin: pdftotext's bounding boxes give the first word's position.
    const test::DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("boxes.pdf"), bytes);
    const test::ProgramRun boxes = test::runProgram({.executable = QStringLiteral("/usr/bin/pdftotext"),
        .arguments = {QStringLiteral("-bbox"), url.path(), QStringLiteral("-")}});
    const QRegularExpressionMatch word = QRegularExpression(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\""))
                                             .match(QString::fromUtf8(boxes.standardOutput));
    ASSERT_TRUE(word.hasMatch());
    EXPECT_NEAR(word.captured(1).toDouble(), 100, 1.5);
    EXPECT_LT(word.captured(2).toDouble(), 5);
}

TEST(DocumentConverterPdfData, RefusesAnUnusablePaperSize)
{
    for (const QSizeF size : {QSizeF(50, 50), QSizeF(612, 14401), QSizeF(std::nan(""), 792)}) {
        auto document = numberedLines(1);
        DocumentAttributes attributes;
        attributes.paperSize = size;
        EXPECT_EQ(pdfError(*document, attributes), QStringLiteral("The document page size is invalid."));
    }
    auto document = numberedLines(1);
    DocumentAttributes attributes;
    attributes.paperSize = QStringLiteral("A4");
    EXPECT_EQ(test::readBackPdf(DocumentConverter::pdfData(*document, attributes)).pageSize, QSizeF(612, 792));
}

TEST(DocumentConverterPdfData, WritesTwoThousandPagesAndRefusesOneMore)
{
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
    TextAttachment{.fileBytes = test::buildPicture(10, 10), .bounds = QSizeF(100, 2000), .cellSize = {}}.insert(cursor);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("after"));
    EXPECT_EQ(pdfError(*document), QStringLiteral("The text could not fit on the document page."));
}

TEST(DocumentConverterPdfData, StopsWhenTheTaskIsCancelled)
{
    auto document = numberedLines(10);
    std::stop_source source;
    source.request_stop();
    const CancellationScope scope(source.get_token());
    EXPECT_THROW(DocumentConverter::pdfData(*document, {}), CancellationError);
}

} // namespace
} // namespace sorvane
