#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

#include <cstdint>

namespace sorvane {

// The size limits the user can pick for a video output.
enum class MediaVideoResolution { original, hd720, hd1080, uhd4K };

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name.
template <>
EnumerationCases<MediaVideoResolution> enumerationCases<MediaVideoResolution>();

// The title shown in the resolution picker, e.g. "Up to 720p".
QString title(MediaVideoResolution resolution);
// The largest allowed length in pixels of the output picture's longer side; none keeps the source size.
std::optional<std::int64_t> maximumLongEdge(MediaVideoResolution resolution);

} // namespace sorvane
