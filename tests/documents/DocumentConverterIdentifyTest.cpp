/*
 * Checks how a file's content is turned into a kind, a type name, a page count, a note and the
 * formats offered, and how text bytes are decoded. Small builders make the inputs: encoded text,
 * ZIP packages, compound files and PDFs with bytes ahead of the header. Most identification cases
 * sit in one table, whose loop writes each input to disk and compares the answer, which is a kind,
 * nothing or an error sentence. Separate tests cover the offers, notes and real fixtures. The last
 * group calls the decoding functions directly, where refused bytes and empty text are different
 * results.
 */
#include "documents/DocumentConverter.h"

#include "CompoundFileBuilder.h"
#include "DocumentTestFiles.h"
#include "PdfBuilder.h"
#include "pictures/ImageConverter.h"
#include "platform/ConversionError.h"
#include "ZipBuilder.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

namespace sorvane {
namespace {

using test::DocumentTestFiles;

// Writes each 16-bit unit with its low byte first, so "H" (U+0048) becomes 48 00. Plain Latin text
// thus has a zero in every second byte, which is why the case without a mark is expected to be
// refused as text.
QByteArray utf16LE(const QString& text, bool withMark)
{
    QByteArray bytes = withMark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar character : text) {
        bytes.append(static_cast<char>(character.unicode() & 0xFF));
        bytes.append(static_cast<char>(character.unicode() >> 8));
    }
    return bytes;
}

QByteArray utf32BE(const QString& text)
{
    // The length is given because the mark starts with zero bytes, and a QByteArray made from the
    // pointer alone would end at the first of them.
    QByteArray bytes("\x00\x00\xFE\xFF", 4);
    // toUcs4 joins surrogate pairs into one value, so "🙂" (U+1F642) is written as the four bytes
    // 00 01 F6 42 and not as two halves.
    for (const char32_t scalar : text.toUcs4()) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((scalar >> shift) & 0xFF));
    }
    return bytes;
}

// Builds the smallest package that the tests expect to be taken for DOCX. With extraEntry it gains
// one more part of that name, which is how the macro cases are made.
QByteArray wordPackage(const QByteArray& extraEntry = {})
{
    test::ZipBuilder builder;
    builder.stored("[Content_Types].xml", "<Types/>").stored("word/document.xml", "<w:document/>");
    if (!extraEntry.isEmpty())
        builder.stored(extraEntry, "macro");
    return builder.build();
}

// A compound file whose root holds one stream, named WordDocument or Workbook.
QByteArray compoundFile(bool withWordStream)
{
    // The two variants differ in the stream's name alone, so the different answers for them can
    // come from nothing else.
    return test::CompoundFileBuilder()
        .stream(withWordStream ? QStringLiteral("WordDocument") : QStringLiteral("Workbook"), QByteArray(600, 'x'))
        .build()
        .bytes;
}

// A head of exactly 8192 bytes that ends inside the three-byte "€", followed by the rest of the file.
QByteArray textCutInsideCharacterAtHeadEnd()
{
    // With 8191 letters, byte 8192 is E2 and the bytes 82 AC fall outside the head. The file goes
    // on, so the cut character must not count as invalid.
    QByteArray bytes(8191, 'a');
    bytes += "\xE2\x82\xAC more text";
    return bytes;
}

// What identification answered: a kind and type name, nothing, or the error sentence.
struct Identified {
    std::optional<InputKind> kind;
    QString typeName;
    QString error;
};

// Folds the three outcomes into one value, so that the table can compare them alike. A file that
// is not recognized leaves all fields empty. Only ConversionError is caught, so a system error
// ends the test.
Identified identifyFile(const FileUrl& url)
{
    try {
        const std::optional<DetectedFile> file = DocumentConverter::identify(url);
        if (!file)
            return {};
        return {file->kind, file->typeName, {}};
    } catch (const ConversionError& error) {
        return {std::nullopt, {}, error.message()};
    }
}

