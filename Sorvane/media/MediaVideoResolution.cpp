/*
 * Maps each video resolution choice to its stored text, its display title and its longest allowed
 * edge through one compile-time table. Lookups by case index straight into the table, while
 * reading a stored text scans it. A static_assert ties the row order to the enum values, which the
 * indexing relies on.
 */
#include "MediaVideoResolution.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct ResolutionRow {
    MediaVideoResolution resolution;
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

// Built from the table, so the list of cases cannot drift from it. It has static storage, which
// keeps the span returned by allCases valid for the whole run.
constexpr std::array<MediaVideoResolution, resolutionRows.size()> resolutionCases = [] {
    std::array<MediaVideoResolution, resolutionRows.size()> cases{};
    for (std::size_t index = 0; index < resolutionRows.size(); ++index)
        cases[index] = resolutionRows[index].resolution;
    return cases;
}();

// The rows are looked up by case value, so their order must be the declaration order.
constexpr bool rowsFollowDeclarationOrder()
{
    for (std::size_t index = 0; index < resolutionRows.size(); ++index) {
        if (static_cast<std::size_t>(resolutionRows[index].resolution) != index)
            return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder());

const ResolutionRow& rowOf(MediaVideoResolution resolution)
{
    // at() throws std::out_of_range for a value without a row instead of reading past the table.
    return resolutionRows.at(static_cast<std::size_t>(resolution));
}

} // namespace

template <>
std::span<const MediaVideoResolution> allCases<MediaVideoResolution>()
{
    return resolutionCases;
}

template <>
std::optional<MediaVideoResolution> fromRawValue<MediaVideoResolution>(QStringView text)
{
    for (const ResolutionRow& row : resolutionRows) {
        // The comparison is exact and case-sensitive, so "HD720" gives nothing.
        if (row.rawValue == text)
            return row.resolution;
    }
    return std::nullopt;
}

QString rawValue(MediaVideoResolution resolution)
{
    return rowOf(resolution).rawValue.toString();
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
