#pragma once

#include "conversion/ConversionOptions.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputFormat.h"

namespace sorvane {

// What a converter receives for one file: ConversionRequest{input, format, options}.
struct ConversionRequest {
    DetectedFile input;
    OutputFormat format;
    ConversionOptions options;
};

} // namespace sorvane
