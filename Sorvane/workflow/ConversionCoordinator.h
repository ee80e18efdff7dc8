#pragma once

#include "FileUrl.h"
#include "OwnedConversionOutput.h"

#include <vector>

namespace sorvane {

// The workflow's operations over a batch, without state of their own.
namespace ConversionCoordinator {

// Removes each output in order where it is still the system's own; answers the URLs of those that stayed,
// in the list's order (empty when all went). Never throws.
std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs);

} // namespace ConversionCoordinator

} // namespace sorvane
