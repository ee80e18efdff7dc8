/*
 * Hands the created outputs to OutputRemoval and returns whatever list of URLs it gives back.
 */
#include "workflow/ConversionCoordinator.h"

#include "conversion/OutputRemoval.h"

namespace sorvane::ConversionCoordinator {

std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs)
{
    return OutputRemoval::removeOutputs(outputs);
}

} // namespace sorvane::ConversionCoordinator
