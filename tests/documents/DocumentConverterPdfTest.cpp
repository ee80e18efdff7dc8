/*
 * Runs DocumentConverter::convertPDF and the steps beneath it on fixture files and on PDFs
 * assembled here object by object, then checks the text, the Word package or the refusal message
 * that comes out. The helpers form a chain: textPdf or scannedPdf makes the bytes, a
 * DocumentTestFiles folder gives them a path, pdfInput wraps the path as a detected file, and
 * errorOf, wordText or pageSizes reduces the result to something comparable. Later tests cover
 * cancellation through stop tokens and thread interruption, and the limits on picture bytes and
 * pixel sizes. Refusals are compared by their full wording, so a changed message needs a change
 * here too.
 */
#include "documents/DocumentConverter.h"

#include "documents/DocumentConverterSteps.h"
#include "DocumentTestFiles.h"
#include "PdfFixtureBuilder.h"
#include "platform/BoundedPool.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/xml/XmlDocument.h"
#include "ProgramRun.h"
#include "wordpackage/DOCXPackage.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stop_token>
#include <thread>

namespace sorvane {
namespace {

using test::DocumentTestFiles;

// One page of a text PDF: its lines in Helvetica 12 from the top left, its size and rotation.
struct TextPageSpec {
    // The bytes go between the parentheses of a PDF string just as they are, so a line must not
    // hold a backslash or an unbalanced parenthesis.
    QList<QByteArray> lines;
    // Width and height before rotation, in points; a page with rotate 90 is displayed with the two
    // exchanged.
    QSizeF size{612, 792};
    int rotate = 0;
};

// A PDF whose pages hold lines of real text in the standard Helvetica font (no text at all for a page without
// lines).
QByteArray textPdf(const std::vector<TextPageSpec>& pages)
{
    // Objects 1 to 3 are the catalog, the page tree and the font. After them come two objects for
    // every page, first its content stream and then the page itself, so the first page uses 4 and
    // 5, the second 6 and 7.
    std::vector<QByteArray> objects; // object n is objects[n - 1]
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    // Holds the place of object 2, the page tree, which can be written only when the numbers of
    // the pages are known. Without it the font would become object 2 and the references to 3 0 R
    // would be wrong.
    objects.push_back({});
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray kids;
    for (const TextPageSpec& page : pages) {
        QByteArray content;
        // PDF measures y from the bottom edge, so the first baseline lies 72 points below the top.
        // On a page 792 high the lines stand at 720, 702, 684 and so on.
        double y = page.size.height() - 72;
        for (const QByteArray& line : page.lines) {
            // Every line is a text object of its own, because Td moves relative to the line before
            // it and a fresh BT starts again from the origin.
            content += "BT /F1 12 Tf 72 " + test::pdfNumber(y) + " Td (" + line + ") Tj ET\n";
            y -= 18;
        }
        // The length counts the content alone; the line feed before endstream is not part of it.
        objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                          + "\nendstream");
        QByteArray pageObject = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + test::pdfNumber(page.size.width())
                                + " " + test::pdfNumber(page.size.height()) + "] /Rotate "
                                + QByteArray::number(page.rotate) + " /Resources << /Font << /F1 3 0 R >> >> /Contents "
                                + QByteArray::number(objects.size()) + " 0 R >>";
        objects.push_back(pageObject);
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    return test::pdfWithObjects(objects);
}

// A PDF of one page holding only a picture: lines of words drawn at 200 DPI in grey, with no text layer, as a
// scanner writes them. A tall page takes the recogniser many seconds.
QByteArray scannedPdf(double heightInPoints)
{
    // 612 points at 200 dots per inch are 612 * 200 / 72 = 1700 pixels. The height is rounded up,
    // so a page of 2500 points gives 6945 rows.
    const int width = 1700;
    const int height = int(std::ceil(heightInPoints * 200 / 72));
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the picture before the
        // picture is converted.
        QPainter painter(&picture);
        QFont font(QStringLiteral("Nimbus Sans"));
        // 33 pixels at 200 DPI are about 12 points (33 * 72 / 200 = 11.88), an ordinary size for
        // body text.
        font.setPixelSize(33);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Baselines are 44 pixels apart and stop 20 short of the bottom edge. With 6945 rows they
        // run from 140 to 6916, which makes 155 lines to recognise.
        for (int baseline = 140; baseline < height - 20; baseline += 44)
            painter.drawText(100, baseline, QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789"));
    }
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray samples;
    // QImage may pad its rows to a multiple of four bytes, while a PDF image expects them packed.
    // Copying just width bytes of a row leaves any padding out.
    for (int y = 0; y < grey.height(); ++y)
        samples.append(reinterpret_cast<const char*>(grey.constScanLine(y)), width);
    // qCompress writes the length in four bytes before the zlib stream that FlateDecode reads.
    const QByteArray deflated = qCompress(samples).mid(4);
    // An image is drawn into a unit square, so the cm operator stretches it to 612 points wide and
    // to the page's height.
    const QByteArray content = "q 612 0 0 " + test::pdfNumber(heightInPoints) + " 0 0 cm /Scan Do Q";
    return test::pdfWithObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " + test::pdfNumber(heightInPoints)
            + "] /Resources << /XObject << /Scan 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
            + QByteArray::number(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length "
            + QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream",
    });
}

// Builds the description by hand instead of running detection, so even a file that is no proper
// PDF reaches the converter as one and meets its own error handling.
DetectedFile pdfInput(const FileUrl& url)
{
    return DetectedFile(url, InputKind::pdf, QStringLiteral("PDF document"), 0, 1, std::nullopt,
                        {OutputFormat::txt, OutputFormat::docx}, std::nullopt);
}

ConversionOptions optionsWith(QString password = {}, PDFWordMode mode = PDFWordMode::editable)
{
    ConversionOptions options;
    options.password = std::move(password);
    options.pdfWordMode = mode;
    return options;
}

// The marker for success is a text that no expected message equals, so a missing refusal fails the
// comparison and shows plainly in the output. A test can also ask for "some refusal" by comparing
// for inequality with it.
QString errorOf(const ConversionRequest& request)
{
    try {
        DocumentConverter::convertPDF(request);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

QString fixture(const char* name)
{
    return test::fixturePath(QStringLiteral("pdf/") + QLatin1String(name));
}

// The w and h attributes of a page size carry the w: prefix, so they are found only together with
// this namespace.
const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

XmlDocument documentXml(const QByteArray& docx)
{
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(docx);
    // at() throws when the package has no main document part, which fails the test instead of
    // parsing nothing.
    return XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
}

QString wordText(const QByteArray& docx)
{
    // Joins the text runs without any separator, so paragraphs and pages run together: "Upright
    // page" and "Turned page" come back as "Upright pageTurned page". Expected values must be
    // written that way.
    XmlDocument document = documentXml(docx);
    QString text;
    // Matching on local-name() finds the elements whatever prefix they use and spares registering
    // the namespace for the query.
    for (const XmlNode& node : document.select(QStringLiteral("//*[local-name()='t']")))
        text += node.text();
    return text;
}

// Every section's page size in twips, as width x height.
QStringList pageSizes(const QByteArray& docx)
{
    XmlDocument document = documentXml(docx);
    QStringList sizes;
    // One entry per section, so the length of the list also tells how many sections the document
    // has. A twip is a twentieth of a point: Letter, 612 by 792, reads 12240x15840.
    for (const XmlNode& size : document.select(QStringLiteral("//*[local-name()='pgSz']")))
        sizes.append(size.attribute(QStringLiteral("w"), wordNamespace).value_or(QString()) + u'x'
                     + size.attribute(QStringLiteral("h"), wordNamespace).value_or(QString()));
    return sizes;
}

void expectValidZip(const QByteArray& docx)
{
    const DocumentTestFiles folder;
    const FileUrl written = folder.write(QStringLiteral("check.docx"), docx);
    // unzip -t unpacks the members in memory and checks their checksums, which gives a judgement
    // on the package that is independent of the project's own reader.
    const test::ProgramRun unzip = test::runProgram(
        {.executable = QStringLiteral("/usr/bin/unzip"), .arguments = {QStringLiteral("-t"), written.path()}});
    EXPECT_TRUE(unzip.outcome.isSuccess()) << unzip.standardOutput.constData();
}

TEST(DocumentConverterPdf, UnlocksOnlyWithTheRightPasswordAndRefusesCopyProtectedDocuments)
{
    const QString locked = QStringLiteral("Enter the correct password to unlock this PDF.");
    struct Case {
        const char* file;
        QString password;
        QString expected;
    } cases[] = {
        {"locked.pdf", QString(), locked},
        {"locked.pdf", QStringLiteral("wrong-pw"), locked},
        {"nocopy.pdf", QString(),
         QStringLiteral("This PDF does not allow copying or extraction. Use an unrestricted copy from its owner.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with " + c.password.toStdString());
        EXPECT_EQ(errorOf({pdfInput(FileUrl::fromPath(fixture(c.file))), OutputFormat::txt, optionsWith(c.password)}),
                  c.expected);
    }
    // Either password opens the file. The page is selected as well, so the check covers a
    // selection made in a document that had to be unlocked first.
    for (const QString& password : {QStringLiteral("user-pw"), QStringLiteral("owner-pw")}) {
        ConversionOptions options = optionsWith(password);
        options.pages = QStringLiteral("2");
        const QString text = QString::fromUtf8(DocumentConverter::convertPDF(
            {pdfInput(FileUrl::fromPath(fixture("locked.pdf"))), OutputFormat::txt, options}));
        EXPECT_TRUE(text.contains(QStringLiteral("three sites in early spring"))) << text.toStdString();
    }
}

// The PDF encrypted by qpdf with the given options and passwords, written beside the test's other files.
FileUrl encrypted(const DocumentTestFiles& files, const QString& name, const QByteArray& pdf,
                  const QStringList& encryption)
{
    const FileUrl plain = files.write(name + QStringLiteral("-plain.pdf"), pdf);
    const QString output = QFileInfo(plain.path()).dir().filePath(name + QStringLiteral(".pdf"));
    // qpdf refuses to write RC4 encryption unless weak cryptography is allowed explicitly, and
    // some of the cases need it.
    QStringList arguments{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt")};
    // The list starts with the user password, the owner password and the key length, in the order
    // qpdf expects, followed by options for that key length. The "--" ends the encryption part, so
    // the paths after it are not read as options.
    arguments << encryption << QStringLiteral("--") << plain.path() << output;
    const test::ProgramRun run = test::runProgram({.executable = QStringLiteral("/usr/bin/qpdf"), .arguments = arguments});
    EXPECT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
    return FileUrl::fromPath(output);
}

// A password opens a locked document and is given to nothing else: a document that opens without one (its
// owner alone set a password) converts in every mode with whatever password the batch carries. A password
// beyond ASCII opens the handlers up to revision 4 in PDFDocEncoding, as their standard asks, and the newer
// ones in UTF-8.
TEST(DocumentConverterPdf, GivesThePasswordOnlyToALockedDocumentInTheFormThatUnlocksIt)
{
    const DocumentTestFiles files;
    const QByteArray pdf = textPdf({{{"Efficient workflows save time."}}});
    // Both accented letters exist in PDFDocEncoding as single bytes but take two bytes each in
    // UTF-8, so the two forms of this password differ.
    const QString umlauts = QStringLiteral("p\u00e4ssw\u00f6rd");
    const struct {
        const char* name;
        QStringList encryption;
        QString password;
    } cases[] = {
        {"owner password only, AES-128", {QString(), QStringLiteral("owner"), QStringLiteral("128"),
                                          QStringLiteral("--use-aes=y")}, QStringLiteral("user")},
        {"owner password only, RC4", {QString(), QStringLiteral("owner"), QStringLiteral("40")}, QStringLiteral("user")},
        {"user password", {QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256")},
         QStringLiteral("user")},
        {"non-ASCII password, AES-128", {umlauts, QStringLiteral("owner"), QStringLiteral("128"),
                                         QStringLiteral("--use-aes=y")}, umlauts},
        {"non-ASCII password, RC4", {umlauts, QStringLiteral("owner"), QStringLiteral("128"),
                                     QStringLiteral("--use-aes=n")}, umlauts},
        {"non-ASCII password, AES-256", {umlauts, QStringLiteral("owner"), QStringLiteral("256")}, umlauts},
    };
    for (const auto& row : cases) {
        // Makes a file name from the case name: "owner password only, RC4" becomes
        // "owner-password-only-RC4". The names must differ, as the files share one folder.
        const FileUrl url = encrypted(files, QString::fromLatin1(row.name).replace(u' ', u'-').remove(u','), pdf,
                                      row.encryption);
        // Returns a refusal as text instead of letting it escape, so the loop carries on with the
        // other modes and the message appears in the failure.
        const auto converted = [&](OutputFormat format, PDFWordMode mode) {
            try {
                return QString::fromUtf8(
                    DocumentConverter::convertPDF({pdfInput(url), format, optionsWith(row.password, mode)}));
            } catch (const ConversionError& error) {
                return QStringLiteral("refused: ") + error.message();
            }
        };
        for (const PDFWordMode mode : {PDFWordMode::editable, PDFWordMode::layout, PDFWordMode::appearance}) {
            SCOPED_TRACE(std::string(row.name) + " " + rawValue(mode).toStdString());
            const QString docx = converted(OutputFormat::docx, mode);
            // The Word bytes are not valid UTF-8 text, but the prefix is all that is looked at
            // here, so decoding them as such does no harm.
            EXPECT_FALSE(docx.startsWith(QStringLiteral("refused: "))) << docx.toStdString();
        }
        EXPECT_EQ(converted(OutputFormat::txt, PDFWordMode::editable), QStringLiteral("Efficient workflows save time.\n"))
            << row.name;
    }
    // The PDFDocEncoding form is tried for the password as typed, not for another one.
    const FileUrl rc4 = encrypted(files, QStringLiteral("wrong"), pdf,
                                  {umlauts, QStringLiteral("owner"), QStringLiteral("128"), QStringLiteral("--use-aes=n")});
    // This password has only the first of the two accented letters, so it is close to the right
    // one and can be written in both encodings, yet it must not unlock the file.
    EXPECT_EQ(errorOf({pdfInput(rc4), OutputFormat::txt, optionsWith(QStringLiteral("p\u00e4ssword"))}),
              QStringLiteral("Enter the correct password to unlock this PDF."));
}

// The page text gives right-to-left runs as they stand on the page, left to right; the text and Word outputs
// read them as the source does. The office suite's right-to-left paragraphs hold a Hebrew line, an Arabic
// line and a Hebrew line with digits and Latin words; its web export holds an Arabic line and a Latin one.
TEST(DocumentConverterPdf, ReadsRightToLeftTextInItsReadingOrder)
{
    // The letters are given as escapes in logical order, the order in which they are read, so an
    // editor that displays right-to-left text reversed cannot confuse the comparison.
    const QString hebrew = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd");
    // Base letters are expected, not the joined presentation forms that a font uses to draw
    // Arabic.
    const QString arabic = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    // Digits and Latin words keep their own left-to-right order within the line, so reversing the
    // whole line would give "24" and a backwards product name.
    const QString mixed = QStringLiteral("\u05d4\u05de\u05d7\u05d9\u05e8 \u05d4\u05d5\u05d0 42 \u05e9\u05e7\u05dc "
                                         "\u05e2\u05d1\u05d5\u05e8 Sorvane Pro \u05d4\u05d9\u05d5\u05dd");
    const struct {
        const char* file;
        QStringList lines;
    } cases[] = {
        {"right-to-left.pdf", {hebrew, arabic, mixed}},
        {"web-invoice.pdf", {arabic, QStringLiteral("Invoice 42 paid.")}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        const DetectedFile input = pdfInput(FileUrl::fromPath(fixture(row.file)));
        const QString text = QString::fromUtf8(DocumentConverter::convertPDF({input, OutputFormat::txt, {}}));
        EXPECT_EQ(text, row.lines.join(u'\n') + u'\n');
        const QByteArray docx = DocumentConverter::convertPDF({input, OutputFormat::docx, optionsWith()});
        // Lines are joined with nothing between them because wordText puts no separator between
        // paragraphs.
        EXPECT_EQ(wordText(docx), row.lines.join(QString()));
    }
}

TEST(DocumentConverterPdf, ReadsTheScannedPageOnlyWhenRecognitionIsAsked)
{
    const DetectedFile scan = pdfInput(FileUrl::fromPath(fixture("scan.pdf")));
    ConversionOptions options;
    // With recognition off the page is refused, not returned as empty text, and the message names
    // both ways out.
    EXPECT_EQ(errorOf({scan, OutputFormat::txt, options}),
              QStringLiteral("PDF page 1 has no extractable text. Enable Recognize scanned text, or choose Word with "
                             "Preserve page appearance."));
    options.recognizeText = true;
    const QString text = QString::fromUtf8(DocumentConverter::convertPDF({scan, OutputFormat::txt, options}));
    // Text that was recognised comes without a closing line feed here, whereas text taken from a
    // text layer ends with one in the other tests.
    EXPECT_EQ(text, QStringLiteral("Scanned invoice 4711\nTotal due: 96 EUR"));
}

TEST(DocumentConverterPdf, NamesTheDocumentsPageNumberWhenNothingIsRecognisedOnABlankPage)
{
    const DocumentTestFiles files;
    // The third page has no lines and so no text, which makes it the one that needs recognition;
    // the first two are there to give it a number other than 1.
    const FileUrl url = files.write(QStringLiteral("blank-third.pdf"),
                                    textPdf({{{"first"}}, {{"second"}}, {}}));
    const QString expected = QStringLiteral(
        "No readable text was recognized on PDF page 3. Use page-appearance Word output to preserve its image.");
    // With "3" selected the blank page is the first and only one converted, yet the message must
    // still say 3: it uses the number in the document, not the position in the selection.
    for (const QString& pages : {QString(), QStringLiteral("3")}) {
        SCOPED_TRACE(pages.toStdString());
        ConversionOptions options;
        options.pages = pages;
        options.recognizeText = true;
        EXPECT_EQ(errorOf({pdfInput(url), OutputFormat::txt, options}), expected);
    }
}

TEST(DocumentConverterPdf, SeparatesPagesOfPlainTextByTwoLineFeedsAndOnlyBetweenPages)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("three.pdf"),
                                    textPdf({{{"Alpha one", "Alpha two"}}, {{"Beta"}}, {{"Gamma"}}}));
    struct Case {
        QString pages;
        // A page's text ends with its own line feed and the separator adds two more, which makes
        // three between pages and a single one after the last.
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("Alpha one\nAlpha two\n\n\nBeta\n\n\nGamma\n")},
        {QStringLiteral("3, 1"), QStringLiteral("Alpha one\nAlpha two\n\n\nGamma\n")},
        {QStringLiteral("2"), QStringLiteral("Beta\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.toStdString());
        ConversionOptions options;
        options.pages = c.pages;
        EXPECT_EQ(QString::fromUtf8(DocumentConverter::convertPDF({pdfInput(url), OutputFormat::txt, options})),
                  c.expected);
    }
}

TEST(DocumentConverterPdf, ConvertsTheReportToTextAndToWordInBothOwnModes)
{
    // The report's first page holds no text of its own, only its second does.
    const DetectedFile report = pdfInput(FileUrl::fromPath(fixture("report.pdf")));
    EXPECT_EQ(errorOf({report, OutputFormat::txt, {}}),
              QStringLiteral("PDF page 1 has no extractable text. Enable Recognize scanned text, or choose Word with "
                             "Preserve page appearance."));
    // Page 2 must be selected for the extracting modes, since page 1 alone would make them refuse
    // the whole report.
    ConversionOptions secondPage = optionsWith({}, PDFWordMode::editable);
    secondPage.pages = QStringLiteral("2");
    const QString text = QString::fromUtf8(DocumentConverter::convertPDF({report, OutputFormat::txt, secondPage}));
    EXPECT_TRUE(text.startsWith(QStringLiteral("The survey team visited three sites in early spring; the notes below "
                                               "are unedited.\nCentred line with a Größe of 12 — and “quotes”.\n")))
        << text.toStdString();
    for (const QString& piece : {QStringLiteral("First finding"), QStringLiteral("North 4.5 m"),
                                 QStringLiteral("Large red closing remark.")})
        EXPECT_TRUE(text.contains(piece)) << piece.toStdString();

    const QByteArray editable = DocumentConverter::convertPDF({report, OutputFormat::docx, secondPage});
    // The package is checked with an outside program before the project's own reader is used on
    // it, as the two sides of the project could share a mistake.
    expectValidZip(editable);
    const QString words = wordText(editable);
    EXPECT_TRUE(words.contains(QStringLiteral("three sites in early spring"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("Large red closing remark.")));
    // 11906 by 16838 twips are 595.3 by 841.9 points, the size of an A4 page.
    EXPECT_EQ(pageSizes(editable), QStringList{QStringLiteral("11906x16838")});
    // The page's own fonts and styles travel with its text.
    const QString xml = QString::fromUtf8(DOCXPackage::extractParts(editable).at(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral("w:ascii=\"Liberation Serif\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:i/>")));

    // No page selection is set here: appearance mode draws pages as pictures, so the first page
    // needs no text and both pages are converted.
    const QByteArray appearance =
        DocumentConverter::convertPDF({report, OutputFormat::docx, optionsWith({}, PDFWordMode::appearance)});
    expectValidZip(appearance);
    // Two entries, because in this mode each of the two pages has a section with a size of its
    // own, while the editable output above has one.
    EXPECT_EQ(pageSizes(appearance), (QStringList{QStringLiteral("11906x16838"), QStringLiteral("11906x16838")}));
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(appearance);
    int pictures = 0;
    for (const auto& [name, bytes] : parts)
        if (name.startsWith(QLatin1String("word/media/"))) {
            ++pictures;
            // The picture has two pixels to the point, rounded up: 595.3 * 2 = 1190.6 gives 1191,
            // and 841.9 * 2 = 1683.8 gives 1684.
            EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), QSize(1191, 1684)) << name.toStdString();
        }
    EXPECT_EQ(pictures, 2);
}

// The report's office suite marks its bold subset font bold only inside the font program, not in the PDF's
// font descriptor; the word must stay bold all the same, as its italic words stay italic.
TEST(DocumentConverterPdf, KeepsTheStylesOfTheReportsFontsInEditableWord)
{
    ConversionOptions secondPage = optionsWith({}, PDFWordMode::editable);
    secondPage.pages = QStringLiteral("2");
    const QByteArray docx = DocumentConverter::convertPDF(
        {pdfInput(FileUrl::fromPath(fixture("report.pdf"))), OutputFormat::docx, secondPage});
    XmlDocument document = documentXml(docx);
    // Each run's text with the names of its properties.
    std::map<QString, QStringList> styles;
    for (const XmlNode& run : document.select(QStringLiteral("//*[local-name()='r']"))) {
        QString text;
        QStringList properties;
        for (const XmlNode& child : run.childElements()) {
            if (child.localName() == u"t")
                text += child.text();
            if (child.localName() == u"rPr")
                for (const XmlNode& property : child.childElements())
                    if (property.localName() == u"b" || property.localName() == u"i")
                        properties.append(property.localName());
        }
        styles[text.trimmed()] += properties;
    }
    EXPECT_EQ(styles[QStringLiteral("three")], QStringList{QStringLiteral("b")});
    EXPECT_EQ(styles[QStringLiteral("early spring")], QStringList{QStringLiteral("i")});
    EXPECT_EQ(styles[QStringLiteral("The survey team visited")], QStringList{});
}

// Editable output is one flowing section, so a single paper size serves all its pages and is taken
// from the first page of the selection, which need not be page 1.
TEST(DocumentConverterPdf, KeepsEveryPagesTextInEditableWordOnTheFirstSelectedPagesPaper)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(
        QStringLiteral("mixed.pdf"),
        textPdf({{{"Upright page"}}, {{"Turned page"}, QSizeF(600, 400), 90}}));
    struct Case {
        QString pages;
        QString text;
        QString paper;
    } cases[] = {
        {QString(), QStringLiteral("Upright pageTurned page"), QStringLiteral("12240x15840")},
        // The turned page is displayed 400 points wide and 600 high.
        {QStringLiteral("2"), QStringLiteral("Turned page"), QStringLiteral("8000x12000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages.toStdString());
        ConversionOptions options = optionsWith({}, PDFWordMode::editable);
        options.pages = c.pages;
        const QByteArray docx = DocumentConverter::convertPDF({pdfInput(url), OutputFormat::docx, options});
        EXPECT_EQ(wordText(docx), c.text);
        // Comparing with a list of one entry also shows that the turned page did not get a section
        // of its own.
        EXPECT_EQ(pageSizes(docx), QStringList{c.paper});
    }
}

TEST(DocumentConverterPdf, RefusesEmptyDocumentsAndOtherFormatsAndHandsLayoutModeOn)
{
    const DocumentTestFiles files;
    const FileUrl empty = files.write(QStringLiteral("empty.pdf"), test::pdfFile({}));
    // A file that can be opened but has no pages and a file that cannot be read at all must be
    // told apart by their messages.
    EXPECT_EQ(errorOf({pdfInput(empty), OutputFormat::txt, {}}), QStringLiteral("This PDF has no readable pages."));
    const FileUrl broken = files.write(QStringLiteral("broken.pdf"), "%PDF-1.4\nnothing else");
    EXPECT_EQ(errorOf({pdfInput(broken), OutputFormat::txt, {}}), QStringLiteral("The PDF could not be read."));

    const FileUrl text = files.write(QStringLiteral("text.pdf"), textPdf({{{"words"}}}));
    // The document is readable, so it is the requested format that leads to this refusal.
    EXPECT_EQ(errorOf({pdfInput(text), OutputFormat::png, {}}),
              QStringLiteral("Use the image converter to render PDF pages as images."));
    // Layout mode is the editable-layout converter's: only it words a page without text this way.
    const FileUrl textless = files.write(QStringLiteral("textless.pdf"), textPdf({{}}));
    EXPECT_EQ(errorOf({pdfInput(textless), OutputFormat::docx, optionsWith({}, PDFWordMode::layout)}),
              QStringLiteral("PDF page 1 has no editable text. Choose appearance-only mode or use scanned text "
                             "recognition with editable text extraction."));
    ConversionOptions outside;
    outside.pages = QStringLiteral("2");
    // The document has one page. Any refusal will do here, as the wording for a bad selection is
    // not what this test is about.
    EXPECT_NE(errorOf({pdfInput(text), OutputFormat::txt, outside}), QStringLiteral("(no error)"));
}

TEST(DocumentConverterPdf, RefusesASelectedPageTheDocumentCannotGiveInEveryMode)
{
    // The page tree counts two pages, but its first kid is an object the file does not hold.
    QByteArray pdf = textPdf({{{"words"}}});
    pdf.replace("/Kids [", "/Kids [99 0 R ");
    // Raising the count along with the extra kid makes the document claim two pages, so converting
    // without a selection asks for one that it cannot deliver.
    pdf.replace("/Count 1", "/Count 2");
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("missing-page.pdf"), pdf);
    struct Case {
        OutputFormat format;
        PDFWordMode mode;
    } cases[] = {{OutputFormat::txt, PDFWordMode::editable},
                 {OutputFormat::docx, PDFWordMode::editable},
                 {OutputFormat::docx, PDFWordMode::appearance}};
    // The same message is expected whether the page is wanted for its text or for its picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString() + " " + rawValue(c.mode).toStdString());
        ConversionOptions options = optionsWith({}, c.mode);
        EXPECT_EQ(errorOf({pdfInput(url), c.format, options}), QStringLiteral("A selected PDF page could not be read."));
    }
}

// Pages are read on several threads; the output and the first refusal must still be those of reading them in
// order, with more pages than threads.
TEST(DocumentConverterPdf, GivesTheTextAndTheFirstRefusalInPageOrder)
{
    std::vector<TextPageSpec> specs;
    QStringList expected;
    for (int page = 1; page <= 10; ++page) {
        specs.push_back({{"page " + QByteArray::number(page)}});
        expected.append(QStringLiteral("page %1\n").arg(page));
    }
    const DocumentTestFiles files;
    const FileUrl whole = files.write(QStringLiteral("ten.pdf"), textPdf(specs));
    // Every entry already ends with a line feed, so joining with two more gives the same
    // separation as in the three-page test. Two-digit "page 10" must still come last, which holds
    // for page order but not for sorting by text.
    EXPECT_EQ(QString::fromUtf8(DocumentConverter::convertPDF({pdfInput(whole), OutputFormat::txt, {}})),
              expected.join(QStringLiteral("\n\n")));

    // Page i (from 0) is object 5 + 2i. A kid the file does not hold (of the same length, so that the offsets
    // of the cross-reference table stay right) leaves the page tree one page short of its count: the last
    // page is the one the document cannot give.
    const auto variant = [&](bool missing, const std::vector<int>& blanks) {
        // Works on a copy, so the variants do not affect each other, and clears the blank pages
        // before building, so that stream lengths and offsets are computed for the changed
        // content.
        std::vector<TextPageSpec> pages = specs;
        // Blanks are indexes from 0 while messages count from 1: {2, 7} empties pages 3 and 8.
        for (const int blank : blanks)
            pages[size_t(blank)].lines.clear();
        QByteArray pdf = textPdf(pages);
        if (missing)
            pdf.replace(" 11 0 R ", " 98 0 R ");
        return pdf;
    };
    const QString unreadable = QStringLiteral("A selected PDF page could not be read.");
    const auto noText = [](int number) {
        return QStringLiteral("PDF page %1 has no extractable text. Enable Recognize scanned text, or choose Word "
                              "with Preserve page appearance.").arg(number);
    };
    struct Case {
        const char* name;
        bool missing;
        std::vector<int> blanks;
        QString error;
    } cases[] = {{"two pages without text", false, {2, 7}, noText(3)},
                 {"a page without text before the missing one", true, {1}, noText(2)},
                 {"only the missing page", true, {}, unreadable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileUrl url = files.write(QString::fromLatin1(c.name) + QStringLiteral(".pdf"), variant(c.missing, c.blanks));
        EXPECT_EQ(errorOf({pdfInput(url), OutputFormat::txt, {}}), c.error);
        EXPECT_EQ(errorOf({pdfInput(url), OutputFormat::docx, optionsWith()}), c.error);
    }
}

TEST(DocumentConverterPdf, StopsBeforeTheFirstPageOfACancelledTask)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("text.pdf"), textPdf({{{"words"}}}));
    std::stop_source source;
    // Requested before the conversion starts, so the outcome does not depend on how fast the page
    // is read.
    source.request_stop();
    const CancellationScope scope(source.get_token());
    // The two modes get their pages in different ways, as text and as pictures, and both have to
    // notice the stop.
    for (const PDFWordMode mode : {PDFWordMode::editable, PDFWordMode::appearance}) {
        EXPECT_THROW(DocumentConverter::convertPDF({pdfInput(url), OutputFormat::docx, optionsWith({}, mode)}),
                     CancellationError);
    }
}

TEST(DocumentConverterPdf, StopsBeforeTheFirstPageWhenItsThreadIsAskedToStop)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("text.pdf"), textPdf({{{"words"}}}));
    for (const PDFWordMode mode : {PDFWordMode::editable, PDFWordMode::appearance}) {
        bool cancelled = false;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // Called from inside the thread because Qt ignores an interruption request for a
            // thread that is not running yet.
            QThread::currentThread()->requestInterruption();
            try {
                DocumentConverter::convertPDF({pdfInput(url), OutputFormat::docx, optionsWith({}, mode)});
            } catch (const CancellationError&) {
                cancelled = true;
            }
        }));
        thread->start();
        // Waiting for the end also makes it correct to read cancelled here without a lock. The
        // limit of a minute turns a hang into a failure.
        ASSERT_TRUE(thread->wait(60000));
        EXPECT_TRUE(cancelled);
    }
}

