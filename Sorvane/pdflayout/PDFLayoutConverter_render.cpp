// The graphics layer of an editable-layout page as a picture: the one-page PDF without text, rendered onto
// white and encoded as PNG.

#include "pdflayout/PDFLayoutConverter.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/image/ImageEncoder.h"
#include "platform/pdf/PdfDocument.h"

#include <QByteArray>

#include <cmath>
#include <optional>

namespace sorvane::PDFLayoutConverter {

namespace {

constexpr double lowestResolution = 36;
constexpr double highestResolution = 600;
constexpr double mostPixels = 80'000'000;
constexpr double pointsPerInch = 72;

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

} // namespace

QByteArray renderGraphicsLayer(const PdfDocument& layer, int pageIndex, double dpi)
{
    if (!std::isfinite(dpi) || dpi < lowestResolution || dpi > highestResolution)
        refuse(QStringLiteral("Choose a PDF resolution from 36 to 600 DPI."));
    const std::optional<PdfPageGeometry> geometry = layer.pageGeometry(pageIndex);
    if (!geometry)
        refuse(QStringLiteral("The PDF graphics layer could not be rendered."));
    const QString tooLarge = QStringLiteral("The PDF graphics layer is too large at this resolution.");
    // Ceiling, so that the last partial pixel of the page is still drawn.
    const double pixelWidth = std::ceil(dpi * geometry->cropBoxSize.width() / pointsPerInch);
    const double pixelHeight = std::ceil(geometry->cropBoxSize.height() * dpi / pointsPerInch);
    if (!(pixelWidth > 0) || !(pixelHeight > 0) || pixelWidth * pixelHeight > mostPixels)
        refuse(tooLarge);

    PdfRenderOptions options;
    options.scale = dpi / pointsPerInch;
    options.pixelSize = QSize(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
    // The layer's link annotations have no appearance of their own; the picture shows the page's drawing only.
    options.annotations = PdfAnnotations::none;
    const QImage image = layer.render(pageIndex, options);
    if (image.isNull()) {
        checkCancellation();
        refuse(QStringLiteral("The PDF graphics layer could not be rendered."));
    }
    std::optional<QByteArray> png = encodeImage(image, ImageEncoding::png, 1);
    if (!png)
        refuse(QStringLiteral("The graphics layer could not be encoded."));
    // The encoder sets aside room for half the raw pixels, and every page's picture is kept until the
    // document is written: each keeps only its own bytes.
    png->squeeze();
    return std::move(*png);
}

QByteArray renderGraphicsLayerData(const QByteArray& layerPdf, double dpi)
{
    const std::optional<PdfDocument> layer = PdfDocument::fromData(layerPdf);
    if (!layer || layer->isLocked() || layer->pageCount() < 1 || !layer->pageGeometry(0))
        refuse(QStringLiteral("The PDF graphics layer could not be prepared."));
    return renderGraphicsLayer(*layer, 0, dpi);
}

} // namespace sorvane::PDFLayoutConverter
