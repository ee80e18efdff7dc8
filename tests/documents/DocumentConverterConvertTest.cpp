/*
 * Runs DocumentConverter from a file on disk to the finished artifact and checks what a reader of
 * each format gets back. Tests write or pick a file, identify it, then convert it through
 * convertTo, or through convertError when a refusal is expected. Conversion reads the file anew,
 * which some tests use by changing it after it was identified. textOf hides the difference between
 * formats so that one expectation can serve several outputs.
 */
#include "documents/DocumentConverter.h"

#include "documents/RtfReader.h"
#include "DocumentTestFiles.h"
#include "PdfReadBack.h"
#include "PictureBuilder.h"
#include "platform/ConversionError.h"
#include "platform/xml/XmlDocument.h"
#include "ProgramRun.h"
#include "wordpackage/DOCXPackage.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace sorvane {
namespace {

using test::DocumentTestFiles;

// Unwraps the result at once, so use it just for files that must be identified.
DetectedFile identified(const FileUrl& url)
{
    return DocumentConverter::identify(url).value();
}

// Converts with default options and expects exactly one artifact. With an empty result at(0)
// throws, which ends the test instead of reading past the end.
ConversionArtifact convertTo(const DetectedFile& file, OutputFormat format)
{
    const std::vector<ConversionArtifact> artifacts = DocumentConverter::convert({file, format, {}});
    EXPECT_EQ(artifacts.size(), 1u);
    return artifacts.at(0);
}

// Returns an empty string when the conversion succeeds, so a comparison with a message fails in
// that case too.
QString convertError(const DetectedFile& file, OutputFormat format)
{
    try {
        DocumentConverter::convert({file, format, {}});
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QString();
}

// Builds little-endian UTF-16 with its byte order mark: ü (U+00FC) becomes FC 00. The loop goes by
// code units, so a surrogate pair comes out as two units in order.
QByteArray utf16WithMark(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar character : text) {
        bytes.append(static_cast<char>(character.unicode() & 0xFF));
        bytes.append(static_cast<char>(character.unicode() >> 8));
    }
    return bytes;
}

// What a user sees of each output: the text a reader of the format gets back.
QString textOf(const ConversionArtifact& artifact, OutputFormat format)
{
    switch (format) {
    case OutputFormat::rtf:
        return RtfReader::read(artifact.data).text->toPlainText();
    case OutputFormat::pdf:
        return test::readBackPdf(artifact.data).text;
    case OutputFormat::docx: {
        const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(artifact.data);
        XmlDocument document = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
        QStringList texts;
        // The text elements are joined with nothing between them, so words split over runs stay
        // whole, but paragraph ends vanish. Search for pieces that lie within one paragraph.
        for (const XmlNode& text : document.select(QStringLiteral("//*[local-name()='t']")))
            texts.append(text.text());
        return texts.join(QString());
    }
    // HTML comes back as raw source, tags included, so an expected piece must not be broken by
    // markup or written with entities.
    default:
        return QString::fromUtf8(artifact.data);
    }
}

TEST(DocumentConverterConvert, ConvertsUtf16TextToEveryOfferedFormat)
{
    const DocumentTestFiles files;
    // The CRLF separates two lines that are looked for one by one, because the outputs mark a line
    // end differently.
    const DetectedFile file = identified(files.write(QStringLiteral("notes.txt"), utf16WithMark(QStringLiteral("Grüße aus Köln\r\nzweite Zeile"))));
    for (const OutputFormat format : file.formats) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const ConversionArtifact artifact = convertTo(file, format);
        EXPECT_EQ(artifact.suggestedName, QStringLiteral("notes.") + fileExtension(format));
        const QString text = textOf(artifact, format);
        EXPECT_TRUE(text.contains(QStringLiteral("Grüße aus Köln"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("zweite Zeile")));
    }
    // Plain text is not offered for a plain text file, so asking for it is refused.
    EXPECT_EQ(convertError(file, OutputFormat::txt), QStringLiteral("This output format is not available for this file."));
}

TEST(DocumentConverterConvert, SetsPlainTextInHelvetica)
{
    const DocumentTestFiles files;
    const DetectedFile file = identified(files.write(QStringLiteral("a.txt"), "Helvetica text"));
    const QByteArray rtf = convertTo(file, OutputFormat::rtf).data;
    EXPECT_TRUE(rtf.contains("Helvetica;"));
    // RTF font sizes are half points, so fs24 is 12 points.
    EXPECT_TRUE(rtf.contains("\\fs24 Helvetica text"));
}

TEST(DocumentConverterConvert, RefusesTextThatDoesNotDecode)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("a.txt"), "text");
    // Identified while the content was still good, so the refusals below must come from the
    // conversion.
    DetectedFile file = identified(url);
    // The file changed after identification: it now holds a NUL byte.
    files.write(QStringLiteral("a.txt"), QByteArray("te\0xt", 5));
    EXPECT_EQ(convertError(file, OutputFormat::rtf),
        QStringLiteral("The text encoding could not be read. UTF-8, UTF-16, and UTF-32 are supported."));
    // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte.
    files.write(QStringLiteral("a.txt"), "bad \xC3\x28 bytes");
    EXPECT_EQ(convertError(file, OutputFormat::pdf),
        QStringLiteral("The text encoding could not be read. UTF-8, UTF-16, and UTF-32 are supported."));
    const DetectedFile html = identified(files.write(QStringLiteral("a.html"), "<p>x</p>"));
    // The byte FF never occurs in UTF-8. HTML has its own wording for this refusal.
    files.write(QStringLiteral("a.html"), "<p>\xFF</p>");
    EXPECT_EQ(convertError(html, OutputFormat::rtf), QStringLiteral("The HTML text encoding could not be read."));
}

