#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

enum class Symbol;

// How the application looks: following the system's setting, or always light or always dark. Menus and
// the picker list the modes in declaration order.
enum class AppAppearanceMode { system, light, dark };

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name, the stored text of the
// mode and its identity.
template <>
EnumerationCases<AppAppearanceMode> enumerationCases<AppAppearanceMode>();

// The title shown in menus and the picker, e.g. "Follow System".
QString title(AppAppearanceMode mode);
// The name of the symbol shown beside the title, e.g. "circle.lefthalf.filled".
QString symbolName(AppAppearanceMode mode);
// Our own drawing of that symbol.
Symbol symbol(AppAppearanceMode mode);

} // namespace sorvane
