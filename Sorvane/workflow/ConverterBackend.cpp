/*
 * Fills each function slot of the backend with a lambda that forwards to the coordinator, the
 * media file store, the media converter or the value passed in. The lambdas capture nothing, so
 * copies of the backend share no state through them. Two routes lead to saved outputs: convert
 * yields artifacts that publish then writes into folders, while convertMedia covers both steps in
 * one call.
 */
#include "workflow/ConverterBackend.h"

#include "media/MediaConverter.h"
#include "media/MediaFileStore.h"
#include "media/MediaToolchain.h"

namespace sorvane {

ConverterBackend ConverterBackend::system()
{
    ConverterBackend backend;
    // A lambda is needed to pick the overload without readers; the bare name of an overloaded
    // function cannot be assigned here.
    backend.identify = [](const FileUrl& url) { return ConversionCoordinator::identify(url); };
    backend.convert = [](const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions& options) {
        return ConversionCoordinator::convert(files, format, options);
    };
    backend.publish = [](const std::vector<std::vector<ConversionArtifact>>& artifacts,
                          const std::vector<DetectedFile>& files, const std::optional<FileUrl>& folder) {
        return ConversionCoordinator::publish(artifacts, files, folder);
    };
    backend.removeOutputs = [](const std::vector<OwnedConversionOutput>& outputs) {
        return ConversionCoordinator::removeOutputs(outputs);
    };
    // Takes the versions and the folder along because it returns created outputs, not artifacts,
    // so no publish call follows.
    backend.convertMedia = [](const std::vector<DetectedFile>& files, const std::vector<SourceVersion>& versions,
                               OutputFormat format, const ConversionOptions& options,
                               const std::optional<FileUrl>& folder, const MediaProgress& progress) {
        return MediaFileStore::convert(files, versions, format, options, folder, progress);
    };
    backend.versionOf = [](const FileUrl& url) { return SourceVersion::of(url); };
    backend.estimatedSize = [](const DetectedFile& file, OutputFormat format, const MediaOptions& options) {
        return MediaConverter::estimatedSize(file, format, options);
    };
    backend.outputUnchanged = [](const OwnedConversionOutput& output) { return output.isUnchanged(); };
    // The media inspector has listed the tools while identifying the batch, so this reads the cache.
    backend.listEncoders = [] { return MediaConverter::capabilities(MediaToolchain::fromResources()).encoders; };
    return backend;
}

} // namespace sorvane
