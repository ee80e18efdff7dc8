/*
 * Draws a text-only button whose size follows its label and whose colour and underline follow its
 * state. Clicks, focus and the pressed state come from the toolkit's button base.
 */
#include "ui/LinkButton.h"

#include "ui/ColorScheme.h"

#include <QFontMetrics>
#include <QPainter>

namespace sorvane {

LinkButton::LinkButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_label(label)
{
    // The base button's own text stays empty, so a screen reader would otherwise find no name
    // here.
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LinkButton::~LinkButton() = default;

QString LinkButton::label() const
{
    return m_label;
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_label) + 4, metrics.height() + 4};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = accentColor(colorScheme(palette()));
    // Disabled is tested first, so a disabled button is never darkened as pressed.
    if (!isEnabled())
        color = withOpacity(color, 0.4);
    else if (isDown())
        color = color.darker(130);
    QFont textFont = font();
    textFont.setUnderline(hasFocus() || underMouse());
    painter.setFont(textFont);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignCenter, m_label);
}

} // namespace sorvane
