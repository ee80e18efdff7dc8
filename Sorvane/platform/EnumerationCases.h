#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace sorvane {

// The cases and raw values of one of the system's enumerations (output formats, input kinds, Word modes,
// video codecs and resolutions, appearance modes): the cases in declaration order and, by position, each
// case's raw value. A raw value is always the case name, matched exactly, case-sensitive and untrimmed.
template <typename Enumeration>
struct EnumerationCases {
    std::span<const Enumeration> cases;
    std::span<const QStringView> rawValues;
};

// Specialised once for each enumeration: declared in its header, defined beside its table of rows as the
// view of an enumerationTable::Names.
template <typename Enumeration>
EnumerationCases<Enumeration> enumerationCases();

// Every case, in declaration order.
template <typename Enumeration>
std::span<const Enumeration> allCases()
{
    return enumerationCases<Enumeration>().cases;
}

// The case whose raw value is exactly the text; none for any other text.
template <typename Enumeration>
std::optional<Enumeration> fromRawValue(QStringView text)
{
    const EnumerationCases<Enumeration> names = enumerationCases<Enumeration>();
    for (std::size_t index = 0; index < names.cases.size(); ++index) {
        if (names.rawValues[index] == text)
            return names.cases[index];
    }
    return std::nullopt;
}

// The case name, also the value's identity and its stored form. Throws std::out_of_range for a value that
// is none of the cases.
template <typename Enumeration>
    requires std::is_enum_v<Enumeration>
QString rawValue(Enumeration value)
{
    const std::span<const QStringView> rawValues = enumerationCases<Enumeration>().rawValues;
    const auto index = static_cast<std::size_t>(value);
    if (index >= rawValues.size())
        throw std::out_of_range("not a case of the enumeration");
    return rawValues[index].toString();
}

// Each enumeration keeps its names in one table of rows, one row per case in declaration order, every row
// beginning with the case (`value`); rows that give raw values hold them as `rawValue`. These read such a
// table.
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

// The row of a case; the table must follow the declaration order.
template <typename Row, std::size_t count>
const Row& rowOf(const std::array<Row, count>& rows, decltype(Row::value) value)
{
    return rows.at(static_cast<std::size_t>(value));
}

// The cases and raw values of a table, made when the program is compiled: a table whose rows do not follow
// the declaration order does not compile.
template <typename Row, std::size_t count>
struct Names {
    using Enumeration = decltype(Row::value);

    consteval explicit Names(const std::array<Row, count>& rows)
    {
        if (!followsDeclarationOrder(rows))
            throw std::logic_error("the rows must follow the declaration order");
        for (std::size_t index = 0; index < count; ++index) {
            cases[index] = rows[index].value;
            rawValues[index] = rows[index].rawValue;
        }
    }

    EnumerationCases<Enumeration> view() const { return {cases, rawValues}; }

    std::array<Enumeration, count> cases{};
    std::array<QStringView, count> rawValues{};
};

} // namespace enumerationTable

} // namespace sorvane
