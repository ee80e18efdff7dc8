/*
 * Works out what kind of document a file is from its leading bytes and returns its kind, type
 * name, size, page count, offered output formats and an optional note. Fixed signatures are tried
 * before guesses: PDF, RTF, ZIP-based Word, compound-file Word, and last the decoded head as HTML
 * or plain text. PDF is checked ahead of the size limit, so that limit binds the other kinds
 * alone. An unrecognised file gives an empty result, while one that is recognised but cannot be
 * accepted raises an error.
 */
#include "documents/DocumentConverter.h"

#include "documents/CompoundFile.h"
#include "documents/DocumentConverterFiles.h"
#include "pictures/ImageConverter.h"
#include "platform/ConversionError.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/PosixError.h"
#include "wordpackage/DOCXPackage.h"

#include <QRegularExpression>

#include <array>
#include <sys/stat.h>

namespace sorvane::DocumentConverter {
namespace {

// Consulted for oversized files alone, so the extension never decides the kind. Entries must be
// lower case, since the extension is lowered before it is compared.
constexpr std::array<const char*, 6> documentExtensions{"txt", "rtf", "html", "htm", "doc", "docx"};

const QString& pdfNote()
{
    static const QString note = QStringLiteral(
        "PDF to Word: preserve supported layouts with editable text boxes, keep an appearance-only copy, or "
        "extract flowing text. Some PDF structures require appearance-only output.");
    return note;
}

// The picture formats a PDF can be rendered to, in the order they are offered, each only while the picture
// converter has an encoder for it: the one list of encoders every offer reads.
std::vector<OutputFormat> pdfOffer()
{
    static constexpr std::array<OutputFormat, 5> candidates{
        OutputFormat::png, OutputFormat::jpeg, OutputFormat::tiff, OutputFormat::bmp, OutputFormat::heic};
    const std::set<QString>& encoders = ImageConverter::encoderTypeIdentifiers();
    std::vector<OutputFormat> formats;
    for (const OutputFormat candidate : candidates)
        if (encoders.contains(ImageConverter::typeIdentifier(candidate).value_or(QString())))
            formats.push_back(candidate);
    // Word and text need no picture encoder, so they are offered even when the loop adds nothing.
    // Without a HEIC encoder the offer is png, jpeg, tiff, bmp, docx, txt.
    formats.push_back(OutputFormat::docx);
    formats.push_back(OutputFormat::txt);
    return formats;
}

// Leaves out the format the file already has: RTF input gets docx, pdf, html, txt. An empty
// ownFormat equals no format, so all five stay.
std::vector<OutputFormat> documentOffer(std::optional<OutputFormat> ownFormat)
{
    std::vector<OutputFormat> formats;
    for (const OutputFormat format :
         {OutputFormat::docx, OutputFormat::pdf, OutputFormat::rtf, OutputFormat::html, OutputFormat::txt})
        if (format != ownFormat)
            formats.push_back(format);
    return formats;
}

bool startsWith(QByteArrayView head, QByteArrayView signature)
{
    return head.startsWith(signature);
}

bool hasDocumentExtension(const FileUrl& url)
{
    const QString extension = url.pathExtension().toLower();
    for (const char* candidate : documentExtensions)
        if (extension == QLatin1String(candidate))
            return true;
    return false;
}

// Only the first tag after leading white space counts. The closing word boundary keeps "<pre>"
// from matching as "<p"; text that opens with an XML declaration or a comment does not match
// either.
bool looksLikeHtml(const QString& decodedHead)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:<!doctype\\s+html\\b|<(?:html|head|body|p|div|h[1-6]|table|span)\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(decodedHead.trimmed()).hasMatch();
}

} // namespace

bool isWordBinaryDocument(QByteArrayView compoundFile)
{
    // The stream must stand in the compound file's root directory; its name elsewhere in the bytes (inside
    // another stream, or naming a storage) proves nothing.
    return CompoundFile::holdsWordDocument(compoundFile.toByteArray());
}

