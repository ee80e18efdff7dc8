#include "workflow/ConversionCoordinator.h"

namespace sorvane::ConversionCoordinator {

std::vector<FileUrl> removeOutputs(const std::vector<OwnedConversionOutput>& outputs)
{
    std::vector<FileUrl> stayed;
    for (const OwnedConversionOutput& output : outputs) {
        if (!output.remove())
            stayed.push_back(output.url());
    }
    return stayed;
}

} // namespace sorvane::ConversionCoordinator
