/*
 * Turns prepared frames into named output data held in memory: writePdf gathers all frames as
 * pages of one PDF, while writePictures encodes each frame into an artifact of its own. Both walk
 * the frames in the order given and test for cancellation before each one. Failures found here are
 * thrown as a ConversionError with a message for the user, and since artifacts are returned only
 * at the end, a failed run hands over no partial result. One size limit applies to the output of
 * either function.
 */
#include "ImageConverter.h"

#include "ConversionError.h"
#include "ImageConverterSteps.h"
#include "image/ImageEncoder.h"
#include "image/ImagePdfWriter.h"

#include <cmath>

namespace sorvane::ImageConverter {

namespace {

// 512 MiB. It bounds the finished PDF in writePdf, but the sum over all pictures in writePictures.
constexpr qsizetype largestOutput = 536'870'912;
constexpr double largestPageSide = 14400;

QString baseName(const ConversionRequest& request)
{
    return request.input.url.stem();
}

} // namespace

double encoderQuality(double quality)
{
    // Needed before the clamp, because std::clamp would pass a NaN through unchanged. Infinities
    // also take the fallback, while a finite 1.7 becomes 1.0.
    if (!std::isfinite(quality))
        return 0.88;
    return std::clamp(quality, 0.0, 1.0);
}

ConversionArtifact writePdf(const ConversionRequest& request, const std::vector<PreparedFrame>& frames)
{
    const QString cannotCreate = QStringLiteral("The PDF could not be created.");
    std::optional<ImagePdfWriter> writer = ImagePdfWriter::create(QStringLiteral("Sorvane"));
    if (!writer)
        throw ConversionError(cannotCreate);
    for (const PreparedFrame& frame : frames) {
        checkConversionCancelled();
        const double width = frame.sizeInPoints.width();
        const double height = frame.sizeInPoints.height();
        // The finite test has to be explicit: NaN compares false with both limits and would
        // otherwise pass as a valid side.
        if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || width > largestPageSide || height < 1
            || height > largestPageSide)
            throw ConversionError(QStringLiteral(
                "The picture\u2019s resolution metadata would create an invalid or excessively large PDF page. Save "
                "it with a normal image resolution before converting to PDF."));
        if (!writer->addPage(frame.image, frame.sizeInPoints))
            throw ConversionError(cannotCreate);
    }
    std::optional<QByteArray> data = writer->finish();
    if (!data)
        throw ConversionError(cannotCreate);
    if (data->size() > largestOutput)
        throw ConversionError(QStringLiteral("The converted PDF is too large. Convert fewer pages at a time."));
    return {baseName(request) + QStringLiteral(".pdf"), std::move(*data)};
}

std::vector<ConversionArtifact> writePictures(const ConversionRequest& request,
                                              const std::vector<PreparedFrame>& frames)
{
    const OutputFormat format = request.format;
    const double quality = encoderQuality(request.options.quality);
    // A PDF gets page numbers even when it has a single page; other input gets them from two pages
    // up.
    const bool numbered = request.input.kind == InputKind::pdf || request.input.pageCount >= 2;
    const std::optional<QString> identifier = typeIdentifier(format);
    const std::optional<ImageEncoding> encoding =
        identifier ? encodingForTypeIdentifier(*identifier) : std::optional<ImageEncoding>();
    qsizetype totalBytes = 0;
    std::vector<ConversionArtifact> artifacts;
    for (const PreparedFrame& frame : frames) {
        checkConversionCancelled();
        QImage picture = frame.image;
        // JPEG has no alpha channel, so transparent areas need a defined background before
        // encoding.
        if (format == OutputFormat::jpeg || format == OutputFormat::bmp) {
            picture = flattenOntoWhite(frame.image);
            if (picture.isNull())
                throw ConversionError(QStringLiteral("There is not enough memory to prepare this picture."));
        }
        if (!encoding)
            throw ConversionError(QStringLiteral("The image encoder is unavailable."));
        std::optional<QByteArray> data = encodeImage(picture, *encoding, quality);
        if (!data)
            throw ConversionError(QStringLiteral("The picture could not be encoded in ") + displayName(format)
                                  + QStringLiteral(". Choose another format."));
        totalBytes += data->size();
        // The total is tested after each frame, so two pictures of 300 MiB stop the run at the
        // second one.
        if (totalBytes > largestOutput)
            throw ConversionError(QStringLiteral(
                "The converted files are too large to prepare together. Choose fewer pages or a lower resolution."));
        QString name = baseName(request);
        // The number is that of the source page, not the position in frames, so a selection keeps
        // its original numbers: sourceIndex 11 gives "-page-012". Numbers beyond 999 simply grow
        // wider.
        if (numbered)
            name += QStringLiteral("-page-") + QStringLiteral("%1").arg(frame.sourceIndex + 1, 3, 10, QLatin1Char('0'));
        name += u'.' + fileExtension(format);
        artifacts.push_back({std::move(name), std::move(*data)});
    }
    return artifacts;
}

} // namespace sorvane::ImageConverter
