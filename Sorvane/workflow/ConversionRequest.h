#pragma once

#include "workflow/ConversionOptions.h"
#include "workflow/DetectedFile.h"
#include "workflow/OutputFormat.h"

namespace sorvane {

// What a converter receives for one file: ConversionRequest{input, format, options}.
struct ConversionRequest {
    DetectedFile input;
    OutputFormat format;
    ConversionOptions options;
};

} // namespace sorvane
