#pragma once

#include <cstdint>

namespace sorvane {

// One progress report of a running audio or video conversion.
struct MediaProgress {
    // 0 to 1 of the expected output duration.
    double fraction = 0;
    // Media seconds written so far.
    double elapsedSeconds = 0;
    // Current size of the output file in bytes.
    std::int64_t outputBytes = 0;
};

} // namespace sorvane
