#include "conversion/PDFWordMode.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct ModeRow {
    PDFWordMode value;
    QStringView rawValue;
    QStringView title;
};

// Two titles separate their halves with a middle dot (U+00B7) and one space on each side.
constexpr std::array<ModeRow, 3> modeRows{{
    {PDFWordMode::layout, u"layout", u"Preserve layout \u00B7 editable"},
    {PDFWordMode::editable, u"editable", u"Editable flowing text"},
    {PDFWordMode::appearance, u"appearance", u"Page images \u00B7 exact appearance"},
}};

// The rows are looked up by case value, so their order must be the
// declaration order; making the names checks it.
constexpr enumerationTable::Names modeNames{modeRows};

const ModeRow& rowOf(PDFWordMode mode)
{
    return enumerationTable::rowOf(modeRows, mode);
}

} // namespace

template <>
EnumerationCases<PDFWordMode> enumerationCases<PDFWordMode>()
{
    return modeNames.view();
}

QString title(PDFWordMode mode)
{
    return rowOf(mode).title.toString();
}

} // namespace sorvane
