#pragma once

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "platform/FileUrl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The document reader and converter: identification of PDF, RTF, Word, HTML and plain-text files by their
// contents, text decoding by byte-order mark, and conversion of one text, RTF or HTML document into one
// output document in memory, and of PDF documents into text and Word documents. A namespace of operations
// without state; everything runs on the calling thread. Its steps are documents/DocumentConverterSteps.h, its
// paginated PDF writer documents/PdfWriter.h.
namespace sorvane::DocumentConverter {

// The identification head and the PDF signature window.
inline constexpr qsizetype identificationHeadSize = 8192;
inline constexpr qsizetype pdfSignatureWindow = 1024;
// Documents above this many bytes are refused.
inline constexpr std::int64_t maximumDocumentSize = 268435456;

// ---- Identification and text decoding ----

// The file's DetectedFile when it is a PDF, RTF, Word, HTML or plain-text document; none for any other file
// (and for anything that is not a regular file), so that the next reader is asked. Throws ConversionError for
// a PDF header over an unreadable document, a document above the size limit and a macro-enabled Word
// package; the Word package validator's errors for a refused ZIP directory; the POSIX error when the file
// cannot be examined, opened or read.
std::optional<DetectedFile> identify(const FileUrl& url);

// Whether the whole bytes of an OLE compound file hold a Word binary document: a readable compound file
// whose root directory holds a WordDocument stream.
bool isWordBinaryDocument(QByteArrayView compoundFile);

// The whole buffer decoded by its byte-order mark (UTF-32 and UTF-16 marks in either byte order, else
// UTF-8; a UTF-8 mark is skipped too); none when the bytes are not valid in that encoding.
std::optional<QString> decodeText(QByteArrayView bytes);

// decodeText of a file's head that may end inside a multi-byte character. The allowance for a cut character
// applies only when the head is shorter than the whole file (truncated says so); a complete file must decode
// whole.
enum class HeadEnding { wholeFile, truncated };
std::optional<QString> decodeTextPrefix(QByteArrayView bytes, HeadEnding ending = HeadEnding::truncated);

// Whether the text holds a scalar of at most 31 other than tab, line feed, form feed and carriage return.
bool containsControlCharacters(QStringView text);

// ---- Conversion ----

// One text, RTF or HTML document converted into one artifact named after the original. Throws
// ConversionError with the sentence of every refusal, CancellationError when the task is cancelled, and
// the platform's errors of reading the file.
std::vector<ConversionArtifact> convert(const ConversionRequest& request);

// The HTML text with everything active or external removed: imports, url() references, comments, script
// and embedded-content elements, loading elements, loading and event attributes, and style attributes
// that reach outside. Runs in time linear in the text and checks for cancellation.
QString sanitizeHTML(const QString& html);

// HTML bytes (UTF-8) converted to RTF bytes by the offline HTML tool, in a private temporary folder that is
// removed on every path. The tool is polled every 25 ms; once its deadline has passed or the task is cancelled
// it is terminated, killed one second later if it still runs, and always reaped before the call returns.
// Throws ConversionError when the tool fails, runs too long or is cancelled; the POSIX error of the folder,
// the files or the launch.
QByteArray convertHTMLToRTF(const QByteArray& html);

// ---- PDF to text and Word ----

// The selected pages of a PDF as plain text (UTF-8) or as a Word document in the request's PDF Word mode.
// Throws ConversionError with the sentence of every refusal (unreadable, locked, copy-protected or empty
// documents, pages without text, limits), CancellationError before a page when the task or its thread is
// cancelled; the errors of page selection, text recognition and the Word writers pass through.
QByteArray convertPDF(const ConversionRequest& request);

} // namespace sorvane::DocumentConverter
