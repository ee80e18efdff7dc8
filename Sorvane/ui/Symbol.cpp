/*
 * Builds each symbol as one path in a 24-unit square and fills it with a single colour.
 * paintSymbol puts the grid on the painter, gets the path from shapeOf and draws it; the icon
 * engine behind symbolIcon goes through the same function for each pixmap or paint request. The
 * row table links symbols and names in both directions, by row position one way and by a search
 * through the names the other.
 */
#include "ui/Symbol.h"

#include "platform/EnumerationCases.h"
#include "ui/DesignGrid.h"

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

// A new symbol needs its row at the enumerator's position, a larger array count and a case in
// shapeOf. Without that case its path is empty and nothing is drawn.
constexpr std::array<SymbolRow, 14> symbolRows{{
    {Symbol::circleLeftHalfFilled, u"circle.lefthalf.filled"},
    {Symbol::sunMax, u"sun.max"},
    {Symbol::moon, u"moon"},
    {Symbol::arrowDownDocumentFill, u"arrow.down.document.fill"},
    {Symbol::plusCircleFill, u"plus.circle.fill"},
    {Symbol::docOnDoc, u"doc.on.doc"},
    {Symbol::folderFill, u"folder.fill"},
    {Symbol::exclamationmarkTriangle, u"exclamationmark.triangle"},
    {Symbol::exclamationmarkTriangleFill, u"exclamationmark.triangle.fill"},
    {Symbol::docBadgeShieldCheckmark, u"doc.badge.shield.checkmark"},
    {Symbol::arrowTriangle2Circlepath, u"arrow.triangle.2.circlepath"},
    {Symbol::arrowRight, u"arrow.right"},
    {Symbol::waveform, u"waveform"},
    {Symbol::doc, u"doc"},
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

// Open lines through the given points, one path for all of them.
QPainterPath polylines(std::initializer_list<std::initializer_list<QPointF>> lines)
{
    QPainterPath path;
    for (const std::initializer_list<QPointF>& points : lines) {
        // Each inner list begins with a moveTo, so separate lines are not joined to one another.
        bool first = true;
        for (const QPointF& point : points) {
            if (first)
                path.moveTo(point);
            else
                path.lineTo(point);
            first = false;
        }
    }
    return path;
}

// A stroked outline as a filled shape, so every symbol is drawn with a single fill.
QPainterPath outline(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    // This is the full width, half of it on either side of the path: width 2 around a circle of
    // radius 9 covers the radii 8 to 10.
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
    // Qt counts arc angles counter-clockwise from three o'clock, so this runs from the top over
    // the left side to the bottom. Closing the subpath adds the vertical diameter.
    leftHalf.arcTo(QRectF(3, 3, 18, 18), 90, 180);
    leftHalf.closeSubpath();
    return outline(circle(centre, 9), 2).united(leftHalf);
}

QPainterPath sunMax()
{
    QPainterPath rays;
    // Eight rays, 45 degrees apart. With a stroke of 2 the circle ends at radius 5.2 and the rays'
    // round caps begin at 6.5, which leaves a gap of 1.3 units.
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

// The crease of a turned-down upper right corner. For the frame (4, 2, 16, 20) and a fold of 6 it
// goes from (14, 2) down to (14, 8) and right to (20, 8).
QPainterPath foldLine(const QRectF& frame, qreal fold)
{
    return polylines({{{frame.right() - fold, frame.top()}, {frame.right() - fold, frame.top() + fold},
        {frame.right(), frame.top() + fold}}});
}

QPainterPath arrowDownDocumentFill()
{
    const QRectF frame(4, 2, 16, 20);
    const QPainterPath paper = foldedSheet(frame, 6);
    const QPainterPath fold = foldLine(frame, 6);
    const QPainterPath arrow = polylines({{{12, 10}, {12, 18}}, {{8.5, 14.5}, {12, 18}, {15.5, 14.5}}});
    // With only one colour to draw in, the crease and the arrow are holes in the solid sheet, and
    // the background shows through them.
    return paper.subtracted(outline(fold, 1.4)).subtracted(outline(arrow, 2));
}

QPainterPath plusCircleFill()
{
    const QPainterPath plus = polylines({{{12, 7.5}, {12, 16.5}}, {{7.5, 12}, {16.5, 12}}});
    return circle(QPointF(12, 12), 10).subtracted(outline(plus, 2.2));
}

QPainterPath docOnDoc()
{
    // The copy in front hides the part of the original behind it.
    const QRectF front(8, 6, 13, 16);
    const QRectF back(3, 2, 13, 16);
    const QPainterPath frontSheet = foldedSheet(front, 4.5);
    const QPainterPath frontOutline = outline(frontSheet, 1.8).united(outline(foldLine(front, 4.5), 1.4));
    // The filled front sheet is subtracted, not just its stroke, so no line of the back sheet
    // appears inside the front one.
    const QPainterPath backOutline = outline(foldedSheet(back, 4.5), 1.8).subtracted(frontSheet);
    return frontOutline.united(backOutline);
}

QPainterPath folderFill()
{
    QPainterPath tab;
    tab.addRoundedRect(QRectF(2, 4, 9, 5), 1.8, 1.8);
    QPainterPath body;
    // The body starts at 6.5 and the tab ends at 9, so they overlap and unite into one shape
    // without a seam.
    body.addRoundedRect(QRectF(2, 6.5, 20, 14), 2.2, 2.2);
    return tab.united(body);
}

// The stroke of 2 adds 1 unit around the solid triangle, which turns its sharp corners into arcs.
QPainterPath warningTriangle()
{
    QPainterPath triangle = polylines({{{12, 3}, {22, 20.5}, {2, 20.5}}});
    triangle.closeSubpath();
    // Rounded corners: the triangle grown by a round-joined stroke, less its outer half.
    return triangle.united(outline(triangle, 2));
}

QPainterPath exclamationMark()
{
    // The bar's cap ends at y 15.1 and the dot begins at 16, so the two stay apart by 0.9 units.
    return outline(polylines({{{12, 9}, {12, 14}}}), 2.2).united(circle(QPointF(12, 17.3), 1.3));
}

QPainterPath exclamationmarkTriangle()
{
    QPainterPath triangle = polylines({{{12, 3.5}, {21.5, 20}, {2.5, 20}}});
    // Closing supplies the left side. Without it the stroke would leave that side open, with a
    // round cap at each end.
    triangle.closeSubpath();
    return outline(triangle, 1.9).united(exclamationMark());
}

QPainterPath exclamationmarkTriangleFill()
{
    return warningTriangle().subtracted(exclamationMark());
}

QPainterPath docBadgeShieldCheckmark()
{
    const QRectF frame(3, 2, 14, 19);
    QPainterPath shield;
    shield.moveTo(17.5, 11);
    shield.quadTo(20, 12.5, 22.5, 12.5);
    shield.lineTo(22.5, 16.5);
    shield.quadTo(22.5, 20.5, 17.5, 22.5);
    shield.quadTo(12.5, 20.5, 12.5, 16.5);
    shield.lineTo(12.5, 12.5);
    shield.quadTo(15, 12.5, 17.5, 11);
    shield.closeSubpath();
    const QPainterPath check = polylines({{{15.2, 16.6}, {17, 18.4}, {20, 14.8}}});
    // The shield stands clear of the page's outline by a thin gap.
    const QPainterPath page = outline(foldedSheet(frame, 5), 1.8).united(outline(foldLine(frame, 5), 1.4));
    // The stroke widens the cleared area by 1.2 units around the shield. The shield itself is
    // added so that page lines beneath it go too; they would otherwise show through the hole of
    // the check mark.
    const QPainterPath clearance = outline(shield, 2.4).united(shield);
    return page.subtracted(clearance).united(shield.subtracted(outline(check, 1.6)));
}

QPainterPath arrowhead(QPointF tip, qreal angleDegrees, qreal size)
{
    // A filled triangle pointing along the angle (0 is to the right, angles turn clockwise on screen).
    const qreal angle = angleDegrees * std::numbers::pi / 180;
    const QPointF along(std::cos(angle), std::sin(angle));
    // The direction turned by a quarter. The base lies `size` behind the tip and is 1.5 times
    // `size` wide, so a head of size 4 has a base of 6.
    const QPointF across(-along.y(), along.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - along * size + across * size * 0.75);
    head.lineTo(tip - along * size - across * size * 0.75);
    head.closeSubpath();
    return head;
}

// Each head is turned 10 degrees inward from the tangent at its arc's end. At 50 degrees on the
// ring the clockwise tangent is 90 - 50 = 40 degrees on screen, so the upper head points along 50;
// the lower one, half a turn on, points along 230.
QPainterPath arrowTriangle2Circlepath()
{
    // Two arcs of one circle, each ending in an arrowhead that points along the way round.
    const QRectF ring(4, 4, 16, 16);
    QPainterPath upper;
    upper.arcMoveTo(ring, 200);
    // A negative sweep runs clockwise: this arc goes from 200 to 50 degrees and the lower one from
    // 20 to -130, which is 230. That leaves 30 degrees free after each arc for its head.
    upper.arcTo(ring, 200, -150);
    QPainterPath lower;
    lower.arcMoveTo(ring, 20);
    lower.arcTo(ring, 20, -150);
    const auto pointOnRing = [&](qreal degrees) {
        const qreal angle = degrees * std::numbers::pi / 180;
        // Ring angles grow counter-clockwise while y grows downward, hence the minus: 90 degrees
        // gives (12, 4), the top.
        return QPointF(12 + 8 * std::cos(angle), 12 - 8 * std::sin(angle));
    };
    // The heads sit just past the arcs' ends and point on round the ring.
    const QPainterPath heads = arrowhead(pointOnRing(50) + QPointF(1.5, 1.2), 90 - 50 + 10, 4)
                                   .united(arrowhead(pointOnRing(230) + QPointF(-1.5, -1.2), 270 - 50 + 10, 4));
    return outline(upper, 2).united(outline(lower, 2)).united(heads);
}

QPainterPath arrowRight()
{
    return outline(polylines({{{4, 12}, {19.5, 12}}, {{13.5, 6}, {19.5, 12}, {13.5, 18}}}), 2.2);
}

QPainterPath waveform()
{
    constexpr qreal heights[] = {4, 9, 15, 8, 18, 11, 6, 13, 5};
    QPainterPath bars;
    for (std::size_t index = 0; index < std::size(heights); ++index) {
        // Nine bars 2.25 apart run from x 3 to x 21, centred on 12; each extends half its height
        // above and below y 12.
        const qreal x = 3 + index * 2.25;
        bars.moveTo(x, 12 - heights[index] / 2);
        bars.lineTo(x, 12 + heights[index] / 2);
    }
    return outline(bars, 1.5);
}

QPainterPath doc()
{
    const QRectF frame(4.5, 2, 15, 20);
    return outline(foldedSheet(frame, 5.5), 1.8).united(outline(foldLine(frame, 5.5), 1.4));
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
    case Symbol::docOnDoc:
        return docOnDoc();
    case Symbol::folderFill:
        return folderFill();
    case Symbol::exclamationmarkTriangle:
        return exclamationmarkTriangle();
    case Symbol::exclamationmarkTriangleFill:
        return exclamationmarkTriangleFill();
    case Symbol::docBadgeShieldCheckmark:
        return docBadgeShieldCheckmark();
    case Symbol::arrowTriangle2Circlepath:
        return arrowTriangle2Circlepath();
    case Symbol::arrowRight:
        return arrowRight();
    case Symbol::waveform:
        return waveform();
    case Symbol::doc:
        return doc();
    }
    // Reached only by a value that matches no case above; the empty path draws nothing.
    return {};
}

// Keeps the symbol and colour rather than a bitmap, so each request is drawn sharply at its own
// size.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(Symbol symbol, const QColor& color)
        : m_symbol(symbol)
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Disabled scales the colour's own alpha, so 0.5 becomes 0.2. Other modes and the on or
        // off state make no difference.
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
        // A size of 16 by 16 at scale 2 makes 32 by 32 pixels. The ratio must be set before the
        // painter opens, so that paint can work in the 16 by 16 logical rectangle.
        result.setDevicePixelRatio(scale);
        // A new pixmap's contents are undefined, and the symbol covers only part of it.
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
    // The comparison is case-sensitive: "moon" is found, "Moon" gives none.
    for (const SymbolRow& row : symbolRows) {
        if (row.name == name)
            return row.value;
    }
    return std::nullopt;
}

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color)
{
    // The paths are in grid units, so the grid must be in place on the painter before drawPath.
    const DesignGrid designGrid(painter, box, grid);
    if (!designGrid.isDrawable())
        return;
    // A pen would stroke the path as well and make every shape thicker than designed.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shapeOf(symbol));
}

QIcon symbolIcon(Symbol symbol, const QColor& color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(symbol, color));
}

} // namespace sorvane
