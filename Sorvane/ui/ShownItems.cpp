/*
 * Walks a layout in order and names each item by its widget type. A widget of no listed type and
 * without an accessible name still adds an empty string.
 */
#include "ui/ShownItems.h"

#include "ui/LabelledPicker.h"
#include "ui/SectionHeading.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

namespace sorvane {

QStringList shownItems(const QLayout& layout)
{
    QStringList shown;
    for (int i = 0; i < layout.count(); ++i) {
        // Null for stretches and nested layouts, so widgets inside a nested layout are not
        // reported.
        const QWidget* item = layout.itemAt(i)->widget();
        // isHidden() works before the window is shown, when isVisible() would be false for every
        // item.
        if (!item || item->isHidden())
            continue;
        if (const auto* heading = qobject_cast<const SectionHeading*>(item))
            shown.append(heading->text());
        else if (const auto* label = qobject_cast<const QLabel*>(item))
            shown.append(label->text());
        else if (const auto* picker = qobject_cast<const LabelledPicker*>(item))
            shown.append(picker->title());
        else if (const auto* edit = qobject_cast<const QLineEdit*>(item))
            shown.append(edit->placeholderText());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(item))
            shown.append(button->text());
        else
            shown.append(item->accessibleName());
    }
    return shown;
}

} // namespace sorvane
