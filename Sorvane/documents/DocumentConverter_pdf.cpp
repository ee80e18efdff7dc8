// PDF input to plain text and Word: the document's own text, text recognition for scanned pages, and page
// pictures for the appearance mode.

#include "documents/DocumentConverter.h"

#include "conversion/PageSelection.h"
#include "documents/DocumentConverterFiles.h"
#include "documents/DocumentConverterSteps.h"
#include "pdflayout/PDFLayoutConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/image/ImageEncoder.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfObjectDocument.h"
#include "platform/pdf/PdfPageText.h"
#include "platform/TextRecognizer.h"
#include "wordpackage/DOCXPackage.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace sorvane::DocumentConverter {
namespace {

[[noreturn]] void refuse(const char16_t* sentence)
{
    throw ConversionError(QString::fromUtf16(sentence));
}

const char16_t* const unreadablePageSentence = u"A selected PDF page could not be read.";

// The size as displayed: the crop box turned by the page's rotation.
QSizeF displayedSize(const PdfPageGeometry& geometry)
{
    QSizeF size = geometry.cropBoxSize;
    if (std::abs(geometry.rotation) % 180 == 90)
        size.transpose();
    return size;
}

// One side in pixels, or none when it is not a number or too large for the limits.
std::optional<std::int64_t> pixelSide(double points, double dpi)
{
    // Scaled as points × dpi / 72 rather than points × (dpi / 72): the rounded quotient would make a Letter
    // page at 600 DPI 6600.000000000001 pixels high, and its ceiling a row too many.
    const double pixels = std::ceil(points * dpi / 72.0);
    if (!std::isfinite(pixels) || pixels < 1 || pixels > double(largestRenderedSide))
        return std::nullopt;
    return std::int64_t(pixels);
}

QString recognizedText(const PdfDocument& document, int index, double dpi)
{
    const double renderDpi = std::max(dpi, recognitionDpi);
    std::vector<TextRecognizer::Line> lines;
    {
        // The bitmap goes as soon as its lines are read.
        const RenderedPage page = renderPage(document, index, renderDpi);
        lines = TextRecognizer::recognizeLines(page.bitmap, {.dpi = renderDpi});
    }
    sortIntoReadingOrder(lines);
    QStringList strings;
    for (const TextRecognizer::Line& line : lines)
        strings.append(line.string);
    return strings.join(u'\n');
}

} // namespace

QByteArray convertPDF(const ConversionRequest& request)
{
    std::optional<PdfDocument> document = PdfDocument::open(request.input.url.path());
    if (!document)
        refuse(u"The PDF could not be read.");
    if (document->isLocked()) {
        // An empty password is never tried: it would only ever fail.
        if (request.options.password.isEmpty() || !document->unlock(request.options.password))
            refuse(u"Enter the correct password to unlock this PDF.");
    }
    // The other readers of the file get the password only when it unlocked the document, in the form that
    // did: given to a document that opens without one, a password that is not its owner's fails it.
    const QByteArray password = document->unlockingPassword();
    if (!document->allowsCopying())
        refuse(u"This PDF does not allow copying or extraction. Use an unrestricted copy from its owner.");
    if (document->pageCount() < 1)
        refuse(u"This PDF has no readable pages.");
    const std::vector<std::int64_t> pages = selectedPageIndices(request.options.pages, document->pageCount());

    if (request.format == OutputFormat::docx) {
        switch (request.options.pdfWordMode) {
        case PDFWordMode::layout: {
            // The layout converter reads the page objects and the page text itself, from the same bytes.
            const QByteArray bytes = InputFile::open(request.input.url).readAll();
            return PDFLayoutConverter::convert(PdfObjectDocument::fromData(bytes, password),
                PdfPageTextReader::fromData(bytes, password), pages, request.options.dpi);
        }
        case PDFWordMode::appearance:
            return pagePictureDocument(*document, pages, request.options.dpi);
        case PDFWordMode::editable:
            break;
        }
    } else if (request.format != OutputFormat::txt) {
        refuse(u"Use the image converter to render PDF pages as images.");
    }
    QVariant paperSize;
    if (const std::optional<PdfPageGeometry> first = document->pageGeometry(int(pages.front())))
        paperSize = displayedSize(*first);
    return extractPdfText(request, pages, password, paperSize,
                          [&](int index) { return recognizedText(*document, index, request.options.dpi); });
}

QByteArray pagePictureDocument(const PdfDocument& document, const std::vector<std::int64_t>& pages, double dpi,
                               std::int64_t byteLimit)
{
    std::vector<DOCXPackage::PageImage> pictures;
    std::int64_t totalBytes = 0;
    for (const std::int64_t index : pages) {
        checkPdfPageCancellation();
        if (!document.pageGeometry(int(index)))
            refuse(unreadablePageSentence);
        QByteArray png;
        QSizeF size;
        {
            // The bitmap goes as soon as its PNG is taken, before the next page is drawn.
            const RenderedPage page = renderPage(document, int(index), dpi);
            png = pngData(page.bitmap);
            size = page.pointSize;
        }
        totalBytes += png.size();
        if (totalBytes > byteLimit)
            refuse(u"The Word output would exceed 256 MB. Lower the resolution or select fewer pages.");
        pictures.push_back({std::move(png), size.width(), size.height()});
    }
    return DOCXPackage::makePageImageDocument(pictures);
}

RenderedPage renderPage(const PdfDocument& document, int pageIndex, double dpi)
{
    if (!std::isfinite(dpi) || dpi < smallestRenderDpi || dpi > largestRenderDpi)
        refuse(u"Choose a PDF resolution between 36 and 600 DPI.");
    const std::optional<PdfPageGeometry> geometry = document.pageGeometry(pageIndex);
    if (!geometry)
        refuse(unreadablePageSentence);
    const QSizeF points = displayedSize(*geometry);
    const std::optional<std::int64_t> width = pixelSide(points.width(), dpi);
    const std::optional<std::int64_t> height = pixelSide(points.height(), dpi);
    if (!width || !height || *width * *height > largestRenderedPixels)
        refuse(u"This PDF page is too large at that resolution. Choose a lower DPI.");

    const QSize pixelSize{int(*width), int(*height)};
    // The renderer cannot say why it gave nothing, so the memory for the bitmap is asked for first; the
    // untouched block costs nothing until it is written.
    if (QImage(pixelSize, QImage::Format_RGBA8888).isNull())
        refuse(u"Not enough memory to render this PDF page.");
    QImage bitmap = document.render(
        pageIndex, {.scale = dpi / 72.0, .pixelSize = pixelSize, .annotations = PdfAnnotations::none});
    if (bitmap.isNull()) {
        // A drawing stopped by cancellation is the task's cancellation, not a failure of the page.
        checkCancellation();
        refuse(u"The PDF page could not be rendered.");
    }
    return {std::move(bitmap), points};
}

QByteArray pngData(const QImage& bitmap)
{
    if (bitmap.isNull())
        refuse(u"A page image could not be prepared.");
    const QImage straight = bitmap.convertToFormat(QImage::Format_RGBA8888);
    if (straight.isNull())
        refuse(u"A page image could not be prepared.");
    std::optional<QByteArray> png = encodeImage(straight, ImageEncoding::png, 1);
    if (!png || png->isEmpty())
        refuse(u"A page image could not be encoded.");
    // The encoder sets aside room for half the raw pixels; a page picture is kept until the document is
    // written, so it keeps only its own bytes (a text page at 150 DPI held 3 MB for 0.3 MB of PNG).
    png->squeeze();
    return std::move(*png);
}

} // namespace sorvane::DocumentConverter
