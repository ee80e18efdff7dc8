/*
 * Turns prepared frames into named artifacts held in memory, either one PDF or one encoded file
 * per frame. The PDF is built page by page on the calling thread, while pictures are encoded in
 * groups on the bounded pool and collected in frame order. Both ways check for cancellation before
 * each frame, hold their output to the same byte limit and take the file name from the input's
 * stem. A failure throws, so a partial result is not returned.
 */
#include "pictures/ImageConverter.h"

#include "pictures/ImageConverterSteps.h"
#include "platform/BoundedPool.h"
#include "platform/ConversionError.h"
#include "platform/image/ImageEncoder.h"
#include "platform/image/ImagePdfWriter.h"

#include <cmath>

namespace sorvane::ImageConverter {

namespace {

constexpr qsizetype largestOutput = 536'870'912;
constexpr double largestPageSide = 14400;

QString baseName(const ConversionRequest& request)
{
    return request.input.url.stem();
}

} // namespace

double encoderQuality(double quality)
{
    // Tested before clamping because a NaN would pass through std::clamp unchanged. Infinity also
    // becomes 0.88 and not 1, while 1.7 becomes 1 and -0.2 becomes 0.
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
        // The size comes from pixels and stated resolution: 100 pixels at 9600 DPI make 0.75
        // points, and 300 pixels at 1 DPI make 21600, both refused. Non-finite values need their
        // own test, since a NaN fails every comparison.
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
    // Depends on the source and not on the selection: one page picked from a ten-page file is
    // still numbered, and so is the page of a one-page PDF.
    const bool numbered = request.input.kind == InputKind::pdf || request.input.pageCount >= 2;
    const std::optional<QString> identifier = typeIdentifier(format);
    // A missing encoding is not reported here but inside the job, after its cancellation check, so
    // a cancelled conversion is reported as cancelled.
    const std::optional<ImageEncoding> encoding =
        identifier ? encodingForTypeIdentifier(*identifier) : std::optional<ImageEncoding>();
    // Runs on pool threads and captures by reference, which holds because runInOrder waits for its
    // threads before returning. The unnamed int is the per-worker state the pool requires;
    // encoding needs none.
    const auto encodeFrame = [&](std::size_t i, int, QThread* caller) {
        checkConversionCancelled(caller);
        const PreparedFrame& frame = frames[i];
        QImage picture = frame.image;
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
        return std::move(*data);
    };
    // Files are encoded a few at a time in parallel (HEVC encoding is parallel within itself), and each group
    // is counted against the byte limit in order before the next starts, so no more than one group is ever
    // encoded past the limit.
    const int workers = format == OutputFormat::heic ? 1 : BoundedPool::workerCount(frames.size());
    qsizetype totalBytes = 0;
    std::vector<ConversionArtifact> artifacts;
    // Ten frames with four workers run as 0 to 3, 4 to 7 and 8 to 9. The pool counts from zero
    // within each group, so start is added to reach the right frame.
    for (std::size_t start = 0; start < frames.size(); start += std::size_t(workers)) {
        const std::size_t count = std::min(frames.size() - start, std::size_t(workers));
        std::vector<QByteArray> encoded = BoundedPool::runInOrder<QByteArray>(
            count, workers, [] { return 0; },
            [&](std::size_t i, int state, QThread* caller) { return encodeFrame(start + i, state, caller); });
        for (std::size_t i = 0; i < count; ++i) {
            const PreparedFrame& frame = frames[start + i];
            // The size has to be read before the bytes are moved into the artifact below.
            totalBytes += encoded[i].size();
            if (totalBytes > largestOutput)
                throw ConversionError(QStringLiteral("The converted files are too large to prepare together. Choose "
                                                     "fewer pages or a lower resolution."));
            QString name = baseName(request);
            // The number is the position in the source, counted from one: index 6 gives
            // "-page-007". Three digits are a minimum, so index 1233 gives "-page-1234".
            if (numbered)
                name += QStringLiteral("-page-") + QStringLiteral("%1").arg(frame.sourceIndex + 1, 3, 10, QLatin1Char('0'));
            name += u'.' + fileExtension(format);
            artifacts.push_back({std::move(name), std::move(encoded[i])});
        }
    }
    return artifacts;
}

} // namespace sorvane::ImageConverter
