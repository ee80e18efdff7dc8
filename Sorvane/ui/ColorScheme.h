#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace sorvane {

// The two looks of the window. The drawing of every painted widget and symbol reads the scheme from the
// palette it is given, so a change of appearance reaches it with the next palette change.
enum class ColorScheme { light, dark };

// Dark when the palette's window colour is dark. The toolkit reports no system colour scheme, and under
// "Follow System" the palette the system gave is the only sign of it.
ColorScheme colorScheme(const QPalette& palette);

// Our own palettes for the Fusion style: the light and the dark look of the application.
QPalette palette(ColorScheme scheme);

// The window's accent: a deep blue on light backgrounds, a light blue on dark ones.
QColor accentColor(ColorScheme scheme);
// The tint of the Convert button, the same in both schemes.
QColor actionColor();
// Dimmed text for captions and secondary lines.
QColor secondaryTextColor(const QPalette& palette);
// The warning colour of errors, and the colour of the output folder's symbol.
QColor orangeColor(ColorScheme scheme);
QColor tealColor(ColorScheme scheme);
// The background of cards and panels.
QColor cardBackgroundColor(const QPalette& palette);

// Gives a label or other widget its own text colour, keeping every other colour of its parent's palette.
void setForeground(QWidget& widget, const QColor& color);
// Gives a widget the secondary text colour, dimmed from the surrounding text colour of each state, so that a
// secondary line in a disabled card fades with the rest of the card instead of standing out above it.
void setSecondaryForeground(QWidget& widget);

// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

} // namespace sorvane
