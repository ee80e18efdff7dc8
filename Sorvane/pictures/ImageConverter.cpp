/*
 * Recognises pictures by opening them, and drives a conversion from the request to the finished
 * artifacts. Identification and conversion both take their formats from outputFormats, which
 * combines the fixed type table with the set of available encoders, so a format is offered and
 * accepted by the same rule. A conversion settles the format first, then prepares the whole
 * selection in memory, and only then passes it to the PDF writer or the picture writer. The
 * encoder set and the sRGB profile are built on first use and shared afterwards.
 */
#include "pictures/ImageConverter.h"

#include "pictures/ImageConverterSteps.h"
#include "platform/ConversionError.h"
#include "platform/image/ColorProfile.h"
#include "platform/image/ImageEncoder.h"
#include "platform/image/ImageSource.h"
#include "platform/image/PixelBufferPool.h"
#include "platform/PosixError.h"

#include <QMimeDatabase>

#include <algorithm>
#include <sys/stat.h>

namespace sorvane::ImageConverter {

namespace {

struct TypeNameRow {
    const char16_t* typeIdentifier;
    const char16_t* name;
};

constexpr TypeNameRow typeNameRows[] = {
    {u"image/jpeg", u"JPEG image"}, {u"image/png", u"PNG image"}, {u"image/heic", u"HEIC image"},
    {u"image/tiff", u"TIFF image"}, {u"image/bmp", u"BMP image"}, {u"image/gif", u"GIF image"},
    {u"image/webp", u"WebP image"},
};

struct FormatTypeRow {
    OutputFormat format;
    const char16_t* typeIdentifier;
};

// A format that isImage accepts needs a row here, because outputFormats dereferences the looked-up
// identifier without testing it.
constexpr FormatTypeRow formatTypeRows[] = {
    {OutputFormat::jpeg, u"image/jpeg"}, {OutputFormat::png, u"image/png"}, {OutputFormat::heic, u"image/heic"},
    {OutputFormat::tiff, u"image/tiff"}, {OutputFormat::bmp, u"image/bmp"}, {OutputFormat::pdf, u"application/pdf"},
};

const QString& exportNote()
{
    static const QString note = QStringLiteral(
        "Image exports use 8-bit sRGB. JPEG and BMP flatten transparency onto white. Camera and location metadata "
        "are omitted.");
    return note;
}

std::int64_t fileSize(const FileUrl& url)
{
    struct stat status {};
    if (::stat(url.nativePath().constData(), &status) != 0)
        throwPosixError();
    return status.st_size;
}

} // namespace

const ColorProfile& sRGB()
{
    // Pool workers decoding frames can arrive here together; the language lets one thread
    // initialise a local static while the others wait.
    static const ColorProfile profile = ColorProfile::sRGB();
    return profile;
}

const std::set<QString>& encoderTypeIdentifiers()
{
    static const std::set<QString> identifiers = [] {
        const std::vector<QString> list = encodableTypeIdentifiers();
        return std::set<QString>(list.begin(), list.end());
    }();
    return identifiers;
}

std::optional<QString> typeIdentifier(OutputFormat format)
{
    for (const FormatTypeRow& row : formatTypeRows) {
        if (row.format == format)
            return QString::fromUtf16(row.typeIdentifier);
    }
    return std::nullopt;
}

std::vector<OutputFormat> outputFormats()
{
    std::vector<OutputFormat> formats;
    for (const OutputFormat format : allCases<OutputFormat>()) {
        // The isImage test has to come first: a format without a table row yields an empty
        // optional, which must not be dereferenced.
        if (isImage(format) && encoderTypeIdentifiers().contains(*typeIdentifier(format)))
            formats.push_back(format);
    }
    // PDF does not depend on the encoder set, so it is added outside the loop and the list is
    // never empty.
    formats.push_back(OutputFormat::pdf);
    return formats;
}

QString typeName(const QString& identifier)
{
    // The table is searched before the system's MIME database, so these types read the same
    // whatever description the system has for them.
    for (const TypeNameRow& row : typeNameRows) {
        if (identifier == QStringView(row.typeIdentifier))
            return QString::fromUtf16(row.name);
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(identifier);
    if (!type.isValid() || type.comment().isEmpty())
        return QStringLiteral("Image");
    return type.comment();
}

std::optional<DetectedFile> identify(const FileUrl& url)
{
    const std::optional<ImageSource> source = ImageSource::open(url.path());
    if (!source || source->typeIdentifier().isEmpty() || source->typeIdentifier() == u"application/pdf")
        return std::nullopt;
    // Only the first frame is measured here; the sizes of the others are checked when they are
    // selected for conversion.
    const std::optional<ImageFrameProperties> properties = source->frameProperties(0);
    if (!properties || !properties->pixelWidth || !properties->pixelHeight || *properties->pixelWidth < 1
        || *properties->pixelHeight < 1)
        return std::nullopt;
    const std::int64_t frameCount = source->frameCount();
    if (frameCount < 1)
        return std::nullopt;
    QSizeF pixelSize(double(*properties->pixelWidth), double(*properties->pixelHeight));
    // Orientations 5 to 8 include a quarter turn, so a frame stored as 4000 by 3000 with
    // orientation 6 is reported as 3000 by 4000, the way it is exported.
    if (properties->orientation && *properties->orientation >= 5 && *properties->orientation <= 8)
        pixelSize.transpose();
    QString note = exportNote();
    if (frameCount != 1)
        note = QStringLiteral("Contains ") + QString::number(frameCount)
               + QStringLiteral(" frames or pages. Exports selected frames as separate static images, or one PDF. "
                                "Animation timing is not retained. ")
               + note;
    // The file size is read last, after every return for a file that is no picture, so such a file
    // gives an empty result and not a size error.
    return DetectedFile(url, InputKind::image, typeName(source->typeIdentifier()), fileSize(url), frameCount,
                        pixelSize, outputFormats(), note);
}

std::vector<ConversionArtifact> convert(const ConversionRequest& request)
{
    // The buffers of one frame serve the next; a batch holds them across its files too.
    const PixelBufferPool::Holder buffers;
    // Tested before the encoder list, which also lacks non-picture formats; in the other order
    // they would be reported as a missing encoder.
    if (!isImage(request.format) && request.format != OutputFormat::pdf)
        throw ConversionError(QStringLiteral("Choose an image format or PDF for this picture."));
    const std::vector<OutputFormat> formats = outputFormats();
    if (std::find(formats.begin(), formats.end(), request.format) == formats.end())
        throw ConversionError(QStringLiteral("This computer does not have an encoder for the selected image format."));
    const std::vector<PreparedFrame> frames =
        request.input.kind == InputKind::pdf ? preparePdfPages(request) : preparePictureFrames(request);
    if (frames.empty())
        throw ConversionError(QStringLiteral("No pages were selected."));
    if (request.format == OutputFormat::pdf)
        return {writePdf(request, frames)};
    return writePictures(request, frames);
}

} // namespace sorvane::ImageConverter