// The defaults describe a file that is not recognized, so such a case can stop after its size. The
// extension in fileName matters for the large files.
struct IdentifyCase {
    const char* name;
    QString fileName;
    QByteArray bytes;
    std::int64_t sparseSize = 0; // 0: the file is exactly the bytes
    std::optional<InputKind> kind = std::nullopt;
    const char* typeName = "";
    const char* error = "";
};

const QString tooLarge = QStringLiteral("This document exceeds the 256 MB document-processing limit.");
// 300 x 1024 x 1024 is 314,572,800 bytes, above the limit of 256 MB, which is 268,435,456.
// Multiplying as long long keeps the arithmetic in 64 bits.
constexpr std::int64_t threeHundredMB = 300LL * 1024 * 1024;

// The PDF cases mark out the window in which a header counts. The five bytes of "%PDF-" at offset
// 1019 end at byte 1024 and are found, while at offset 1020 they end at byte 1025 and the file is
// plain text. A header that is found settles the matter: if the document behind it cannot be read,
// the answer is an error and not another kind.
std::vector<IdentifyCase> identifyCases()
{
    const char* plain = "Plain Text";
    // Two boundaries are easy to break. A file of 8190 letters and two bytes of a character is
    // exactly 8192 bytes long, so nothing follows that could complete it and it is refused, unlike
    // the longer file cut at the same place. For files of 300 MB the extension decides: txt and
    // DOCX give the size error in either case of letters, mov gives nothing, and a PDF is
    // identified all the same.
    return {
        {"empty file is plain text", "empty.txt", "", 0, InputKind::text, plain},
        {"PDF at the start", "a.pdf", test::buildPdf(2), 0, InputKind::pdf, "PDF"},
        {"PDF header at offset 1000", "offset.bin", test::buildPdf(1, QByteArray(1000, ' ')), 0, InputKind::pdf,
            "PDF"},
        {"PDF header at offset 1019 (the last place it fits)", "offset.bin",
            test::buildPdf(1, QByteArray(1019, ' ')), 0, InputKind::pdf, "PDF"},
        {"PDF header at offset 1020 is outside the window", "offset.bin",
            test::buildPdf(1, QByteArray(1020, 'x')), 0, InputKind::text, plain},
        {"PDF header at offset 1030 is not looked for", "offset.txt", test::buildPdf(1, QByteArray(1030, ' ')), 0,
            InputKind::text, plain},
        {"PDF header over garbage", "broken.pdf", "%PDF-1.7\ngarbage", 0, std::nullopt, "",
            "This file has a PDF header, but its document cannot be read."},
        {"RTF", "a.rtf", "{\\rtf1\\ansi hello}", 0, InputKind::rtf, "Rich Text (RTF)"},
        {"DOCX", "a.docx", wordPackage(), 0, InputKind::word, "Word Document (DOCX)"},
        {"ZIP without content types", "a.zip",
            test::ZipBuilder().stored("word/document.xml", "<w:document/>").build(), 0, std::nullopt},
        {"ZIP that is not a Word package", "a.zip", test::ZipBuilder().stored("a.txt", "a").build(), 0,
            std::nullopt},
        {"ZIP signature without an end record", "a.zip", QByteArray("PK\x03\x04garbage", 11), 0, std::nullopt},
        {"macro part in a folder", "a.docx", wordPackage("word/vbaProject.bin"), 0, std::nullopt, "",
            "Macro-enabled Word files are not supported. Save a macro-free DOCX copy from Word first."},
        {"macro part in upper case", "a.docx", wordPackage("custom/VBAPROJECT.BIN"), 0, std::nullopt, "",
            "Macro-enabled Word files are not supported. Save a macro-free DOCX copy from Word first."},
        {"compound file with a Word stream", "a.doc", compoundFile(true), 0, InputKind::word,
            "Word Document (DOC)"},
        {"compound file without a Word stream", "a.xls", compoundFile(false), 0, std::nullopt},
        {"HTML doctype after white space", "a.html", "  \n\t<!DOCTYPE HTML>\n<p>x</p>", 0, InputKind::html, "HTML"},
        {"HTML paragraph", "a.html", "<p>text</p>", 0, InputKind::html, "HTML"},
        {"HTML upper-case heading with attributes", "a.html", "<H1 class=\"x\">Title</H1>", 0, InputKind::html,
            "HTML"},
        {"HTML after a UTF-8 byte-order mark", "a.html", "\xEF\xBB\xBF<html><body>x</body></html>", 0,
            InputKind::html, "HTML"},
        {"preformatted text tag is no HTML", "a.txt", "<pre>code</pre>", 0, InputKind::text, plain},
        {"words before an html tag", "a.txt", "Dear reader, <html> is later", 0, InputKind::text, plain},
        {"UTF-16 LE with its mark", "a.txt", utf16LE(QStringLiteral("Hello\r\nWorld"), true), 0, InputKind::text,
            plain},
        {"UTF-16 LE without its mark holds NUL", "a.txt", utf16LE(QStringLiteral("Hello"), false), 0,
            std::nullopt},
        {"UTF-32 BE with its mark", "a.txt", utf32BE(QStringLiteral("Grüße 🙂")), 0, InputKind::text, plain},
        {"head ending inside a character", "cut.txt", textCutInsideCharacterAtHeadEnd(), 0, InputKind::text, plain},
        {"whole file ending inside a character", "cut.txt", "abc\xE2\x82", 0, std::nullopt},
        {"file of exactly the head's size ending inside a character", "cut.txt",
            QByteArray(8190, 'a') + "\xE2\x82", 0, std::nullopt},
        {"invalid UTF-8 early on", "bad.txt", "ab\xC3\x28 and more text", 0, std::nullopt},
        {"tabs, form feeds and CR LF", "a.txt", "a\tb\fc\r\nd\n", 0, InputKind::text, plain},
        {"vertical tab", "a.txt", "a\vb", 0, std::nullopt},
        {"escape", "a.txt", "a\x1b[0mb", 0, std::nullopt},
        {"DEL is no control character", "a.txt", "a\x7f", 0, InputKind::text, plain},
        {"300 MB txt", "big.txt", "text", threeHundredMB, std::nullopt, "",
            "This document exceeds the 256 MB document-processing limit."},
        {"300 MB DOCX by extension, in upper case", "big.DOCX", "PK", threeHundredMB, std::nullopt, "",
            "This document exceeds the 256 MB document-processing limit."},
        {"300 MB mov without a signature", "big.mov", "text", threeHundredMB, std::nullopt},
        {"300 MB PDF", "big.pdf", test::buildPdf(1), threeHundredMB, InputKind::pdf, "PDF"},
    };
}

