#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <optional>

class QPainter;

namespace sorvane {

// The symbols the window shows, drawn by us in one colour at any size. Each keeps the name the window's
// description gives it, so a row of the table below is all a new symbol needs besides its drawing.
enum class Symbol {
    circleLeftHalfFilled,
    sunMax,
    moon,
    arrowDownDocumentFill,
    plusCircleFill,
    docOnDoc,
    folderFill,
    exclamationmarkTriangle,
    exclamationmarkTriangleFill,
    docBadgeShieldCheckmark,
    arrowTriangle2Circlepath,
    arrowRight,
    waveform,
    doc,
};

// The symbol's name, e.g. "sun.max".
QString symbolName(Symbol symbol);
// The symbol with exactly that name, or none.
std::optional<Symbol> symbolNamed(QStringView name);

// Draws the symbol centred in the largest square inside `box`, in `color` and nothing else.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);

// An icon that draws the symbol afresh at whatever size and device pixel ratio it is asked for.
QIcon symbolIcon(Symbol symbol, const QColor& color);

} // namespace sorvane
