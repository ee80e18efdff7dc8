#include "Symbol.h"

#include "EnumerationCases.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>
#include <numbers>

namespace sorvane {

namespace {

struct SymbolRow {
    Symbol value;
    QStringView name;
};

constexpr std::array<SymbolRow, 5> symbolRows{{
    {Symbol::circleLeftHalfFilled, u"circle.lefthalf.filled"},
    {Symbol::sunMax, u"sun.max"},
    {Symbol::moon, u"moon"},
    {Symbol::arrowDownDocumentFill, u"arrow.down.document.fill"},
    {Symbol::plusCircleFill, u"plus.circle.fill"},
}};

// The rows are looked up by case value, so their order must be the declaration order.
static_assert(enumerationTable::followsDeclarationOrder(symbolRows));

// Every drawing below works in a square of 24 units, the grid the symbols were designed on.
constexpr qreal grid = 24.0;

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// A stroked outline as a filled shape, so every symbol is drawn with a single fill.
QPainterPath outline(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPainterPath circleLeftHalfFilled()
{
    const QPointF centre(12, 12);
    QPainterPath leftHalf;
    leftHalf.moveTo(12, 3);
    leftHalf.arcTo(QRectF(3, 3, 18, 18), 90, 180);
    leftHalf.closeSubpath();
    return outline(circle(centre, 9), 2).united(leftHalf);
}

QPainterPath sunMax()
{
    QPainterPath rays;
    for (int index = 0; index < 8; ++index) {
        const qreal angle = index * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        rays.moveTo(QPointF(12, 12) + direction * 7.5);
        rays.lineTo(QPointF(12, 12) + direction * 10.5);
    }
    return outline(circle(QPointF(12, 12), 4.2), 2).united(outline(rays, 2));
}

QPainterPath moon()
{
    // A crescent: the disc less a disc shifted toward the upper right.
    const QPainterPath crescent = circle(QPointF(11.5, 12.5), 8.5).subtracted(circle(QPointF(16, 8), 7));
    return outline(crescent, 2);
}

QPainterPath arrowDownDocumentFill()
{
    QPainterPath sheet;
    sheet.moveTo(6.5, 2);
    sheet.lineTo(14, 2);
    sheet.lineTo(20, 8);
    sheet.lineTo(20, 20);
    sheet.quadTo(20, 22, 18, 22);
    sheet.lineTo(6, 22);
    sheet.quadTo(4, 22, 4, 20);
    sheet.lineTo(4, 4.5);
    sheet.quadTo(4, 2, 6.5, 2);
    sheet.closeSubpath();
    QPainterPath fold;
    fold.moveTo(14, 2);
    fold.lineTo(14, 8);
    fold.lineTo(20, 8);
    QPainterPath arrow;
    arrow.moveTo(12, 10);
    arrow.lineTo(12, 18);
    arrow.moveTo(8.5, 14.5);
    arrow.lineTo(12, 18);
    arrow.lineTo(15.5, 14.5);
    return sheet.subtracted(outline(fold, 1.4)).subtracted(outline(arrow, 2));
}

QPainterPath plusCircleFill()
{
    QPainterPath plus;
    plus.moveTo(12, 7.5);
    plus.lineTo(12, 16.5);
    plus.moveTo(7.5, 12);
    plus.lineTo(16.5, 12);
    return circle(QPointF(12, 12), 10).subtracted(outline(plus, 2.2));
}

QPainterPath shapeOf(Symbol symbol)
{
    switch (symbol) {
    case Symbol::circleLeftHalfFilled:
        return circleLeftHalfFilled();
    case Symbol::sunMax:
        return sunMax();
    case Symbol::moon:
        return moon();
    case Symbol::arrowDownDocumentFill:
        return arrowDownDocumentFill();
    case Symbol::plusCircleFill:
        return plusCircleFill();
    }
    return {};
}

class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, const QColor& color)
        : m_symbol(symbol)
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        paintSymbol(*painter, m_symbol, rect, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap result(size * scale);
        result.setDevicePixelRatio(scale);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol, m_color); }

    QString key() const override { return QStringLiteral("sorvane.symbol"); }

private:
    Symbol m_symbol;
    QColor m_color;
};

} // namespace

QString symbolName(Symbol symbol)
{
    return enumerationTable::rowOf(symbolRows, symbol).name.toString();
}

std::optional<Symbol> symbolNamed(QStringView name)
{
    for (const SymbolRow& row : symbolRows) {
        if (row.name == name)
            return row.value;
    }
    return std::nullopt;
}

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color)
{
    const qreal side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / grid, side / grid);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shapeOf(symbol));
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, const QColor& color)
{
    return QIcon(new SymbolIconEngine(symbol, color));
}

} // namespace sorvane
