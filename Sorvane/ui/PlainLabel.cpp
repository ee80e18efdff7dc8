#include "ui/PlainLabel.h"

#include "ui/ColorScheme.h"
#include "ui/Typography.h"

#include <QApplication>
#include <QEvent>

namespace sorvane {

PlainLabel::PlainLabel(const QString& text, const Look& look, QWidget* parent)
    : QLabel(parent)
    , m_look(look)
{
    setTextFormat(Qt::PlainText);
    setFont(systemFont(font(), look.pixels, look.weight));
    setWordWrap(look.wraps);
    setText(text);
    recolour();
}

PlainLabel::~PlainLabel() = default;

void PlainLabel::showText(const QString& text)
{
    if (this->text() != text)
        setText(text);
}

void PlainLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QLabel::changeEvent(event);
}

void PlainLabel::recolour()
{
    if (m_look.tone != Tone::secondary)
        return;
    // Dimmed from the surrounding text colour of each state, so a secondary line in a disabled card fades
    // with the rest of the card instead of standing out above it.
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    QPalette colors = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::WindowText, withOpacity(around.color(group, QPalette::WindowText), 0.6));
    if (colors != palette())
        setPalette(colors);
}

} // namespace sorvane
