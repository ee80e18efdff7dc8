#pragma once

#include "conversion/ConversionOptions.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputFormat.h"
#include "conversion/OwnedConversionOutput.h"
#include "conversion/SourceVersion.h"
#include "platform/FileUrl.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sorvane {

// Converts a batch of audio and video files straight to disk and publishes each output beside its
// original or into one chosen folder. Every output is written as "output" inside a private hidden folder
// in the target folder itself, verified there, and only then moved into place under a free name with an
// exclusive rename, so that no half-written file ever shows under a user-visible name and nothing existing
// is replaced. Outputs already published for the batch are removed again when a later step fails.
namespace MediaFileStore {

// A status sentence and the batch's fraction from 0 to 1.
using Progress = std::function<void(const QString& status, double fraction)>;

// One output per file, in batch order, each holding the folder it was published into. versions are the
// originals' versions recorded at intake, one per file; folder absent means beside each original. Throws
// ConversionError, the POSIX error or the cancellation error, after the rollback.
std::vector<OwnedConversionOutput> convert(const std::vector<DetectedFile>& batch,
    const std::vector<SourceVersion>& versions, OutputFormat format, const ConversionOptions& options,
    const std::optional<FileUrl>& folder, const Progress& progress);

// Refuses a folder whose volume has too little room for the estimate plus a margin (a fifth of it and
// 16 MiB, at least 32 MiB in all). availableBytes is what the volume reports; none skips the check.
void checkSpace(const FileUrl& folder, std::optional<std::int64_t> estimate, std::optional<std::uint64_t> availableBytes);

// The same with the capacity the folder's volume reports to this process; a failure to ask passes on.
void checkSpace(const FileUrl& folder, std::optional<std::int64_t> estimate);

} // namespace MediaFileStore

} // namespace sorvane
