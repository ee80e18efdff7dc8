/*
 * Paints a ring of spokes in fading strength and moves the bright one on with a timer. Showing the
 * widget starts the timer and hiding it stops the timer; each tick goes through setPhase, which
 * wraps the phase and schedules the repaint that reads it.
 */
#include "ui/Spinner.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>
#include <numbers>

namespace sorvane {

namespace {

// One turn a second.
constexpr int stepMilliseconds = 1000 / Spinner::spokeCount;

} // namespace

Spinner::Spinner(QWidget* parent, int diameter)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("In progress"));
}

Spinner::~Spinner() = default;

int Spinner::phase() const
{
    return m_phase;
}

void Spinner::setPhase(int phase)
{
    // The first remainder can be negative, so the count is added before the second: -1 becomes 11,
    // and 12 becomes 0.
    m_phase = ((phase % spokeCount) + spokeCount) % spokeCount;
    update();
}

bool Spinner::isSpinning() const
{
    return m_timer.isActive();
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal spokeWidth = std::max(1.5, side / 9);
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The spokes behind the bright one fade out, which makes the ring appear to turn clockwise.
        const int behind = (m_phase - spoke + spokeCount) % spokeCount;
        // The bright spoke is opaque; the one 11 steps behind still keeps an alpha of 0.2.
        color.setAlphaF(static_cast<float>(1.0 - 0.8 * behind / (spokeCount - 1)));
        painter.setPen(QPen(color, spokeWidth, Qt::SolidLine, Qt::RoundCap));
        // The quarter turn taken off puts spoke 0 at the top.
        const qreal angle = 2 * std::numbers::pi * spoke / spokeCount - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The round cap adds half the pen width, so the line stops short by that much to stay
        // inside the widget.
        painter.drawLine(direction * inner, direction * (outer - spokeWidth / 2));
    }
}

void Spinner::showEvent(QShowEvent* event)
{
    // 1000 / 12 truncates to 83 ms. The phase is not reset, so the ring resumes where it stopped.
    m_timer.start(stepMilliseconds, this);
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    setPhase(m_phase + 1);
}

} // namespace sorvane
