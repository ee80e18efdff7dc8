#include "ui/AppearancePicker.h"

#include "ui/AppAppearance.h"
#include "ui/Symbol.h"

#include <QEvent>
#include <QMenu>

namespace sorvane {

AppearancePicker::AppearancePicker(AppAppearance& appearance, QWidget* parent)
    : QPushButton(parent)
    , m_appearance(&appearance)
    , m_menu(appearance.makeMenu())
{
    // A push button with a menu opens it at once on a click and draws a proper arrow beside its label; a tool
    // button would squeeze a small glyph into its corner instead.
    setMenu(m_menu.get());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Appearance"));
    connect(&appearance, &AppAppearance::selectionChanged, this, &AppearancePicker::showSelection);
    showSelection();
}

AppearancePicker::~AppearancePicker() = default;

QMenu& AppearancePicker::pickerMenu() const
{
    return *m_menu;
}

void AppearancePicker::changeEvent(QEvent* event)
{
    // The symbols are drawn in the text colour, which a change of appearance replaces.
    if (event->type() == QEvent::PaletteChange)
        showSelection();
    QPushButton::changeEvent(event);
}

void AppearancePicker::showSelection()
{
    // The appearance object may be destroyed before the button; the weak pointer is then null and
    // the last label stays.
    if (!m_appearance)
        return;
    const QColor ink = palette().color(QPalette::ButtonText);
    const AppAppearanceMode current = m_appearance->selection();
    setText(title(current));
    setIcon(symbolIcon(symbol(current), ink));
    for (QAction* item : m_menu->actions()) {
        if (const std::optional<AppAppearanceMode> mode = fromRawValue<AppAppearanceMode>(item->data().toString()))
            item->setIcon(symbolIcon(symbol(*mode), palette().color(QPalette::WindowText)));
    }
}

} // namespace sorvane
