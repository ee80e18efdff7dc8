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

// The rows are looked up by case value, so their order must be the
// declaration order; making the names checks it.
constexpr enumerationTable::Names kindNames{kindRows};

} // namespace

template <>
EnumerationCases<InputKind> enumerationCases<InputKind>()
{
    return kindNames.view();
}

} // namespace sorvane
