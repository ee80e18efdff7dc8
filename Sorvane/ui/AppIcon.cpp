#include "ui/AppIcon.h"

#include "ui/ColorScheme.h"
#include "ui/DesignGrid.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace sorvane {

namespace {

constexpr std::array<int, 9> iconSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// The drawing works on a grid of 64 units.
constexpr qreal grid = 64.0;

} // namespace

void paintAppIcon(QPainter& painter, const QRectF& box)
{
    const DesignGrid designGrid(painter, box, grid);
    if (!designGrid.isDrawable())
        return;

    // The tile leaves a small margin, as desktop icons do, so that it does not look larger than its neighbours.
    const QRectF tile(3, 3, 58, 58);
    QLinearGradient tileFill(tile.topLeft(), tile.bottomRight());
    tileFill.setColorAt(0, QColor::fromRgbF(0.33f, 0.62f, 1.0f));
    tileFill.setColorAt(1, actionColor().darker(125));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileFill);
    painter.drawRoundedRect(tile, 13, 13);

    // The original, behind and dimmed; the result, in front, with an arrow across both.
    const QPainterPath original = foldedSheet(QRectF(12, 12, 24, 31), 7);
    const QPainterPath result = foldedSheet(QRectF(28, 21, 24, 31), 7);
    painter.setBrush(QColor(255, 255, 255, 120));
    painter.drawPath(original.subtracted(result));
    painter.setBrush(Qt::white);
    painter.drawPath(result);

    QPainterPath fold;
    fold.moveTo(52 - 7, 21);
    fold.lineTo(52 - 7, 28);
    fold.lineTo(52, 28);
    fold.closeSubpath();
    painter.setBrush(QColor(205, 221, 247));
    painter.drawPath(fold);

    QPainterPath arrow;
    arrow.moveTo(20, 37);
    arrow.lineTo(40, 37);
    arrow.moveTo(34.5, 31.5);
    arrow.lineTo(40, 37);
    arrow.lineTo(34.5, 42.5);
    QPen arrowPen(actionColor(), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arrowPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

QImage appIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppIcon(painter, QRectF(0, 0, side, side));
    painter.end();
    return image;
}

QIcon appIcon()
{
    QIcon icon;
    for (const int side : iconSizes)
        icon.addPixmap(QPixmap::fromImage(appIconImage(side)));
    return icon;
}

std::span<const int> appIconSizes()
{
    return iconSizes;
}

} // namespace sorvane
