/*
 * Climbs from the changed widget through its parents, clearing cached layout sizes at each level.
 * Layouts nested directly in a layout have no widget of their own, hence the recursion.
 */
#include "ui/LayoutSizes.h"

#include <QLayout>
#include <QWidget>

namespace sorvane {

namespace {

void forgetNested(QLayout* layout)
{
    if (!layout)
        return;
    layout->invalidate();
    for (int index = 0; index < layout->count(); ++index)
        forgetNested(layout->itemAt(index)->layout());
}

} // namespace

void forgetLayoutSizesUpTo(QWidget& widget, QWidget& top)
{
    for (QWidget* level = &widget; level; level = level->parentWidget()) {
        level->updateGeometry();
        forgetNested(level->layout());
        if (level == &top)
            return;
    }
}

} // namespace sorvane
