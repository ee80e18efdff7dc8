#include "ui/AppAppearanceMode.h"

#include "ui/Symbol.h"

#include <array>

namespace sorvane {

namespace {

struct ModeRow {
    AppAppearanceMode value;
    QStringView rawValue;
    QStringView title;
    Symbol symbol;
};

constexpr std::array<ModeRow, 3> modeRows{{
    {AppAppearanceMode::system, u"system", u"Follow System", Symbol::circleLeftHalfFilled},
    {AppAppearanceMode::light, u"light", u"Light", Symbol::sunMax},
    {AppAppearanceMode::dark, u"dark", u"Dark", Symbol::moon},
}};

constexpr auto modeCases = enumerationTable::cases(modeRows);

// The rows are looked up by case value, so their order must be the declaration order.
static_assert(enumerationTable::followsDeclarationOrder(modeRows));

const ModeRow& rowOf(AppAppearanceMode mode)
{
    return enumerationTable::rowOf(modeRows, mode);
}

} // namespace

template <>
std::span<const AppAppearanceMode> allCases<AppAppearanceMode>()
{
    return modeCases;
}

template <>
std::optional<AppAppearanceMode> fromRawValue<AppAppearanceMode>(QStringView text)
{
    return enumerationTable::findRawValue(modeRows, text);
}

QString rawValue(AppAppearanceMode mode)
{
    return rowOf(mode).rawValue.toString();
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
