#include "conversion/MediaVideoResolution.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct ResolutionRow {
    MediaVideoResolution value;
    QStringView rawValue;
    QStringView title;
    std::int64_t maximumLongEdge; // 0 stands for no limit
};

constexpr std::array<ResolutionRow, 4> resolutionRows{{
    {MediaVideoResolution::original, u"original", u"Original dimensions", 0},
    {MediaVideoResolution::hd720, u"hd720", u"Up to 720p", 1280},
    {MediaVideoResolution::hd1080, u"hd1080", u"Up to 1080p", 1920},
    {MediaVideoResolution::uhd4K, u"uhd4K", u"Up to 4K", 3840},
}};

// The rows are looked up by case value, so their order must be the
// declaration order; making the names checks it.
constexpr enumerationTable::Names resolutionNames{resolutionRows};

const ResolutionRow& rowOf(MediaVideoResolution resolution)
{
    return enumerationTable::rowOf(resolutionRows, resolution);
}

} // namespace

template <>
EnumerationCases<MediaVideoResolution> enumerationCases<MediaVideoResolution>()
{
    return resolutionNames.view();
}

QString title(MediaVideoResolution resolution)
{
    return rowOf(resolution).title.toString();
}

std::optional<std::int64_t> maximumLongEdge(MediaVideoResolution resolution)
{
    const std::int64_t edge = rowOf(resolution).maximumLongEdge;
    if (edge == 0)
        return std::nullopt;
    return edge;
}

} // namespace sorvane
