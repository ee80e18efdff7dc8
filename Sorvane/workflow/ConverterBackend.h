#pragma once

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionOptions.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputFormat.h"
#include "conversion/OwnedConversionOutput.h"
#include "conversion/SourceVersion.h"
#include "platform/FileUrl.h"
#include "workflow/ConversionCoordinator.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sorvane {

// The workflow operations the converter model calls, as replaceable functions: the system's are the
// coordinator's, the media file store's and the media converter's; the model's tests hand in scripted ones
// that hold each call until the test releases it. Every function except versionOf, estimatedSize and
// outputUnchanged (which the model calls on the main thread, between its tasks) is called on a detached
// task's thread and may check for cancellation.
struct ConverterBackend {
    using Identify = std::function<ConversionCoordinator::IdentifiedFile(const FileUrl&)>;
    using Convert = std::function<std::vector<std::vector<ConversionArtifact>>(
        const std::vector<DetectedFile>&, OutputFormat, const ConversionOptions&)>;
    using Publish = std::function<std::vector<OwnedConversionOutput>(const std::vector<std::vector<ConversionArtifact>>&,
        const std::vector<DetectedFile>&, const std::optional<FileUrl>&)>;
    using RemoveOutputs = std::function<std::vector<FileUrl>(const std::vector<OwnedConversionOutput>&)>;
    using MediaProgress = std::function<void(const QString& status, double fraction)>;
    using ConvertMedia = std::function<std::vector<OwnedConversionOutput>(const std::vector<DetectedFile>&,
        const std::vector<SourceVersion>&, OutputFormat, const ConversionOptions&, const std::optional<FileUrl>&,
        const MediaProgress&)>;
    // The version an original has now (symbolic links followed); throws when it cannot be read.
    using VersionOf = std::function<SourceVersion(const FileUrl&)>;
    using EstimatedSize = std::function<std::optional<std::int64_t>(const DetectedFile&, OutputFormat, const MediaOptions&)>;
    // Whether the output still names the file that was created.
    using OutputUnchanged = std::function<bool(const OwnedConversionOutput&)>;
    // The encoder names the installed ffmpeg lists; throws when they cannot be listed. Called on a
    // detached task's thread, when a batch with video is identified.
    using ListEncoders = std::function<QSet<QString>()>;

    Identify identify;
    Convert convert;
    Publish publish;
    RemoveOutputs removeOutputs;
    ConvertMedia convertMedia;
    VersionOf versionOf;
    EstimatedSize estimatedSize;
    OutputUnchanged outputUnchanged;
    ListEncoders listEncoders;

    static ConverterBackend system();
};

} // namespace sorvane
