#pragma once

#include <QStringList>

class QLayout;

namespace sorvane {

// The items of a layout that are not hidden, top to bottom, each named as the user meets it: a label or a
// toggle by its text, a field by its placeholder, a titled picker by its title, anything else by its
// accessible name. The cards answer with it which of their items a model state shows.
QStringList shownItems(const QLayout& layout);

} // namespace sorvane
