#include "documents/DocumentConverter.h"

#include "documents/DocumentConverterFiles.h"
#include "documents/DOCXPackageRichText.h"
#include "documents/PdfWriter.h"
#include "documents/RtfReader.h"
#include "documents/WordBinaryReader.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace sorvane::DocumentConverter {
namespace {

AttributedDocument plainTextDocument(QString text)
{
    // Line ends of every convention become paragraphs.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CRLF pairs must be gone before this line: with the order reversed, "a\r\nb" would become two
    // breaks and gain an empty paragraph.
    text.replace(u'\r', u'\n');
    AttributedDocument document;
    document.text->setUndoRedoEnabled(false);
    QTextCharFormat format;
    CharacterFormat::setFamily(format, QStringLiteral("Helvetica"));
    format.setFontPointSize(12);
    QTextCursor cursor(document.text.get());
    cursor.setCharFormat(format);
    cursor.insertText(text, format);
    return document;
}

QString decodedPlainText(const QByteArray& bytes)
{
    std::optional<QString> text = decodeText(bytes);
    if (!text || containsControlCharacters(*text))
        throw ConversionError(
            QStringLiteral("The text encoding could not be read. UTF-8, UTF-16, and UTF-32 are supported."));
    return std::move(*text);
}

AttributedDocument readDocument(const DetectedFile& input, const QByteArray& bytes)
{
    switch (input.kind) {
    case InputKind::text:
        return plainTextDocument(decodedPlainText(bytes));
    case InputKind::rtf:
        return RtfReader::read(bytes);
    case InputKind::html: {
        const std::optional<QString> text = decodeText(bytes);
        if (!text)
            throw ConversionError(QStringLiteral("The HTML text encoding could not be read."));
        // The page itself is never read as a document; only the tool's RTF is.
        return RtfReader::read(convertHTMLToRTF(sanitizeHTML(*text).toUtf8()));
    }
    case InputKind::word:
        if (input.typeName.contains(QLatin1String("DOCX")))
            return DOCXPackage::readDocument(bytes);
        return WordBinaryReader::read(bytes);
    default:
        throw ConversionError(QStringLiteral("This output format is not available for this file."));
    }
}

// The characters of the text, paragraphs on lines of their own and pictures left out.
QByteArray plainText(const QTextDocument& document)
{
    QString text;
    // The break goes in front of each block but the first, so blocks "a" and "b" give "a\nb" with
    // no trailing line feed.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text.append(u'\n');
        text.append(block.text());
    }
    text.remove(QChar(attachmentCharacter));
    text.replace(QChar(QChar::LineSeparator), u'\n');
    return text.toUtf8();
}

QByteArray writeOutput(AttributedDocument& document, OutputFormat format)
{
    const auto rich = [&](DocumentType type) {
        DocumentAttributes attributes = document.attributes;
        attributes.documentType = type;
        attributes.characterEncoding = QStringLiteral("UTF-8");
        return DOCXPackage::writeDocument(*document.text, attributes, format);
    };
    switch (format) {
    case OutputFormat::rtf:
        return rich(DocumentType::rtf);
    case OutputFormat::html:
        return rich(DocumentType::html);
    case OutputFormat::docx:
        return rich(DocumentType::officeOpenXML);
    case OutputFormat::pdf:
        // A damaged picture is refused here as for the other outputs that carry pictures.
        DOCXPackage::checkPictures(*document.text);
        return pdfData(*document.text, document.attributes);
    case OutputFormat::txt:
        return plainText(*document.text);
    default:
        throw ConversionError(QStringLiteral(
            "This document cannot be converted to that image format directly. Convert it to PDF first."));
    }
}

} // namespace

std::vector<ConversionArtifact> convert(const ConversionRequest& request)
{
    const DetectedFile& input = request.input;
    if (std::find(input.formats.begin(), input.formats.end(), request.format) == input.formats.end())
        throw ConversionError(QStringLiteral("This output format is not available for this file."));
    checkCancellation();
    const QString baseName = input.url.stem();

    QByteArray output;
    if (input.kind == InputKind::pdf) {
        output = convertPDF(request);
    } else {
        if (input.kind == InputKind::text && request.format == OutputFormat::pdf) {
            // Plain text goes to its pages straight from its characters, without a rich-text model; the file's
            // bytes are let go as soon as they are decoded.
            const QString text = decodedPlainText(InputFile::open(input.url).readAll());
            output = plainTextPdfData(text);
        } else {
            const QByteArray bytes = InputFile::open(input.url).readAll();
            AttributedDocument document = readDocument(input, bytes);
            output = writeOutput(document, request.format);
        }
    }
    if (output.isEmpty())
        throw ConversionError(QStringLiteral("The converter produced an empty file. Your original has not changed."));
    return {ConversionArtifact{baseName + u'.' + fileExtension(request.format), output}};
}

} // namespace sorvane::DocumentConverter
