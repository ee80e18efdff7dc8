/*
 * Scales a painter to grid units in a constructor and undoes that in the destructor, while
 * foldedSheet() builds a path without a painter.
 */
#include "ui/DesignGrid.h"

#include <QPainter>

#include <algorithm>

namespace sorvane {

DesignGrid::DesignGrid(QPainter& painter, const QRectF& box, qreal units)
    : m_painter(painter)
    , m_drawable(box.width() > 0 && box.height() > 0)
{
    // Saved before the early return, since the destructor restores in either case.
    m_painter.save();
    if (!m_drawable)
        return;
    const qreal side = std::min(box.width(), box.height());
    m_painter.setRenderHint(QPainter::Antialiasing);
    // A 40 by 20 box at the origin with 10 units gives a side of 20, a shift of (10, 0) and a
    // scale of 2.
    m_painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    m_painter.scale(side / units, side / units);
}

DesignGrid::~DesignGrid()
{
    m_painter.restore();
}

bool DesignGrid::isDrawable() const
{
    return m_drawable;
}

QPainterPath foldedSheet(const QRectF& frame, qreal fold)
{
    const qreal corner = 2;
    QPainterPath path;
    path.moveTo(frame.left() + corner, frame.top());
    // With a frame 16 wide from x 0 and a fold of 5, the top edge stops at x 11.
    path.lineTo(frame.right() - fold, frame.top());
    path.lineTo(frame.right(), frame.top() + fold);
    path.lineTo(frame.right(), frame.bottom() - corner);
    path.quadTo(frame.right(), frame.bottom(), frame.right() - corner, frame.bottom());
    path.lineTo(frame.left() + corner, frame.bottom());
    path.quadTo(frame.left(), frame.bottom(), frame.left(), frame.bottom() - corner);
    path.lineTo(frame.left(), frame.top() + corner);
    path.quadTo(frame.left(), frame.top(), frame.left() + corner, frame.top());
    path.closeSubpath();
    return path;
}

} // namespace sorvane
