#pragma once

#include "conversion/OwnedConversionOutput.h"
#include "platform/FileUrl.h"

#include <QString>

#include <exception>
#include <vector>

// Taking back the outputs of a batch that failed or was cancelled. Only files that are still the system's
// own are removed; what could not be removed is named to the user, so that nothing half-made stays unseen.
namespace sorvane::OutputRemoval {

// Removes each output in order where it is still the system's own; answers the URLs of those that stayed,
// in the list's order (empty when all went). Never throws.
std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs);

// The last path components of the URLs, joined by ", ", as the sentences about outputs that stayed end.
QString names(const std::vector<FileUrl>& urls);

// Removes the outputs and rethrows the error unchanged when all went; otherwise throws a ConversionError of
// the error's description, then `stayedSentence` (which begins with a space and ends before the names, as in
// " Some output files could not be removed: "), then the names of the outputs that stayed.
[[noreturn]] void removeAndThrow(const std::vector<OwnedConversionOutput>& outputs, std::exception_ptr error,
                                 const QString& stayedSentence);

} // namespace sorvane::OutputRemoval
