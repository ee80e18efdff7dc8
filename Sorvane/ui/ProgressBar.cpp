/*
 * Paints a thin rounded progress bar and words the caption that goes with it. The bar stores a
 * fraction as a whole number of steps, and painting reads it back through fraction(). The caption
 * works from the fraction it is given, so the two round differently: 0.9996 fills the bar but
 * reads 99%.
 */
#include "ui/ProgressBar.h"

#include "ui/ColorScheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr int barHeight = 6;

double clampedFraction(double fraction)
{
    // std::clamp would let a NaN through. Infinity also ends up here, as 0 and not as 1.
    if (!std::isfinite(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace

ProgressBar::ProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    setRange(0, steps);
    setValue(0);
    setTextVisible(false);
    setAccessibleName(QStringLiteral("Conversion progress"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setFraction(double fraction)
{
    // Rounds to the nearest step, so 0.12345 is stored as 123 and fraction() returns 0.123.
    setValue(static_cast<int>(std::lround(clampedFraction(fraction) * steps)));
}

double ProgressBar::fraction() const
{
    return static_cast<double>(value()) / steps;
}

QSize ProgressBar::sizeHint() const
{
    return {200, barHeight};
}

QSize ProgressBar::minimumSizeHint() const
{
    return {barHeight * 2, barHeight};
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the track when the widget is taller than the bar: a height of 10 puts its top at 2.
    const QRectF track(0, (height() - barHeight) / 2.0, width(), barHeight);
    const qreal radius = barHeight / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.1));
    painter.drawRoundedRect(track, radius, radius);
    const qreal filled = track.width() * fraction();
    if (filled <= 0)
        return;
    painter.setBrush(accentColor(colorScheme(palette())));
    // The filled part keeps the track's rounded ends, and a sliver of it is never wider than its rounding.
    painter.setClipRect(QRectF(track.left(), track.top(), filled, track.height()));
    // At 1% of a 200 pixel track, a shape 6 wide is drawn and the clip leaves 2 of it visible.
    painter.drawRoundedRect(QRectF(track.left(), track.top(), std::max(filled, 2 * radius), track.height()), radius,
        radius);
}

// 0.57 × 100 falls just short of 57 in binary and is lifted to 57, while 0.999 stays at 99.
int wholePercent(double fraction)
{
    // Nine decimal places are far below what a progress report can mean and far above binary rounding error.
    return static_cast<int>(std::floor(clampedFraction(fraction) * 100 + 1e-9));
}

QString progressCaption(double fraction)
{
    return QString::number(wholePercent(fraction))
        + QStringLiteral("% \u00B7 Keep the source drive connected until conversion finishes.");
}

} // namespace sorvane