// A batch converts its files on pool workers; a PDF converted there stops for the thread the pool works for.
TEST(DocumentConverterPdf, StopsBeforeTheFirstPageWhenTheThreadItWorksForIsAskedToStop)
{
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("text.pdf"), textPdf({{{"words"}}}));
    std::vector<bool> cancelled;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // The interruption is set on the thread that starts the pool, not on the workers. Asking a
        // worker about itself would find nothing, so the conversion has to look at the thread
        // behind it.
        QThread::currentThread()->requestInterruption();
        cancelled = BoundedPool::runInOrder<bool>(2, 2, [] { return 0; }, [&](std::size_t, int, QThread*) {
            try {
                DocumentConverter::convertPDF({pdfInput(url), OutputFormat::docx, optionsWith({}, PDFWordMode::appearance)});
            } catch (const CancellationError&) {
                return true;
            }
            return false;
        });
    }));
    thread->start();
    ASSERT_TRUE(thread->wait(60000));
    // Two results, both true: the stop reached both pieces of work, not just the first.
    EXPECT_EQ(cancelled, (std::vector<bool>{true, true}));
}

TEST(DocumentConverterPdf, RefusesADocumentWithoutPagesInEveryFormatAndMode)
{
    const DocumentTestFiles files;
    const FileUrl empty = files.write(QStringLiteral("empty.pdf"), test::pdfFile({}));
    struct Case {
        OutputFormat format;
        PDFWordMode mode;
    } cases[] = {{OutputFormat::txt, PDFWordMode::editable},
                 {OutputFormat::docx, PDFWordMode::editable},
                 {OutputFormat::docx, PDFWordMode::appearance},
                 {OutputFormat::docx, PDFWordMode::layout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString() + " " + rawValue(c.mode).toStdString());
        ConversionOptions options = optionsWith({}, c.mode);
        // Recognition is switched on so that a missing text layer cannot be the reason for the
        // refusal; what remains is that there are no pages.
        options.recognizeText = true;
        EXPECT_EQ(errorOf({pdfInput(empty), c.format, options}), QStringLiteral("This PDF has no readable pages."));
    }
}

