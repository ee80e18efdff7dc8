/*
 * Paints a rounded panel behind a box layout, both following a Look copied at construction, with
 * the colours read from the palette on each paint so that none goes stale.
 */
#include "ui/Card.h"

#include "ui/ColorScheme.h"

#include <QPainter>

namespace sorvane {

// The defaults of Look are this card's values, so changing a default there changes these cards
// too.
Card::Look Card::cardLook()
{
    return {};
}

Card::Look Card::panelRowLook()
{
    return {.cornerRadius = 16, .padding = 18, .spacing = 14, .direction = QBoxLayout::LeftToRight,
        .fill = Fill::cardBackground, .fillOpacity = 0.7, .bordered = false};
}

// Built with the card as its parent, the layout is installed on it and owned by it.
Card::Card(const Look& look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_layout(new QBoxLayout(look.direction, this))
{
    m_layout->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
    m_layout->setSpacing(look.spacing);
}

Card::~Card() = default;

QBoxLayout* Card::contentLayout() const
{
    return m_layout;
}

const Card::Look& Card::look() const
{
    return m_look;
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_look.fill == Fill::warning ? orangeColor(colorScheme(palette()))
                                                     : cardBackgroundColor(palette());
    const QRectF area = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(fill, m_look.fillOpacity));
    painter.drawRoundedRect(area, m_look.cornerRadius, m_look.cornerRadius);
    if (m_look.bordered) {
        // One pixel inside the edge: the line's centre lies half a pixel in.
        painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.06), 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half pixel as the rectangle, so the line's curve stays
        // parallel to the fill's edge.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), m_look.cornerRadius - 0.5,
            m_look.cornerRadius - 0.5);
    }
}

} // namespace sorvane
