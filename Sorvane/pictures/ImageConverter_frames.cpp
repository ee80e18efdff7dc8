#include "pictures/ImageConverter.h"

#include "conversion/PageSelection.h"
#include "pictures/ImageConverterSteps.h"
#include "platform/BoundedPool.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/image/ImageOrientation.h"
#include "platform/image/ImageSource.h"
#include "platform/pdf/PdfDocument.h"

#include <QThread>

#include <cmath>

namespace sorvane::ImageConverter {

namespace {

constexpr std::int64_t largestSide = 32768;
constexpr std::int64_t largestFramePixels = 100'000'000;
constexpr std::int64_t largestTotalPixels = 200'000'000;
constexpr std::size_t largestSelection = 1000;

[[noreturn]] void fail(const char16_t* sentence)
{
    throw ConversionError(QString::fromUtf16(sentence));
}

bool withinFrameLimit(std::int64_t width, std::int64_t height)
{
    return width >= 1 && width <= largestSide && height >= 1 && height <= largestSide
           && width * height <= largestFramePixels;
}

const char16_t* const frameLimitSentence =
    u"This picture exceeds the 100-megapixel conversion limit. Use a smaller image or lower PDF resolution.";

// A resolution counts only inside 1 to 9600 DPI; anything else, or none, is 72.
double usableResolution(std::optional<double> dpi)
{
    if (!dpi || !std::isfinite(*dpi) || *dpi < 1 || *dpi > 9600)
        return 72;
    return *dpi;
}

} // namespace

void checkConversionCancelled(QThread* thread)
{
    checkCancellation();
    if ((thread ? thread : BoundedPool::servedThread())->isInterruptionRequested())
        fail(u"Conversion canceled.");
}

std::vector<PreparedFrame> preparePdfPages(const ConversionRequest& request)
{
    std::optional<PdfDocument> document = PdfDocument::open(request.input.url.path());
    if (!document)
        fail(u"This PDF could not be read.");
    if (document->isLocked() && !document->unlock(request.options.password))
        fail(u"Enter this PDF\u2019s password before converting it.");
    if (!document->allowsCopying())
        fail(u"This PDF does not allow copying its contents. Use an unrestricted copy supplied by its owner.");
    const double dpi = request.options.dpi;
    if (!std::isfinite(dpi) || dpi < 36 || dpi > 600)
        fail(u"Choose a PDF image resolution between 36 and 600 DPI.");
    const std::vector<std::int64_t> pages = selectedPageIndices(request.options.pages, document->pageCount());
    if (pages.size() > largestSelection)
        fail(u"Choose 1,000 or fewer PDF pages per conversion.");

    // Every page's size and the running total are checked from the page boxes before any page is rendered,
    // so a selection over the limits is refused before its memory is spent.
    const double scale = dpi / 72.0;
    struct PagePlan {
        std::int64_t index;
        QSizeF points;
        QSize pixels;
    };
    std::vector<PagePlan> plans;
    std::int64_t totalPixels = 0;
    for (const std::int64_t index : pages) {
        const std::optional<PdfPageGeometry> geometry = document->pageGeometry(int(index));
        if (!geometry)
            fail(u"A selected PDF page could not be read.");
        QSizeF points = geometry->cropBoxSize;
        if (std::abs(geometry->rotation) % 180 == 90)
            points.transpose();
        const double widthPoints = points.width();
        const double heightPoints = points.height();
        // Scaled as side × dpi / 72 rather than side × (dpi / 72): the rounded quotient would make a Letter page
        // at 600 DPI 6600.000000000001 pixels high, and its ceiling a row too many.
        const double scaledWidth = widthPoints * dpi / 72.0;
        const double scaledHeight = heightPoints * dpi / 72.0;
        if (!std::isfinite(widthPoints) || !std::isfinite(heightPoints) || widthPoints <= 0 || heightPoints <= 0
            || scaledWidth > double(largestSide) || scaledHeight > double(largestSide))
            fail(u"This PDF page has invalid or excessively large dimensions.");
        const auto width = std::int64_t(std::ceil(scaledWidth));
        const auto height = std::int64_t(std::ceil(scaledHeight));
        if (!withinFrameLimit(width, height))
            fail(frameLimitSentence);
        totalPixels += width * height;
        if (totalPixels > largestTotalPixels)
            fail(u"These PDF pages are too large to render together. Choose fewer pages or a lower DPI.");
        plans.push_back({index, points, QSize(int(width), int(height))});
    }

    // Pages render in parallel, each worker on a document of its own (a poppler document is not shared
    // between threads), in the same order and with the same first error as one page after another.
    const QString& path = request.input.url.path();
    const QString& password = request.options.password;
    const auto openForWorker = [&path, &password] {
        std::optional<PdfDocument> own = PdfDocument::open(path);
        if (!own || (own->isLocked() && !own->unlock(password)))
            fail(u"This PDF could not be read.");
        return std::move(*own);
    };
    const auto renderPage = [&plans, scale](std::size_t i, PdfDocument& own, QThread* caller) {
        const PagePlan& plan = plans[i];
        checkConversionCancelled(caller);
        QImage image = own.render(
            int(plan.index), {.scale = scale, .pixelSize = plan.pixels, .annotations = PdfAnnotations::displayed});
        if (image.isNull()) {
            // Rendering stops early when the task is cancelled; that is a cancellation, not a damaged page.
            checkConversionCancelled(caller);
            fail(u"This PDF page could not be rendered.");
        }
        return PreparedFrame{plan.index, std::move(image), plan.points};
    };
    return BoundedPool::runInOrder<PreparedFrame>(plans.size(), BoundedPool::workerCount(plans.size()), openForWorker,
                                                  renderPage);
}

std::vector<PreparedFrame> preparePictureFrames(const ConversionRequest& request)
{
    std::optional<ImageSource> source = ImageSource::open(request.input.url.path());
    if (!source)
        fail(u"The picture could not be read. It may be damaged or no longer available.");
    const std::vector<std::int64_t> selected = selectedPageIndices(request.options.pages, source->frameCount());
    if (selected.size() > largestSelection)
        fail(u"Choose 1,000 or fewer frames per conversion.");

    // The stated sizes and their running total are checked for the whole selection before any frame is
    // decoded, so a selection over the limits is refused before its memory is spent.
    std::int64_t totalPixels = 0;
    std::vector<ImageFrameProperties> selectedProperties;
    for (const std::int64_t index : selected) {
        const std::optional<ImageFrameProperties> properties = source->frameProperties(index);
        if (!properties || !properties->pixelWidth || !properties->pixelHeight)
            fail(u"The selected image frame is damaged.");
        const std::int64_t width = *properties->pixelWidth;
        const std::int64_t height = *properties->pixelHeight;
        if (!withinFrameLimit(width, height))
            fail(frameLimitSentence);
        totalPixels += width * height;
        if (totalPixels > largestTotalPixels)
            fail(u"These frames are too large to prepare together. Convert a smaller page range.");
        selectedProperties.push_back(*properties);
    }

    // Frames of an animation are composited one after another and decode in order on one source. Other
    // frames (TIFF pages, icon sizes) are independent and decode in parallel, each worker on a source of its
    // own, in the same order and with the same first error as one after another.
    const int workers = source->framesBuildOnEarlierOnes() ? 1 : BoundedPool::workerCount(selected.size());
    const QString& path = request.input.url.path();
    bool handedOver = false;
    const auto sourceForWorker = [&]() -> ImageSource {
        if (workers == 1 && !handedOver) {
            handedOver = true;
            return std::move(*source);
        }
        std::optional<ImageSource> own = ImageSource::open(path);
        if (!own)
            fail(u"The picture could not be read. It may be damaged or no longer available.");
        return std::move(*own);
    };
    const auto prepareFrame = [&](std::size_t i, ImageSource& own, QThread* caller) {
        checkConversionCancelled(caller);
        const std::int64_t index = selected[i];
        const ImageFrameProperties& properties = selectedProperties[i];
        const QImage decoded = own.decodeFrame(index, sRGB());
        if (decoded.isNull())
            fail(u"The selected picture or frame could not be decoded.");
        // A value that is no orientation at all counts as the plain one.
        const std::int64_t stated = properties.orientation.value_or(1);
        const int orientation = stated >= 1 && stated <= 8 ? int(stated) : 1;
        QImage upright = orientedUpright(decoded, orientation);
        if (upright.isNull())
            fail(u"The image could not be prepared with its correct orientation.");
        double horizontal = properties.dpiWidth.value_or(72);
        double vertical = properties.dpiHeight.value_or(72);
        if (orientation >= 5)
            std::swap(horizontal, vertical);
        horizontal = usableResolution(horizontal);
        vertical = usableResolution(vertical);
        const QSizeF points(upright.width() * 72.0 / horizontal, upright.height() * 72.0 / vertical);
        return PreparedFrame{index, std::move(upright), points};
    };
    return BoundedPool::runInOrder<PreparedFrame>(selected.size(), workers, sourceForWorker, prepareFrame);
}

} // namespace sorvane::ImageConverter
