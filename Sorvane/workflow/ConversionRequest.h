#pragma once

#include "ConversionOptions.h"
#include "DetectedFile.h"
#include "OutputFormat.h"

namespace sorvane {

// What a converter receives for one file: ConversionRequest{input, format, options}.
struct ConversionRequest {
    DetectedFile input;
    OutputFormat format;
    ConversionOptions options;
};

} // namespace sorvane
