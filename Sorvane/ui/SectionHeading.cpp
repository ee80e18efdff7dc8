/*
 * Lays out a small symbol and a heading text in one row. On a palette change only the icon is
 * redrawn here, as the PlainLabel recolours itself.
 */
#include "ui/SectionHeading.h"

#include "ui/ColorScheme.h"
#include "ui/PlainLabel.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace sorvane {

namespace {

constexpr int iconSide = 13;

} // namespace

SectionHeading::SectionHeading(Symbol symbol, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_icon(new QLabel)
    , m_text(new PlainLabel(text, {.pixels = 11, .weight = QFont::Bold, .tone = PlainLabel::Tone::secondary}))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Replaces the font the label made from its look above, so a change to the heading's type
    // belongs in sectionHeadingFont().
    m_text->setFont(sectionHeadingFont(font()));
    m_icon->setFixedSize(iconSide, iconSide);
    row->addWidget(m_icon);
    row->addWidget(m_text);
    row->addStretch(1);
    recolour();
}

SectionHeading::~SectionHeading() = default;

QString SectionHeading::text() const
{
    return m_text->text();
}

void SectionHeading::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void SectionHeading::recolour()
{
    // The colour is painted into the pixmap, which is why the symbol is kept for drawing it again.
    m_icon->setPixmap(symbolIcon(m_symbol, secondaryTextColor(palette())).pixmap(iconSide, iconSide));
}

} // namespace sorvane
