#include "workflow/ConversionCoordinator.h"

#include "documents/DocumentConverter.h"
#include "pictures/ImageConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

#include <algorithm>

namespace sorvane::ConversionCoordinator {

namespace {

bool isMedia(const DetectedFile& file)
{
    return file.kind == InputKind::audio || file.kind == InputKind::video;
}

// Pictures (to any format, PDF included) and PDF pages bound for a picture format are the picture
// converter's; every other request is the document converter's.
bool goesToPictureConverter(const ConversionRequest& request)
{
    return request.input.kind == InputKind::image || (request.input.kind == InputKind::pdf && isImage(request.format));
}

} // namespace

Converters Converters::system()
{
    return Converters{
        [](const ConversionRequest& request) { return ImageConverter::convert(request); },
        [](const ConversionRequest& request) { return DocumentConverter::convert(request); },
    };
}

std::vector<std::vector<ConversionArtifact>> convert(
    const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions& options)
{
    return convert(files, format, options, Converters::system());
}

std::vector<std::vector<ConversionArtifact>> convert(const std::vector<DetectedFile>& files, OutputFormat format,
    const ConversionOptions& options, const Converters& converters)
{
    std::vector<std::vector<ConversionArtifact>> result;
    if (files.empty())
        return result;
    if (std::any_of(files.begin(), files.end(), isMedia))
        throw ConversionError(
            QStringLiteral("Audio and video are converted directly to disk. Use the media conversion workflow."));

    std::int64_t batchTotal = 0;
    result.reserve(files.size());
    for (const DetectedFile& file : files) {
        checkCancellation();
        const SourceVersion before = SourceVersion::of(file.url);
        if (std::find(file.formats.begin(), file.formats.end(), format) == file.formats.end())
            throw ConversionError(
                file.typeName + QStringLiteral(" cannot be converted to ") + displayName(format) + u'.');
        const ConversionRequest request{file, format, options};
        std::vector<ConversionArtifact> artifacts
            = goesToPictureConverter(request) ? converters.picture(request) : converters.document(request);
        for (const ConversionArtifact& artifact : artifacts) {
            if (artifact.data.isEmpty())
                throw ConversionError(QStringLiteral("The conversion produced an empty file. Nothing was saved."));
            batchTotal += artifact.data.size();
            if (batchTotal > batchByteLimit)
                throw ConversionError(QStringLiteral("This batch produces over 512 MB. Convert fewer files or pages "
                                                     "at a time, or lower the image resolution."));
        }
        if (SourceVersion::of(file.url) != before)
            throw ConversionError(file.url.lastPathComponent()
                                  + QStringLiteral(" changed while it was being converted. Drop it again to convert "
                                                   "the current version."));
        result.push_back(std::move(artifacts));
    }
    return result;
}

} // namespace sorvane::ConversionCoordinator
