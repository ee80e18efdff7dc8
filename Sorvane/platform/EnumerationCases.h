#pragma once

#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace sorvane {

// The case list and raw-value parsing shared by the system's enumerations (output formats, input kinds,
// Word modes, video codecs and resolutions). Each enumeration's own header declares the specialisations;
// a raw value is always the case name, matched exactly, case-sensitive and untrimmed.
template <typename Enumeration>
std::span<const Enumeration> allCases();

template <typename Enumeration>
std::optional<Enumeration> fromRawValue(QStringView text);

// Each enumeration keeps its names in one table of rows, one row per case in declaration order, every row
// beginning with the case (`value`) and its raw value (`rawValue`). These read such a table.
namespace enumerationTable {

template <typename Row, std::size_t count>
constexpr bool followsDeclarationOrder(const std::array<Row, count>& rows)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (static_cast<std::size_t>(rows[index].value) != index)
            return false;
    }
    return true;
}

template <typename Row, std::size_t count>
constexpr auto cases(const std::array<Row, count>& rows)
{
    std::array<decltype(Row::value), count> values{};
    for (std::size_t index = 0; index < count; ++index)
        values[index] = rows[index].value;
    return values;
}

template <typename Row, std::size_t count>
const Row& rowOf(const std::array<Row, count>& rows, decltype(Row::value) value)
{
    return rows.at(static_cast<std::size_t>(value));
}

template <typename Row, std::size_t count>
std::optional<decltype(Row::value)> findRawValue(const std::array<Row, count>& rows, QStringView text)
{
    for (const Row& row : rows) {
        if (row.rawValue == text)
            return row.value;
    }
    return std::nullopt;
}

} // namespace enumerationTable

} // namespace sorvane
