#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>

#include <span>

class QPainter;

namespace sorvane {

// The application's icon, drawn by us: a blue tile with a document turning into another one. The same
// drawing serves the window, the About dialog and the PNG files installed for the desktop.
void paintAppIcon(QPainter& painter, const QRectF& box);

// The icon as a square picture with a transparent surround, `side` pixels wide.
QImage appIconImage(int side);

// The icon at every size of `appIconSizes`, for windows and dialogs.
QIcon appIcon();

// The sizes, in pixels, at which desktops look for application icons.
std::span<const int> appIconSizes();

} // namespace sorvane
