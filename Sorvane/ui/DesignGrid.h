#pragma once

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace sorvane {

// Our symbols and the application icon are designed on a square grid of a fixed number of units. While it
// lives, a DesignGrid maps that grid onto the largest square centred in a box, with antialiasing, and it
// gives the painter back as it found it.
class DesignGrid {
public:
    DesignGrid(QPainter& painter, const QRectF& box, qreal units);
    ~DesignGrid();
    DesignGrid(const DesignGrid&) = delete;
    DesignGrid& operator=(const DesignGrid&) = delete;

    // False for an empty box, where nothing should be drawn.
    bool isDrawable() const;

private:
    QPainter& m_painter;
    bool m_drawable;
};

// A sheet of paper with slightly rounded corners and its top right corner folded by `fold` units.
QPainterPath foldedSheet(const QRectF& frame, qreal fold);

} // namespace sorvane
