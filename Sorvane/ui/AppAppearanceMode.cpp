#include "ui/AppAppearanceMode.h"

#include "ui/Symbol.h"

#include <array>

namespace sorvane {

namespace {

struct ModeRow {
    AppAppearanceMode value;
    // AppAppearance writes this text to the settings, so after a change here a choice stored
    // earlier is no longer recognised and falls back to "system".
    QStringView rawValue;
    QStringView title;
    Symbol symbol;
};

constexpr std::array<ModeRow, 3> modeRows{{
    {AppAppearanceMode::system, u"system", u"Follow System", Symbol::circleLeftHalfFilled},
    {AppAppearanceMode::light, u"light", u"Light", Symbol::sunMax},
    {AppAppearanceMode::dark, u"dark", u"Dark", Symbol::moon},
}};

// The rows are looked up by case value, so their order must be the
// declaration order; making the names checks it.
constexpr enumerationTable::Names modeNames{modeRows};

const ModeRow& rowOf(AppAppearanceMode mode)
{
    return enumerationTable::rowOf(modeRows, mode);
}

} // namespace

template <>
EnumerationCases<AppAppearanceMode> enumerationCases<AppAppearanceMode>()
{
    return modeNames.view();
}

QString title(AppAppearanceMode mode)
{
    return rowOf(mode).title.toString();
}

QString symbolName(AppAppearanceMode mode)
{
    return sorvane::symbolName(rowOf(mode).symbol);
}

Symbol symbol(AppAppearanceMode mode)
{
    return rowOf(mode).symbol;
}

} // namespace sorvane