TEST(DocumentConverterIdentify, AnswersEachCaseOfTheTable)
{
    const DocumentTestFiles files;
    int index = 0;
    for (const IdentifyCase& testCase : identifyCases()) {
        SCOPED_TRACE(testCase.name);
        // Each case in a file of its own name, so that extensions count as they would.
        const QString name = QString::number(index++) + u'-' + testCase.fileName;
        // A sparse file has the large size without 300 MB being written to the disk.
        const FileUrl url = testCase.sparseSize > 0 ? files.writeSparse(name, testCase.bytes, testCase.sparseSize)
                                                    : files.write(name, testCase.bytes);
        const Identified result = identifyFile(url);
        // An empty expected text equals a null QString in Qt, so cases without an error or type
        // name need no special treatment.
        EXPECT_EQ(result.error, QString::fromUtf8(testCase.error));
        EXPECT_EQ(result.kind, testCase.kind);
        EXPECT_EQ(result.typeName, QString::fromUtf8(testCase.typeName));
    }
}

// value() throws when nothing was identified, so a wrong input shows up as a failure and not as an
// empty offer.
std::vector<OutputFormat> offerOf(const QByteArray& bytes, const QString& name)
{
    const DocumentTestFiles files;
    return DocumentConverter::identify(files.write(name, bytes)).value().formats;
}

