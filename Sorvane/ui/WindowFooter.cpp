/*
 * Lays out an icon and two fixed texts in one row and tints all three with the palette's secondary
 * text colour. The constructor ends with a first recolour, and changeEvent repeats it on each
 * palette change.
 */
#include "ui/WindowFooter.h"

#include "ui/ColorScheme.h"
#include "ui/Symbol.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace sorvane {

namespace {

constexpr int iconSide = 14;

} // namespace

WindowFooter::WindowFooter(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_promise(new QLabel(QStringLiteral("Originals stay untouched")))
    , m_place(new QLabel(QStringLiteral("Conversions happen on this computer.")))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_icon->setFixedSize(iconSide, iconSide);
    for (QLabel* label : {m_promise, m_place}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(systemFont(font(), 12));
    }
    auto* promise = new QHBoxLayout;
    promise->setSpacing(5);
    promise->addWidget(m_icon);
    promise->addWidget(m_promise);
    // Adding the nested layout gives its labels this widget as parent, since they were created
    // without one.
    row->addLayout(promise);
    row->addStretch(1);
    row->addWidget(m_place);
    recolour();
}

WindowFooter::~WindowFooter() = default;

void WindowFooter::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

void WindowFooter::recolour()
{
    const QColor secondary = secondaryTextColor(palette());
    for (QLabel* label : {m_promise, m_place})
        setForeground(*label, secondary);
    // A pixmap's colour is fixed once rendered, so the icon is rendered anew for the new colour.
    m_icon->setPixmap(symbolIcon(Symbol::docBadgeShieldCheckmark, secondary).pixmap(iconSide, iconSide));
}

} // namespace sorvane
