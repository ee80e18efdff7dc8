/*
 * Shows an error as a warning sign beside wrapping text, both laid out inside a Card. The look
 * given at construction is kept for good and decides the panel, the text size and which sign is
 * drawn. The colours depend on the palette instead, so they are worked out once when the widget is
 * built and again whenever the palette changes; setting the text leaves them alone.
 */
#include "ui/ErrorMessage.h"

#include "ui/ColorScheme.h"
#include "ui/Symbol.h"
#include "ui/TextBlock.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

namespace {

constexpr int iconSide = 16;

Card::Look panelLook(ErrorMessage::Look look)
{
    // Plain still uses a card, but with no padding and a fill at opacity 0, so the fill colour
    // named here never shows.
    if (look == ErrorMessage::Look::plain)
        return {.cornerRadius = 0, .padding = 0, .spacing = 6, .direction = QBoxLayout::LeftToRight,
            .fill = Card::Fill::cardBackground, .fillOpacity = 0, .bordered = false};
    return {.cornerRadius = 12, .padding = 14, .spacing = 8, .direction = QBoxLayout::LeftToRight,
        .fill = Card::Fill::warning, .fillOpacity = 0.07, .bordered = false};
}

} // namespace

ErrorMessage::ErrorMessage(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_panel(new Card(panelLook(look), this))
    , m_icon(new QLabel)
    // An error may quote a file name; a long one breaks onto the next line rather than widening the window.
    , m_text(new TextBlock(QString(), {.pixels = look == Look::boxed ? 13 : 0, .selectable = true}))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panel);
    m_icon->setFixedSize(iconSide, iconSide);
    // Top alignment keeps the sign level with the first line when the text wraps.
    m_panel->contentLayout()->addWidget(m_icon, 0, Qt::AlignTop);
    m_panel->contentLayout()->addWidget(m_text, 1);
    recolour();
}

ErrorMessage::~ErrorMessage() = default;

void ErrorMessage::setText(const QString& text)
{
    m_text->setText(text);
}

QString ErrorMessage::text() const
{
    return m_text->text();
}

ErrorMessage::Look ErrorMessage::look() const
{
    return m_look;
}

void ErrorMessage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void ErrorMessage::recolour()
{
    const ColorScheme scheme = colorScheme(palette());
    const QColor orange = orangeColor(scheme);
    setForeground(*m_text, orange);
    const Symbol sign = m_look == Look::boxed ? Symbol::exclamationmarkTriangleFill : Symbol::exclamationmarkTriangle;
    // The colour is painted into the pixmap, so a new orange needs a new pixmap.
    m_icon->setPixmap(symbolIcon(sign, orange).pixmap(iconSide, iconSide));
}

} // namespace sorvane