TEST(DocumentConverterIdentify, OffersEveryDocumentFormatButTheInputsOwn)
{
    using enum OutputFormat;
    // ElementsAre compares the order as well as the members, so these lines also fix the order in
    // which formats are offered.
    EXPECT_THAT(offerOf("{\\rtf1 x}", QStringLiteral("a.rtf")), testing::ElementsAre(docx, pdf, html, txt));
    // Every format is offered here, DOCX included, because the old DOC format is not itself among
    // the outputs.
    EXPECT_THAT(offerOf(compoundFile(true), QStringLiteral("a.doc")),
        testing::ElementsAre(docx, pdf, rtf, html, txt));
    EXPECT_THAT(offerOf(wordPackage(), QStringLiteral("a.docx")), testing::ElementsAre(pdf, rtf, html, txt));
    EXPECT_THAT(offerOf("<p>x</p>", QStringLiteral("a.html")), testing::ElementsAre(docx, pdf, rtf, txt));
    EXPECT_THAT(offerOf("x", QStringLiteral("a.txt")), testing::ElementsAre(docx, pdf, rtf, html));
}

TEST(DocumentConverterIdentify, DescribesAPdfWithItsPagesNoteAndPictureOffer)
{
    const DocumentTestFiles files;
    const QByteArray bytes = test::buildPdf(3);
    const FileUrl url = files.write(QStringLiteral("three.pdf"), bytes);
    const DetectedFile file = DocumentConverter::identify(url).value();
    EXPECT_EQ(file.pageCount, 3);
    EXPECT_EQ(file.byteCount, bytes.size());
    EXPECT_EQ(file.url, url);
    EXPECT_FALSE(file.pixelSize.has_value());
    // value_or turns a missing note into an empty string, so the comparison fails with a readable
    // message where value() would throw.
    EXPECT_EQ(file.note.value_or(QString()),
        QStringLiteral("PDF to Word: preserve supported layouts with editable text boxes, keep an appearance-only "
                       "copy, or extract flowing text. Some PDF structures require appearance-only output."));
    // The picture formats come first and in their own order; the document formats a PDF cannot take never.
    using enum OutputFormat;
    // A superset is asked for because the list may also hold HEIC, depending on the encoders
    // present.
    EXPECT_THAT(file.formats, testing::IsSupersetOf({png, jpeg, tiff, bmp, docx, txt}));
    EXPECT_THAT(file.formats, testing::Not(testing::Contains(testing::AnyOf(pdf, rtf, html))));
    EXPECT_EQ(file.formats.at(0), png);
    EXPECT_EQ(file.formats.at(file.formats.size() - 2), docx);
    EXPECT_EQ(file.formats.back(), txt);
    // Its picture formats are the picture converter's own encoders, HEIC among them when it has one.
    std::vector<OutputFormat> pictures = ImageConverter::outputFormats();
    // This relies on PDF being the last entry of the picture converter's list. If that order
    // changes, the wrong format is dropped and the comparison below fails.
    pictures.pop_back(); // PDF, which a PDF is not converted to
    // The range stops two places before the end, leaving out DOCX and TXT, which the checks above
    // have pinned to the last two places.
    EXPECT_THAT(std::vector<OutputFormat>(file.formats.begin(), file.formats.end() - 2),
        testing::UnorderedElementsAreArray(pictures));
}

TEST(DocumentConverterIdentify, NotesALockedPdf)
{
    const DetectedFile file =
        DocumentConverter::identify(FileUrl::fromPath(test::fixturePath(QStringLiteral("pdf/locked.pdf")))).value();
    // A locked document is still identified as a PDF. The password is asked for through the note,
    // not through an error.
    EXPECT_EQ(file.kind, InputKind::pdf);
    EXPECT_EQ(file.note.value_or(QString()),
        QStringLiteral("Password-protected PDF. Enter its password before converting."));
    EXPECT_GE(file.pageCount, 1);
}

