/*
 * Runs plain text through DocumentConverter and checks where pages and lines end. The PDFs are
 * read back with poppler's tools, so the tests judge the text and page count that a reader gets,
 * not the writer's internals. Most of them work at a boundary: a page that is exactly full, a word
 * longer than a line, the last page allowed. The form feed is also followed into RTF, HTML and
 * DOCX.
 */
#include "documents/DocumentConverter.h"

#include "DocumentTestFiles.h"
#include "PdfReadBack.h"
#include "platform/ConversionError.h"
#include "wordpackage/DOCXPackage.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using test::DocumentTestFiles;

// A plain-text file converted as the application converts it.
QByteArray converted(const QByteArray& text, OutputFormat format)
{
    const DocumentTestFiles files;
    // value() and at(0) throw if the text isn't recognised or nothing is produced. conversionError
    // catches only ConversionError, so such a failure isn't mistaken for a refusal.
    const DetectedFile file = DocumentConverter::identify(files.write(QStringLiteral("text.txt"), text)).value();
    return DocumentConverter::convert({file, format, {}}).at(0).data;
}

QString conversionError(const QByteArray& text, OutputFormat format)
{
    try {
        converted(text, format);
    } catch (const ConversionError& error) {
        return error.message();
    }
    // Without an error the result is a null string, which can't equal an expected message.
    return QString();
}

QStringList linesOf(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Helvetica 12 on US Letter with the default margins holds 40 lines a page.
constexpr int linesPerPage = 40;

TEST(PdfWriterPlainText, AFinalLineEndOnAFullPageOpensNoPage)
{
    // Splitting 40 line ends gives 41 pieces, the last one empty. That empty piece must not open a
    // second page.
    const QByteArray bytes = converted(QByteArray("line\n").repeated(linesPerPage), OutputFormat::pdf);
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(linesOf(test::pdfPageText(bytes, 1)), QStringList(linesPerPage, QStringLiteral("line")));
    // One line more does need the second page.
    EXPECT_EQ(test::readBackPdf(converted(QByteArray("line\n").repeated(linesPerPage + 1), OutputFormat::pdf)).pages, 2);
}

TEST(PdfWriterPlainText, WritesEachLineOnExactlyOnePage)
{
    // Short lines, and one long paragraph that wraps and runs over the page ends.
    QByteArray text;
    for (int line = 1; line <= 100; ++line)
        text += "Line " + QByteArray::number(line) + " of the text\n";
    for (int word = 1; word <= 2500; ++word)
        text += "w" + QByteArray::number(word) + ' ';
    const QByteArray bytes = converted(text, OutputFormat::pdf);
    const test::PdfReadBack pdf = test::readBackPdf(bytes);
    // The hundred short lines fill two and a half pages of 40 lines, so with four pages or more
    // the long paragraph has crossed a page end.
    ASSERT_GE(pdf.pages, 4);
    for (int line = 1; line <= 100; ++line)
        EXPECT_EQ(pdf.text.count(QStringLiteral("Line ") + QString::number(line) + QStringLiteral(" of")), 1) << line;
    // Whitespace includes the form feed that pdftotext puts after each page, so words on either
    // side of a page end come apart. None of the words in the short lines starts with "w".
    const QStringList words = pdf.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList numbered;
    for (const QString& word : words)
        if (word.startsWith(u'w'))
            numbered.append(word);
    QStringList expected;
    for (int word = 1; word <= 2500; ++word)
        expected.append(QStringLiteral("w") + QString::number(word));
    // Comparing the full lists catches a word that is lost, repeated or out of order at a page
    // end.
    EXPECT_EQ(numbered, expected);
}

TEST(PdfWriterPlainText, BreaksAWordLongerThanALineWhereTheLineEnds)
{
    const QByteArray word = QByteArray("x").repeated(5000);
    const QByteArray bytes = converted(word, OutputFormat::pdf);
    // The form feeds between pages are removed, or they would count as characters of the word.
    const QStringList lines = linesOf(test::readBackPdf(bytes).text.remove(u'\f'));
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines.join(QString()), QString::fromLatin1(word));
    // Every line but the last is filled to the same width: the word breaks only where a line ends.
    for (qsizetype line = 1; line + 1 < lines.size(); ++line)
        EXPECT_EQ(lines[line].size(), lines[0].size()) << line;
}

TEST(PdfWriterPlainText, AFormFeedBeginsANewPageInEveryOutput)
{
    const QByteArray text("First page.\fSecond page.");
    const QByteArray pdf = converted(text, OutputFormat::pdf);
    EXPECT_EQ(test::readBackPdf(pdf).pages, 2);
    EXPECT_EQ(test::pdfPageText(pdf, 1).trimmed(), QStringLiteral("First page."));
    EXPECT_EQ(test::pdfPageText(pdf, 2).trimmed(), QStringLiteral("Second page."));

    const QString rtf = QString::fromLatin1(converted(text, OutputFormat::rtf));
    // The doubled escapes stand for one literal backslash, so this looks for the RTF control word
    // \page between the two sentences.
    EXPECT_TRUE(rtf.contains(QRegularExpression(QStringLiteral("First page\\.\\\\page\\s*Second page\\.")))) << rtf.toStdString();

    const QString html = QString::fromUtf8(converted(text, OutputFormat::html));
    const qsizetype first = html.indexOf(QStringLiteral("First page."));
    const qsizetype breakAt = html.indexOf(QStringLiteral("page-break-before:always"));
    const qsizetype second = html.indexOf(QStringLiteral("Second page."));
    // indexOf gives -1 for a missing text, and the chain starting at first >= 0 fails for any of
    // the three.
    EXPECT_TRUE(first >= 0 && breakAt > first && second > breakAt) << html.toStdString();

    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(converted(text, OutputFormat::docx));
    const QString document = QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
    // The dot doesn't match a line end, so the break has to stand on the same line of XML as both
    // texts, after the first w:t is closed.
    EXPECT_TRUE(document.contains(QRegularExpression(QStringLiteral("First page\\.</w:t>.*<w:br w:type=\"page\"/>.*Second page\\."))));
}

TEST(PdfWriterPlainText, WritesTwoThousandPagesAndRefusesOneMore)
{
    // The text ends with its 2000th form feed, which opens no page 2001, just as a final line end
    // opens none. Text after it does need that page and is refused.
    EXPECT_EQ(test::readBackPdf(converted(QByteArray("page\f").repeated(2000), OutputFormat::pdf)).pages, 2000);
    EXPECT_EQ(conversionError(QByteArray("page\f").repeated(2000) + "one more", OutputFormat::pdf),
        QStringLiteral("This conversion exceeds 2,000 pages. Split the document first."));
}

} // namespace
} // namespace sorvane