TEST(DocumentConverterConvert, AnEmptyTextBecomesOneBlankLetterPage)
{
    const DocumentTestFiles files;
    const DetectedFile file = identified(files.write(QStringLiteral("empty.txt"), ""));
    const test::PdfReadBack pdf = test::readBackPdf(convertTo(file, OutputFormat::pdf).data);
    EXPECT_EQ(pdf.pages, 1);
    // US Letter in points: 8.5 by 11 inches at 72 points each.
    EXPECT_EQ(pdf.pageSize, QSizeF(612, 792));
}

TEST(DocumentConverterConvert, RefusesAnEmptyOutput)
{
    const DocumentTestFiles files;
    // Valid RTF with no text in it, so plain text output would have zero bytes. The empty file
    // above still converts to PDF, since a blank page is not an empty output.
    const DetectedFile file = identified(files.write(QStringLiteral("empty.rtf"), "{\\rtf1\\ansi }"));
    EXPECT_EQ(convertError(file, OutputFormat::txt),
        QStringLiteral("The converter produced an empty file. Your original has not changed."));
}

TEST(DocumentConverterConvert, PlainTextOutputLeavesPicturesOut)
{
    const DocumentTestFiles files;
    QFile fixture(test::fixturePath(QStringLiteral("documents/report.rtf")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const DetectedFile file = identified(files.write(QStringLiteral("report.rtf"), fixture.readAll()));
    const QString text = QString::fromUtf8(convertTo(file, OutputFormat::txt).data);
    // The picture's placeholder character must go as well, while the caption next to it stays.
    EXPECT_FALSE(text.contains(QChar(0xFFFC)));
    EXPECT_TRUE(text.contains(QStringLiteral("Figure 1:")));
}

// Runs the step with standard error sent to a file, and returns what was written there.
std::string standardErrorOf(const std::function<void()>& step)
{
    // Flushes what is already buffered, so that it reaches the real standard error and is not
    // counted as the step's output.
    std::fflush(stderr);
    char name[] = "/tmp/srn-stderr-XXXXXX";
    // mkstemp fills in the X characters in place, which is why the name is a writable array.
    const int file = mkstemp(name);
    EXPECT_GE(file, 0);
    // Keeps a copy of the real standard error to restore later. Swapping descriptor 2 itself also
    // catches what C libraries such as libpng print.
    const int saved = dup(2);
    dup2(file, 2);
    step();
    // Must come before descriptor 2 is restored, or buffered output of the step would miss the
    // file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    char buffer[4096];
    // The duplicated descriptor shares its offset with this one, so after the step it stands at
    // the end of what was written. Without the seek nothing would be read.
    lseek(file, 0, SEEK_SET);
    for (ssize_t count; (count = read(file, buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<size_t>(count));
    close(file);
    unlink(name);
    return written;
}

// A damaged picture is refused the same way for every output that would carry it, PDF among them, with
// libpng's reason in the refusal and nothing on standard error; plain text, which leaves pictures out, goes on.
TEST(DocumentConverterConvert, RefusesADamagedPictureForEveryOutputThatCarriesIt)
{
    const DocumentTestFiles files;
    // The header stays whole and gives the size; the 30 bytes cut off are the 12-byte end chunk
    // and 18 bytes before it.
    QByteArray png = test::buildPicture(40, 30);
    png.chop(30); // the end of the picture data and the end chunk
    const DetectedFile file = identified(files.write(QStringLiteral("damaged.rtf"),
        "{\\rtf1 Before {\\pict\\pngblip\\picwgoal600\\pichgoal450 " + png.toHex() + "} after\\par}"));
    const QString sentence = QStringLiteral("This document contains an embedded object that cannot be preserved in this "
                                            "format. Export that object as an image first.");
    std::vector<QString> refusals;
    const std::string written = standardErrorOf([&] {
        for (const OutputFormat format : {OutputFormat::docx, OutputFormat::html, OutputFormat::pdf})
            refusals.push_back(convertError(file, format));
        // The two spaces are the ones on either side of the picture group, which itself leaves
        // nothing behind.
        EXPECT_EQ(QString::fromUtf8(convertTo(file, OutputFormat::txt).data), QStringLiteral("Before  after"));
    });
    for (const QString& refusal : refusals) {
        // Compares only the beginning, because libpng's reason follows the sentence.
        EXPECT_TRUE(refusal.startsWith(sentence)) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QLatin1String("libpng: "))) << refusal.toStdString();
        // Equal to the first refusal, so the message does not depend on the output format.
        EXPECT_EQ(refusal, refusals.front());
    }
    EXPECT_EQ(written, std::string());
}

TEST(DocumentConverterConvert, NamesTheArtifactAfterTheLastExtensionOnly)
{
    const DocumentTestFiles files;
    const DetectedFile file = identified(files.write(QStringLiteral("Report.final.rtf"), "{\\rtf1 x}"));
    // Only ".rtf" is replaced; ".final" belongs to the name.
    EXPECT_EQ(convertTo(file, OutputFormat::pdf).suggestedName, QStringLiteral("Report.final.pdf"));
}

TEST(DocumentConverterConvert, RefusesFormatsTheFileDoesNotOffer)
{
    const DocumentTestFiles files;
    const DetectedFile file = identified(files.write(QStringLiteral("a.rtf"), "{\\rtf1 x}"));
    // RTF is the file's own format, and the other two are not document outputs. All three get the
    // same message.
    for (const OutputFormat format : {OutputFormat::jpeg, OutputFormat::rtf, OutputFormat::mp4})
        EXPECT_EQ(convertError(file, format), QStringLiteral("This output format is not available for this file."));
}

TEST(DocumentConverterConvert, RefusesADocumentThatGrewBeyondTheLimit)
{
    const DocumentTestFiles files;
    const DetectedFile file = identified(files.write(QStringLiteral("big.txt"), "small"));
    // 300 MB is over the 256 MB limit, while the file was identified at 5 bytes, so the size has
    // to be checked again on conversion. A sparse file reaches that length without filling the
    // disk.
    files.writeSparse(QStringLiteral("big.txt"), "small", 300LL * 1024 * 1024);
    EXPECT_EQ(convertError(file, OutputFormat::rtf),
        QStringLiteral("This document exceeds the 256 MB document-processing limit."));
}

TEST(DocumentConverterConvert, HandsPdfInputToThePdfConverter)
{
    // PDF input reaches the PDF converter: the report's first page has no text of its own, and a locked
    // document asks for its password.
    const DetectedFile report = identified(FileUrl::fromPath(test::fixturePath(QStringLiteral("pdf/report.pdf"))));
    EXPECT_EQ(convertError(report, OutputFormat::txt),
        QStringLiteral("PDF page 1 has no extractable text. Enable Recognize scanned text, or choose Word with "
                       "Preserve page appearance."));
    const DetectedFile locked = identified(FileUrl::fromPath(test::fixturePath(QStringLiteral("pdf/locked.pdf"))));
    // No password is passed with the default options, so the locked document must ask for one
    // instead of yielding text.
    EXPECT_EQ(convertError(locked, OutputFormat::txt), QStringLiteral("Enter the correct password to unlock this PDF."));
}

TEST(DocumentConverterConvert, ConvertsTheReportFixturesToEveryFormat)
{
    // Each piece has to survive textOf for each format, including raw HTML, so none may span a
    // paragraph end or a change of markup.
    const QStringList expected{QStringLiteral("Field report"), QStringLiteral("three"), QStringLiteral("early spring"),
        QStringLiteral("Größe"), QStringLiteral("First finding"), QStringLiteral("North"), QStringLiteral("4.5 m"),
        QStringLiteral("Large red closing remark.")};
    for (const char* name : {"documents/report.rtf", "documents/report.html", "documents/report.doc", "documents/report.docx"}) {
        const DetectedFile file = identified(FileUrl::fromPath(test::fixturePath(QString::fromLatin1(name))));
        // Goes by the formats the file itself offers, so a newly offered format is tested here
        // without a change.
        for (const OutputFormat format : file.formats) {
            SCOPED_TRACE(std::string(name) + " to " + rawValue(format).toStdString());
            const ConversionArtifact artifact = convertTo(file, format);
            const QString text = textOf(artifact, format);
            for (const QString& piece : expected)
                EXPECT_TRUE(text.contains(piece)) << piece.toStdString() << " in " << text.toStdString();
            if (format == OutputFormat::docx) {
                const test::DocumentTestFiles folder;
                const FileUrl written = folder.write(QStringLiteral("check.docx"), artifact.data);
                // unzip -t checks the stored checksum of each entry, which gives a second opinion
                // on the archive besides extractParts. The folder object stays in scope until the
                // program has finished.
                const test::ProgramRun unzip = test::runProgram(
                    {.executable = QStringLiteral("/usr/bin/unzip"), .arguments = {QStringLiteral("-t"), written.path()}});
                EXPECT_TRUE(unzip.outcome.isSuccess()) << unzip.standardOutput.constData();
            }
        }
    }
}

} // namespace
} // namespace sorvane
