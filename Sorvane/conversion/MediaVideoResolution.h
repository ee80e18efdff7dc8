#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

#include <cstdint>

namespace sorvane {

// The size limits the user can pick for a video output.
enum class MediaVideoResolution { original, hd720, hd1080, uhd4K };

template <>
std::span<const MediaVideoResolution> allCases<MediaVideoResolution>();
template <>
std::optional<MediaVideoResolution> fromRawValue<MediaVideoResolution>(QStringView text);

// The case name, also the value's identity: "original", "uhd4K".
QString rawValue(MediaVideoResolution resolution);
// The title shown in the resolution picker, e.g. "Up to 720p".
QString title(MediaVideoResolution resolution);
// The largest allowed length in pixels of the output picture's longer side; none keeps the source size.
std::optional<std::int64_t> maximumLongEdge(MediaVideoResolution resolution);

} // namespace sorvane
