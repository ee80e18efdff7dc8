#include "ui/WindowHeader.h"

#include "ui/AppearancePicker.h"
#include "ui/AppIcon.h"
#include "ui/ColorScheme.h"
#include "ui/ProductTagline.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace sorvane {

WindowHeader::WindowHeader(AppAppearance& appearance, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_title(new QLabel(QStringLiteral("Sorvane")))
    , m_tagline(new QLabel(productTagline()))
    , m_picker(new AppearancePicker(appearance))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_icon->setFixedSize(iconSide, iconSide);
    // Drawn at twice the size, so the icon stays sharp on high-density screens; the label scales it to 72.
    m_icon->setScaledContents(true);
    m_icon->setPixmap(QPixmap::fromImage(appIconImage(2 * iconSide)));
    row->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title->setTextFormat(Qt::PlainText);
    m_tagline->setTextFormat(Qt::PlainText);
    m_title->setFont(systemFont(font(), 29, QFont::Bold));
    m_tagline->setFont(systemFont(font(), 15));
    // In a narrow window the tagline takes a second line rather than pushing the pop-up out of view.
    m_tagline->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_tagline);
    // The titles take the room the pop-up leaves, so the tagline wraps only when it has to.
    row->addLayout(titles, 1);
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    recolour();
}

WindowHeader::~WindowHeader() = default;

AppearancePicker& WindowHeader::appearancePicker() const
{
    return *m_picker;
}

void WindowHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

// Reads the widget's current palette, so the constructor and the change handler can both call it.
void WindowHeader::recolour()
{
    setForeground(*m_tagline, secondaryTextColor(palette()));
}

} // namespace sorvane