std::optional<DetectedFile> identify(const FileUrl& url)
{
    struct stat status {};
    // Follows symbolic links, so a link to a regular file passes. Directories and pipes are turned
    // away here, before anything is opened.
    if (::stat(url.nativePath().constData(), &status) != 0)
        throwPosixError();
    if (!S_ISREG(status.st_mode))
        return std::nullopt;

    // The path may name something else by now, so the type is asked again of the opened file.
    const InputFile file = InputFile::open(url);
    if (!file.isRegularFile())
        return std::nullopt;
    const std::int64_t byteCount = file.size();
    const QByteArray head = file.readHead(identificationHeadSize);

    // The marker may stand a little way into the file. The minimum keeps first() within a head
    // shorter than the window.
    if (head.first(std::min(head.size(), pdfSignatureWindow)).contains("%PDF-")) {
        const std::optional<PdfDocument> pdf = PdfDocument::open(url.path());
        if (!pdf)
            throw ConversionError(QStringLiteral("This file has a PDF header, but its document cannot be read."));
        // A locked document's pages cannot be counted before it is unlocked; it counts as one page until then.
        const std::optional<QString> note = pdf->isLocked()
                                                ? QStringLiteral("Password-protected PDF. Enter its password before converting.")
                                                : pdfNote();
        // A page count below 1 is raised to 1, for unlocked documents too.
        return DetectedFile(url, InputKind::pdf, QStringLiteral("PDF"), byteCount, std::max(1, pdf->pageCount()),
            std::nullopt, pdfOffer(), note);
    }

    // Must precede the readAll() calls below, which load the whole file into memory. A file of
    // exactly the maximum size still passes.
    if (byteCount > maximumDocumentSize) {
        if (hasDocumentExtension(url))
            refuseOversizedDocument();
        return std::nullopt;
    }

    const auto detected = [&](InputKind kind, const char* typeName, std::optional<QString> note,
                              std::optional<OutputFormat> ownFormat) {
        return DetectedFile(url, kind, QString::fromLatin1(typeName), byteCount, 1, std::nullopt,
            documentOffer(ownFormat), std::move(note));
    };

    if (startsWith(head, "{\\rtf"))
        return detected(InputKind::rtf, "Rich Text (RTF)", std::nullopt, OutputFormat::rtf);

    // Every ZIP archive with entries can start like this, so the entry names decide. The whole
    // file is needed because a ZIP keeps its directory at the end.
    if (startsWith(head, QByteArrayView("PK\x03\x04", 4))) {
        const QByteArray whole = file.readAll();
        const std::optional<std::set<QString>> names = DOCXPackage::validateArchive(whole);
        if (!names || !names->contains(QStringLiteral("word/document.xml"))
            || !names->contains(QStringLiteral("[Content_Types].xml")))
            return std::nullopt;
        // Matches in any folder and any letter case, such as "word/vbaProject.bin".
        for (const QString& name : *names)
            if (name.toLower().endsWith(QLatin1String("vbaproject.bin")))
                throw ConversionError(QStringLiteral(
                    "Macro-enabled Word files are not supported. Save a macro-free DOCX copy from Word first."));
        return detected(InputKind::word, "Word Document (DOCX)",
            QStringLiteral("Word conversion preserves supported text styles and inline images. Complex layouts, "
                           "floating objects, charts, macros, and tracked changes may change; review the result."),
            OutputFormat::docx);
    }

    // Other compound files, such as old Excel workbooks, share this signature.
    if (startsWith(head, QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        if (!isWordBinaryDocument(file.readAll()))
            return std::nullopt;
        // DOC is not an output format, so nothing is left out and DOCX is offered.
        return detected(InputKind::word, "Word Document (DOC)",
            QStringLiteral("Legacy Word conversion preserves supported text styles. Complex layouts may change; "
                           "review the result."),
            std::nullopt);
    }

    // A head shorter than the file may end inside a multi-byte character, so the decoder is told
    // which case it has.
    const std::optional<QString> text = decodeTextPrefix(
        head, byteCount > head.size() ? HeadEnding::truncated : HeadEnding::wholeFile);
    if (!text)
        return std::nullopt;
    // Comes before the plain text test, which markup would pass as well.
    if (looksLikeHtml(*text))
        return detected(InputKind::html, "HTML",
            QStringLiteral("Offline HTML conversion keeps basic text formatting. Scripts, external images, "
                           "stylesheets, and other external resources are not loaded; complex web layouts may "
                           "change."),
            OutputFormat::html);
    if (!containsControlCharacters(*text))
        return detected(InputKind::text, "Plain Text", std::nullopt, OutputFormat::txt);
    return std::nullopt;
}

} // namespace sorvane::DocumentConverter
