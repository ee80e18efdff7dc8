#include "PDFWordMode.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct ModeRow {
    PDFWordMode mode;
    QStringView rawValue;
    QStringView title;
};

// Two titles separate their halves with a middle dot (U+00B7) and one space on each side.
constexpr std::array<ModeRow, 3> modeRows{{
    {PDFWordMode::layout, u"layout", u"Preserve layout \u00B7 editable"},
    {PDFWordMode::editable, u"editable", u"Editable flowing text"},
    {PDFWordMode::appearance, u"appearance", u"Page images \u00B7 exact appearance"},
}};

constexpr std::array<PDFWordMode, modeRows.size()> modeCases = [] {
    std::array<PDFWordMode, modeRows.size()> cases{};
    for (std::size_t index = 0; index < modeRows.size(); ++index)
        cases[index] = modeRows[index].mode;
    return cases;
}();

// The rows are looked up by case value, so their order must be the declaration order.
constexpr bool rowsFollowDeclarationOrder()
{
    for (std::size_t index = 0; index < modeRows.size(); ++index) {
        if (static_cast<std::size_t>(modeRows[index].mode) != index)
            return false;
    }
    return true;
}
static_assert(rowsFollowDeclarationOrder());

const ModeRow& rowOf(PDFWordMode mode)
{
    return modeRows.at(static_cast<std::size_t>(mode));
}

} // namespace

template <>
std::span<const PDFWordMode> allCases<PDFWordMode>()
{
    return modeCases;
}

template <>
std::optional<PDFWordMode> fromRawValue<PDFWordMode>(QStringView text)
{
    for (const ModeRow& row : modeRows) {
        if (row.rawValue == text)
            return row.mode;
    }
    return std::nullopt;
}

QString rawValue(PDFWordMode mode)
{
    return rowOf(mode).rawValue.toString();
}

QString title(PDFWordMode mode)
{
    return rowOf(mode).title.toString();
}

} // namespace sorvane
