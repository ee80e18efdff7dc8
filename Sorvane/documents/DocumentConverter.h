#pragma once

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "platform/FileUrl.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

class QTextDocument;

namespace sorvane {
class PdfDocument;
}

// The document reader and converter: identification of PDF, RTF, Word, HTML and plain-text files by their
// contents, text decoding by byte-order mark, and conversion of one text, RTF or HTML document into one
// output document in memory. A namespace of operations without state; everything runs on the calling thread.
namespace sorvane::DocumentConverter {

// The identification head and the PDF signature window.
inline constexpr qsizetype identificationHeadSize = 8192;
inline constexpr qsizetype pdfSignatureWindow = 1024;
// Documents above this many bytes are refused.
inline constexpr std::int64_t maximumDocumentSize = 268435456;
// The most pages a PDF output may have.
inline constexpr int maximumPdfPages = 2000;
// The margin used when a document names none, in points.
inline constexpr double defaultMargin = 54;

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

// Which tool runs and how long it may take; the defaults are the installed sorvane-textutil and 20 seconds.
struct HtmlConversionTool {
    QString executable = htmlConversionToolPath();
    std::chrono::milliseconds deadline = std::chrono::seconds(20);

    // The tool beside the running program: ../libexec/sorvane/sorvane-textutil from its folder.
    static QString htmlConversionToolPath();
};
QByteArray convertHTMLToRTF(const QByteArray& html, const HtmlConversionTool& tool);

// The document laid out page by page on its paper with its margins, as a PDF whose text stays text. Pages are
// laid out and written one after the other, and layout stops at the first line beyond the page limit. The
// document's page size, margin and layout device are set for this (its text is not changed). Throws
// ConversionError for an unusable paper size, text that cannot fit a page and more than 2,000 pages;
// CancellationError when cancelled between pages.
QByteArray pdfData(QTextDocument& document, const DocumentAttributes& attributes);

// One margin in points: the attribute's number, 54 when it is missing or not a number, at least 0 and at
// most a third of the shorter paper side.
double margin(const DocumentAttributes& attributes, MarginKey key, double pageWidth, double pageHeight);

// Removes the file or folder (with everything in it) at the location, ignoring every error.
void removeItemQuietly(const FileUrl& url) noexcept;

// ---- PDF to text and Word ----

// The rendering limits of PDF pages on their way to text recognition and page pictures.
inline constexpr double smallestRenderDpi = 36;
inline constexpr double largestRenderDpi = 600;
inline constexpr double recognitionDpi = 200;
inline constexpr std::int64_t largestRenderedSide = 16000;
inline constexpr std::int64_t largestRenderedPixels = 80'000'000;
// The most PNG bytes the page pictures of one Word document may hold.
inline constexpr std::int64_t largestPagePictureBytes = 268'435'456;

// The selected pages of a PDF as plain text (UTF-8) or as a Word document in the request's PDF Word mode.
// Throws ConversionError with the sentence of every refusal (unreadable, locked, copy-protected or empty
// documents, pages without text, limits), CancellationError before a page when the task or its thread is
// cancelled; the errors of page selection, text recognition and the Word writers pass through.
QByteArray convertPDF(const ConversionRequest& request);

// The appearance mode's Word document: every page rendered at the DPI and kept as a full-page PNG picture,
// one page's bitmap at a time. The running total of PNG bytes may reach byteLimit but not pass it; the
// refusal names the Word document's own limit, which only tests lower. Throws as renderPage and pngData,
// ConversionError for a page the document cannot give and for the total, CancellationError before a page.
QByteArray pagePictureDocument(const PdfDocument& document, const std::vector<std::int64_t>& pages, double dpi,
                               std::int64_t byteLimit = largestPagePictureBytes);

// One page drawn onto opaque white without its annotations, upright by its rotation, and its size in points
// as displayed.
struct RenderedPage {
    QImage bitmap;
    QSizeF pointSize;
};

// Renders the page at the DPI (36 to 600): each side is the ceiling of DPI × points / 72, at most 16000
// pixels and 80,000,000 pixels in all. Throws ConversionError for a resolution or a size outside the limits,
// a page the document cannot give and a page that cannot be drawn; CancellationError when the task is
// cancelled while it draws.
RenderedPage renderPage(const PdfDocument& document, int pageIndex, double dpi);

// The bitmap encoded as PNG without metadata. Throws ConversionError when it cannot be.
QByteArray pngData(const QImage& bitmap);

// The text path of convertPDF for txt and editable Word: the selected pages' own text (a page without any is
// read by recognizePage when the request asks for recognition), separated by two line feeds for txt and a
// form feed for Word, whose paper size is paperSize (a QSizeF in points, or nothing). The file is read again
// with the request's password; the caller has checked that it opens, unlocks and allows copying.
QByteArray extractPdfText(const ConversionRequest& request, const std::vector<std::int64_t>& pages,
                          const QVariant& paperSize, const std::function<QString(int pageIndex)>& recognizePage);

// The checks before every PDF page: the task's cancellation, then the converting thread's own request to
// stop; both throw CancellationError.
void checkPdfPageCancellation();

// Sorts recognised lines in place into reading order: from the top of the page down, and lines whose vertical
// centres lie within 0.01 of each other (1 % of the picture's height) from left to right. Lines that compare
// neither way keep the order in which the recogniser returned them.
//
// The comparison is not transitive (a line can sit within the tolerance of two lines that are not within it
// of each other), so a standard library sort, which relies on a strict weak ordering, could misbehave on it.
// This is our own stable merge sort over natural runs instead, which needs nothing of the comparison but an
// answer: it always ends, keeps every line exactly once, and leaves lines that are already in order as they
// are.
void sortIntoReadingOrder(std::vector<TextRecognizer::Line>& observations);

} // namespace sorvane::DocumentConverter