TEST(DocumentConverterIdentify, GivesTheNotesOfTheOtherKinds)
{
    const DocumentTestFiles files;
    // A lone opening tag is enough to be identified as HTML, so the inputs here are kept minimal.
    EXPECT_EQ(DocumentConverter::identify(files.write(QStringLiteral("a.html"), "<html>")).value().note,
        QStringLiteral("Offline HTML conversion keeps basic text formatting. Scripts, external images, "
                       "stylesheets, and other external resources are not loaded; complex web layouts may change."));
    EXPECT_EQ(DocumentConverter::identify(files.write(QStringLiteral("a.docx"), wordPackage())).value().note,
        QStringLiteral("Word conversion preserves supported text styles and inline images. Complex layouts, "
                       "floating objects, charts, macros, and tracked changes may change; review the result."));
    EXPECT_EQ(DocumentConverter::identify(files.write(QStringLiteral("a.doc"), compoundFile(true))).value().note,
        QStringLiteral("Legacy Word conversion preserves supported text styles. Complex layouts may change; "
                       "review the result."));
    // Plain text and RTF carry no note at all, which is different from an empty one.
    EXPECT_FALSE(DocumentConverter::identify(files.write(QStringLiteral("a.txt"), "x")).value().note.has_value());
    EXPECT_FALSE(DocumentConverter::identify(files.write(QStringLiteral("a.rtf"), "{\\rtf}")).value().note.has_value());
}

TEST(DocumentConverterIdentify, ReturnsNothingForAFolderAndFailsForAMissingFile)
{
    const DocumentTestFiles files;
    // A folder exists but is no document, so the answer is empty. A path that does not exist is a
    // failure to read, and that is thrown.
    EXPECT_FALSE(DocumentConverter::identify(files.folder()).has_value());
    EXPECT_THROW(DocumentConverter::identify(files.url(QStringLiteral("missing.txt"))), std::system_error);
}

TEST(DocumentConverterIdentify, IdentifiesTheRealFixtures)
{
    struct Fixture {
        const char* path;
        const char* typeName;
    };
    for (const Fixture& fixture : {Fixture{"documents/report.rtf", "Rich Text (RTF)"},
             Fixture{"documents/report.html", "HTML"}, Fixture{"documents/report.docx", "Word Document (DOCX)"},
             Fixture{"documents/report.doc", "Word Document (DOC)"}, Fixture{"pdf/report.pdf", "PDF"}}) {
        SCOPED_TRACE(fixture.path);
        const auto file =
            DocumentConverter::identify(FileUrl::fromPath(test::fixturePath(QString::fromUtf8(fixture.path))));
        // The next line dereferences the result. A failed assertion leaves the whole test, so the
        // fixtures after it are not tried.
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->typeName, QString::fromUtf8(fixture.typeName));
    }
}

// ---- Decoding ----

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    // No value means that the bytes are refused, while an empty string is the valid decoding of
    // empty input.
    std::optional<QString> text;
};

