/*
 * Fixes a label's text format, font and wrapping at construction and applies its dimmed colour
 * again after each palette change.
 */
#include "ui/PlainLabel.h"

#include "ui/ColorScheme.h"
#include "ui/Typography.h"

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
    // A primary label takes its colour from the palette unaided, so only the secondary tone needs
    // work.
    if (m_look.tone == Tone::secondary)
        setSecondaryForeground(*this);
}

} // namespace sorvane
