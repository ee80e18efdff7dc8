#pragma once

#include "conversion/OwnedConversionOutput.h"
#include "platform/FileUrl.h"

#include <vector>

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionOptions.h"
#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputFormat.h"
#include "conversion/SourceVersion.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace sorvane {

// The workflow's operations over a batch, without state of their own.
namespace ConversionCoordinator {

// Removes each output in order where it is still the system's own (OutputRemoval::removeOutputs); answers the
// URLs of those that stayed, in the list's order (empty when all went). Never throws.
std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs);


// ---- Identification, in-memory conversion and publishing ----

// One identified original: what the readers found, and the version the original had before it was read.
struct IdentifiedFile {
    DetectedFile file;
    SourceVersion version;
};

// The readers identification asks, in this order. Each answers the file's DetectedFile, none when the file
// is not of its kind, or throws. The system's chain is the picture reader, the document reader and the
// media inspector; tests hand in their own to watch the order.
struct Readers {
    using Reader = std::function<std::optional<DetectedFile>(const FileUrl&)>;
    Reader picture;
    Reader document;
    Reader media;
    static Readers system();
};

// The two in-memory converters a request is routed to; the system's are ImageConverter::convert and
// DocumentConverter::convert.
struct Converters {
    using Converter = std::function<std::vector<ConversionArtifact>(const ConversionRequest&)>;
    Converter picture;
    Converter document;
    static Converters system();
};

// The most bytes one batch may produce in memory (512 MiB); exactly this many still pass.
inline constexpr std::int64_t batchByteLimit = 536870912;
// Outputs are written in pieces of at most this many bytes, so that a cancellation never waits long.
inline constexpr std::int64_t writePieceSize = 1048576;

// Identifies one original by its contents through the reader chain, with its version taken before and
// compared after. Throws ConversionError with the user's sentence, the readers' errors unchanged, the POSIX
// error of a file that cannot be examined, and the cancellation error.
IdentifiedFile identify(const FileUrl& url);
IdentifiedFile identify(const FileUrl& url, const Readers& readers);

// Converts a batch of pictures and documents to one format in memory: one artifact list per file, in the
// file list's order. Refuses audio and video, a format a file does not offer, empty outputs, a batch over
// the byte limit and an original that changed meanwhile.
std::vector<std::vector<ConversionArtifact>> convert(
    const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions& options);
std::vector<std::vector<ConversionArtifact>> convert(const std::vector<DetectedFile>& files, OutputFormat format,
    const ConversionOptions& options, const Converters& converters);

// Writes the artifacts beside each original, or into the output folder when one is given, each under a
// free name (OutputName::claimFree) by exclusive creation, never replacing anything. Each folder is held by
// descriptor (OwnedOutputDirectory, as the media file store holds its own): the outputs are created in it and
// removed through it, and a folder whose path no longer names it ends the batch with "The output folder is no
// longer available. Choose another folder.". Answers the outputs it created, in the order of creation, each
// holding its folder. On any failure or cancellation every output it created is removed again before the
// error is thrown.
std::vector<OwnedConversionOutput> publish(const std::vector<std::vector<ConversionArtifact>>& artifacts,
    const std::vector<DetectedFile>& files, const std::optional<FileUrl>& outputFolder);

// The clean-up after a failed publish: removes the outputs and throws the error unchanged when all went;
// otherwise a ConversionError of the error's description followed by the names of the outputs that stayed.
[[noreturn]] void removeAndThrow(const std::vector<OwnedConversionOutput>& created, std::exception_ptr error);

} // namespace ConversionCoordinator

} // namespace sorvane