TEST(DocumentConverterDecodeText, DecodesByByteOrderMark)
{
    // Arrays with zero bytes are given their length, since they would otherwise end at the first
    // one. The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark, so the longer one has to
    // be tried first. Just one mark is removed, and a second stays as U+FEFF. The bytes 00 11 00
    // 00 stand for U+110000, one past the last Unicode value. The literal for "Grüße" is split
    // because the "e" would otherwise be read as part of the hexadecimal escape.
    const std::vector<DecodeCase> cases{
        {"UTF-8 without a mark", "Gr\xC3\xBC\xC3\x9F" "e", QStringLiteral("Grüße")},
        {"UTF-8 mark is skipped", "\xEF\xBB\xBFx", QStringLiteral("x")},
        {"UTF-16 LE", QByteArray("\xFF\xFEh\0i\0", 6), QStringLiteral("hi")},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0h\0i", 6), QStringLiteral("hi")},
        {"UTF-32 LE wins over UTF-16 LE", QByteArray("\xFF\xFE\0\0h\0\0\0", 8), QStringLiteral("h")},
        {"UTF-32 BE", QByteArray("\0\0\xFE\xFF\0\0\0h", 8), QStringLiteral("h")},
        {"a second mark is text", QByteArray("\xFF\xFE\xFF\xFEh\0", 6), QStringLiteral("\uFEFFh")},
        {"empty", "", QString()},
        {"odd UTF-16 length", QByteArray("\xFF\xFEh\0i", 5), std::nullopt},
        {"lone UTF-16 surrogate", QByteArray("\xFF\xFE\x00\xD8h\0", 6), std::nullopt},
        {"UTF-32 beyond Unicode", QByteArray("\0\0\xFE\xFF\0\x11\0\0", 8), std::nullopt},
        {"overlong UTF-8", "\xC0\xAF", std::nullopt},
        {"UTF-8 surrogate", "\xED\xA0\x80", std::nullopt},
        {"truncated UTF-8", "ab\xE2\x82", std::nullopt},
    };
    for (const DecodeCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(DocumentConverter::decodeText(testCase.bytes), testCase.text);
    }
}

TEST(DocumentConverterDecodeText, PrefixToleratesOnlyACharacterCutAtTheEnd)
{
    using DocumentConverter::HeadEnding;
    // E2 82 are the first two bytes of a three-byte character. By default the end may be such a
    // cut, so the started character is dropped and "ab" remains.
    EXPECT_EQ(DocumentConverter::decodeTextPrefix(QByteArray("ab\xE2\x82")), QStringLiteral("ab"));
    // Behind the mark there are three bytes: one full unit for "h" and half of another, which is
    // dropped.
    EXPECT_EQ(DocumentConverter::decodeTextPrefix(QByteArray("\xFF\xFEh\0i", 5)), QStringLiteral("h"));
    EXPECT_EQ(DocumentConverter::decodeTextPrefix(QByteArray("ab\xF0\x9F\x99")), QStringLiteral("ab"));
    // 28 cannot continue the character that C3 begins, and more bytes follow. This is invalid text
    // and not a cut at the end, so it is refused.
    EXPECT_EQ(DocumentConverter::decodeTextPrefix(QByteArray("\xC3\x28xyzw")), std::nullopt);
    // The same bytes as in the first check are refused once the caller says that they are the
    // whole file, because nothing can follow to complete the character.
    EXPECT_EQ(DocumentConverter::decodeTextPrefix(QByteArray("ab\xE2\x82"), HeadEnding::wholeFile), std::nullopt);
}

TEST(DocumentConverterControlCharacters, CountsOnlyTheLowControlsOtherThanWhiteSpace)
{
    // Goes through all 32 values below the space, zero included, so the vertical tab (11), which
    // lies between two allowed values, is covered as well.
    for (char16_t value = 0; value < 32; ++value) {
        SCOPED_TRACE(int(value));
        // Tab, line feed, form feed and carriage return are ordinary in text files. The other 28
        // values must be reported.
        const bool allowed = value == 9 || value == 10 || value == 12 || value == 13;
        EXPECT_EQ(DocumentConverter::containsControlCharacters(QString(QChar(value))), !allowed);
    }
    // DEL (7F) and U+0085 are control characters in Unicode too, but they lie above the low range
    // and do not count here.
    EXPECT_FALSE(DocumentConverter::containsControlCharacters(QStringLiteral("\x7f\u0085 text 🙂")));
    EXPECT_FALSE(DocumentConverter::containsControlCharacters(QString()));
}

} // namespace
} // namespace sorvane
