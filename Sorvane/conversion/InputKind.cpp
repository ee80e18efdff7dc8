#include "conversion/InputKind.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct KindRow {
    InputKind value;
    QStringView rawValue;
};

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
static_assert(enumerationTable::followsDeclarationOrder(kindRows));

} // namespace

template <>
std::optional<InputKind> fromRawValue<InputKind>(QStringView text)
{
    return enumerationTable::findRawValue(kindRows, text);
}

QString rawValue(InputKind kind)
{
    return enumerationTable::rowOf(kindRows, kind).rawValue.toString();
}

} // namespace sorvane