TEST(DocumentConverterPdf, HoldsThePagePicturesToTheirByteTotalIncludingTheLastPage)
{
    // Three pages that draw differently, so that their pictures differ in size.
    std::vector<test::PdfPageSpec> specs(3);
    // The third page keeps its default content and is left without a drawing, so the three PNG
    // files hold different things.
    specs[0].content = test::pdfFill(QRectF(0, 0, 300, 300), "1 0 0");
    specs[1].content = test::pdfFill(QRectF(50, 400, 200, 100), "0 0.5 0") + test::pdfFill(QRectF(0, 0, 10, 10), "0 0 1");
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("three.pdf"), test::pdfFile(specs));
    const std::optional<PdfDocument> document = PdfDocument::open(url.path());
    ASSERT_TRUE(document);
    std::vector<std::int64_t> sizes;
    for (int index = 0; index < 3; ++index)
        sizes.push_back(DocumentConverter::pngData(DocumentConverter::renderPage(*document, index, 72).bitmap).size());
    const std::int64_t all = sizes[0] + sizes[1] + sizes[2];

    // The wording names 256 MB even though the test passes far smaller limits, so the figure in
    // the message does not come from the limit argument.
    const QString tooLarge =
        QStringLiteral("The Word output would exceed 256 MB. Lower the resolution or select fewer pages.");
    struct Case {
        const char* name;
        std::int64_t limit;
        QString error;
    } cases[] = {
        {"exactly the total", all, {}},
        {"one byte short of the last page", all - 1, tooLarge},
        {"one byte short of the second page", sizes[0] + sizes[1] - 1, tooLarge},
        {"the first page alone too large", sizes[0] - 1, tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QByteArray docx = DocumentConverter::pagePictureDocument(*document, {0, 1, 2}, 72, c.limit);
            // Reaching this line means that nothing was refused, which is right only for the case
            // without a message. The catch below covers the opposite mistake, because a real
            // message never equals an empty one.
            EXPECT_TRUE(c.error.isEmpty());
            const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(docx);
            qsizetype pictureBytes = 0;
            for (const auto& [name, bytes] : parts)
                if (name.startsWith(QStringLiteral("word/media/")))
                    pictureBytes += bytes.size();
            // The pictures in the package add up to the measured total, so they are stored whole
            // and no picture is missing or added twice.
            EXPECT_EQ(pictureBytes, all);
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

// A task cancelled once the first page's text was recognised ends with the cancellation, before the next page,
// and gives no text at all.
TEST(DocumentConverterPdf, EndsWithTheCancellationWhenCancelledAfterARecognisedPage)
{
    const DocumentTestFiles files;
    // The first page has no text and goes to the recogniser; the second has a text layer of its
    // own.
    const FileUrl url = files.write(QStringLiteral("scanned-then-text.pdf"), textPdf({{}, {{"second"}}}));
    for (const OutputFormat format : {OutputFormat::txt, OutputFormat::docx}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        std::stop_source source;
        const CancellationScope scope(source.get_token());
        ConversionOptions options = optionsWith();
        options.recognizeText = true;
        std::vector<int> recognised;
        // Stays empty unless the call returns, as an exception leaves before the assignment. That
        // is how a partial text would be noticed.
        std::optional<QByteArray> output;
        EXPECT_THROW(output = DocumentConverter::extractPdfText({pdfInput(url), format, options}, {0, 1}, {}, {},
                                                                [&](int index) {
                                                                    recognised.push_back(index);
                                                                    source.request_stop();
                                                                    return QStringLiteral("first");
                                                                }),
                     CancellationError);
        // Page indexes count from 0 here, so this says that the recogniser ran once, for the first
        // page.
        EXPECT_EQ(recognised, std::vector<int>{0});
        EXPECT_FALSE(output);
    }
}

TEST(DocumentConverterPdf, EndsWithTheCancellationWhenCancelledWhileRecognising)
{
    // Reading this page takes the recogniser many seconds, so a stop one second in arrives while the page is
    // drawn or read; a conversion that ignored it would come back with the page's text.
    const DocumentTestFiles files;
    const FileUrl url = files.write(QStringLiteral("tall-scan.pdf"), scannedPdf(2500));
    ConversionOptions options = optionsWith();
    options.recognizeText = true;
    std::exception_ptr outcome;
    QByteArray output;
    // The jthread passes its own stop token to the function, and the scope makes it the one the
    // conversion listens to. The scope is created inside the thread that does the work.
    std::jthread conversion([&](std::stop_token token) {
        const CancellationScope scope(std::move(token));
        try {
            output = DocumentConverter::convertPDF({pdfInput(url), OutputFormat::txt, options});
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    conversion.request_stop();
    // outcome and output are written by the other thread, so they may be read only after this.
    conversion.join();
    // A finished conversion leaves outcome empty, and rethrowing an empty pointer is not allowed,
    // so the test has to stop here in that case.
    ASSERT_TRUE(outcome) << "the page was read despite the stop: " << output.left(80).constData();
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
    EXPECT_TRUE(output.isEmpty());
}

TEST(DocumentConverterPdf, RendersPagesAtTheCeilingOfTheirPixelSizeWithinTheLimits)
{
    const QString tooLarge = QStringLiteral("This PDF page is too large at that resolution. Choose a lower DPI.");
    const QString resolution = QStringLiteral("Choose a PDF resolution between 36 and 600 DPI.");
    struct Case {
        const char* name;
        QSizeF points;
        int rotate;
        double dpi;
        QSize pixels; // empty when an error is expected
        QString error;
    } cases[] = {
        {"letter at 144", {612, 792}, 0, 144, {1224, 1584}, {}},
        {"turned letter", {612, 792}, 90, 144, {1584, 1224}, {}},
        {"ceiling not rounding", {100.2, 50.2}, 0, 72, {101, 51}, {}},
        {"letter at 600", {612, 792}, 0, 600, {5100, 6600}, {}},
        {"smallest resolution", {612, 792}, 0, 36, {306, 396}, {}},
        {"forty inches at 600", {2880, 2880}, 0, 600, {}, tooLarge},
        {"sides fit, pixels do not", {1100, 1100}, 0, 600, {}, tooLarge},
        {"too coarse", {612, 792}, 0, 35.9, {}, resolution},
        {"too fine", {612, 792}, 0, 600.5, {}, resolution},
        {"not a number", {612, 792}, 0, std::numeric_limits<double>::quiet_NaN(), {}, resolution},
    };
    const DocumentTestFiles files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfPageSpec page;
        page.mediaBox = QRectF(QPointF(0, 0), c.points);
        page.rotate = c.rotate;
        page.content = test::pdfFill(QRectF(0, 0, 10, 10), "1 0 0");
        const FileUrl url = files.write(QString::fromLatin1(c.name) + QStringLiteral(".pdf"), test::pdfFile({page}));
        const std::optional<PdfDocument> document = PdfDocument::open(url.path());
        ASSERT_TRUE(document);
        try {
            const DocumentConverter::RenderedPage rendered = DocumentConverter::renderPage(*document, 0, c.dpi);
            EXPECT_TRUE(c.error.isEmpty());
            EXPECT_EQ(rendered.bitmap.size(), c.pixels);
            // The reported size is that of the page as displayed, unrounded: 100.2 by 50.2 stays
            // so although the bitmap is 101 by 51.
            EXPECT_EQ(rendered.pointSize, c.rotate == 90 ? c.points.transposed() : c.points);
            // Drawn on white, the red square at the page's bottom left and the rest untouched.
            EXPECT_EQ(rendered.bitmap.pixelColor(rendered.bitmap.width() - 1, 0), QColor(Qt::white));
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }
}

// Page pictures are all kept until their document is written; one that kept the room its encoder set aside
// (half the raw pixels) held ten times its bytes for a page of text.
TEST(DocumentConverterPdf, KeepsOnlyItsOwnBytesInAPagePicture)
{
    // A Letter page at 150 DPI: 8.5 * 150 by 11 * 150 pixels, or 8,415,000 bytes at four bytes a
    // pixel.
    QImage bitmap(1275, 1650, QImage::Format_RGBA8888);
    bitmap.fill(Qt::white);
    const QByteArray png = DocumentConverter::pngData(bitmap);
    EXPECT_LT(png.size(), 100000);
    // Equal capacity and size mean that no spare room stays allocated. Size alone would not show
    // it, since a QByteArray keeps reserved memory after it has been shortened.
    EXPECT_EQ(png.capacity(), png.size());
}

TEST(DocumentConverterPdf, EncodesARenderedPageAsAPngOfTheSamePixels)
{
    QImage bitmap(40, 30, QImage::Format_RGBA8888);
    bitmap.fill(Qt::white);
    // One pixel in another colour, away from the diagonal, shows whether rows and columns or the
    // colour channels were exchanged.
    bitmap.setPixelColor(3, 4, QColor(200, 10, 20));
    const QByteArray png = DocumentConverter::pngData(bitmap);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // The decoder chooses its own pixel format, and QImage counts images of different formats as
    // unequal, so the result is brought to the source's format first.
    const QImage decoded = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(decoded, bitmap);
    try {
        DocumentConverter::pngData(QImage());
        // Without this the test would pass if no exception came, because the check of the message
        // stands in the catch.
        ADD_FAILURE() << "an empty bitmap was encoded";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("A page image could not be prepared."));
    }
}

} // namespace
} // namespace sorvane
