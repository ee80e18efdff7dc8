/*
 * Translates input kinds to and from their text names through one table, searched by text in one
 * direction and indexed by case value in the other.
 */
#include "InputKind.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct KindRow {
    InputKind kind;
    QStringView rawValue;
};

// A new kind needs a row at the position of its case value, and the array size raised with it.
constexpr std::array<KindRow, 8> kindRows{{
    {InputKind::image, u"image"},
    {InputKind::pdf, u"pdf"},
    {InputKind::text, u"text"},
    {InputKind::rtf, u"rtf"},
    {InputKind::html, u"html"},
    {InputKind::word, u"word"},
    {InputKind::audio, u"audio"},
    {InputKind::video, u"video"},
}};

// The rows are looked up by case value, so their order must be the declaration order.
constexpr bool rowsFollowDeclarationOrder()
{
    for (std::size_t index = 0; index < kindRows.size(); ++index) {
        if (static_cast<std::size_t>(kindRows[index].kind) != index)
            return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder());

} // namespace

template <>
std::optional<InputKind> fromRawValue<InputKind>(QStringView text)
{
    // The match is exact and case-sensitive: "pdf" is found, "PDF" gives none.
    for (const KindRow& row : kindRows) {
        if (row.rawValue == text)
            return row.kind;
    }
    return std::nullopt;
}

QString rawValue(InputKind kind)
{
    return kindRows.at(static_cast<std::size_t>(kind)).rawValue.toString();
}

} // namespace sorvane
