#pragma once

// The steps of the document converter, shared by its source files and no one else's business: the HTML tool's
// settings, clean-up of temporary folders, and the rendering, recognition and text steps of PDF to text and
// Word.

#include "conversion/ConversionRequest.h"
#include "platform/FileUrl.h"
#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace sorvane {
class PdfDocument;
}

namespace sorvane::DocumentConverter {

// Which tool runs and how long it may take; the defaults are the installed sorvane-textutil and 20 seconds.
struct HtmlConversionTool {
    QString executable = htmlConversionToolPath();
    std::chrono::milliseconds deadline = std::chrono::seconds(20);

    // The tool beside the running program: ../libexec/sorvane/sorvane-textutil from its folder.
    static QString htmlConversionToolPath();
};
QByteArray convertHTMLToRTF(const QByteArray& html, const HtmlConversionTool& tool);

// Removes the file or folder (with everything in it) at the location, ignoring every error.
void removeItemQuietly(const FileUrl& url) noexcept;

// The rendering limits of PDF pages on their way to text recognition and page pictures.
inline constexpr double smallestRenderDpi = 36;
inline constexpr double largestRenderDpi = 600;
inline constexpr double recognitionDpi = 200;
inline constexpr std::int64_t largestRenderedSide = 16000;
inline constexpr std::int64_t largestRenderedPixels = 80'000'000;
// The most PNG bytes the page pictures of one Word document may hold.
inline constexpr std::int64_t largestPagePictureBytes = 268'435'456;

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
// with the password bytes that unlocked it (empty for a file that opens without one); the caller has
// checked that it opens, unlocks and allows copying.
QByteArray extractPdfText(const ConversionRequest& request, const std::vector<std::int64_t>& pages,
                          const QByteArray& password, const QVariant& paperSize,
                          const std::function<QString(int pageIndex)>& recognizePage);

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
