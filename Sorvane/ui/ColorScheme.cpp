/*
 * Builds the light and dark palettes and derives the window's other colours from a scheme or a
 * palette. No scheme is stored: colorScheme judges the palette it is handed by its window colour,
 * so the window colours set here must stay on their own side of its threshold. The two foreground
 * functions write into a widget's own palette, which keeps that colour until it is set again.
 */
#include "ui/ColorScheme.h"

#include <QApplication>
#include <QWidget>

namespace sorvane {

namespace {

struct PaletteColors {
    QColor window;
    QColor windowText;
    QColor base;
    QColor alternateBase;
    QColor button;
    QColor highlight;
    QColor highlightedText;
    QColor link;
    QColor disabledText;
    QColor placeholderText;
};

// The constructor fills all three colour groups alike, with the bevel shades derived from the
// button colour. The disabled text is written last, because it must replace what the constructor
// gave those roles in the disabled group.
QPalette makePalette(const PaletteColors& colors)
{
    QPalette result(colors.windowText, colors.button, colors.button.lighter(115), colors.button.darker(150),
        colors.button.darker(125), colors.windowText, Qt::white, colors.base, colors.window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        result.setColor(group, QPalette::AlternateBase, colors.alternateBase);
        result.setColor(group, QPalette::ToolTipBase, colors.base);
        result.setColor(group, QPalette::ToolTipText, colors.windowText);
        result.setColor(group, QPalette::Highlight, colors.highlight);
        result.setColor(group, QPalette::HighlightedText, colors.highlightedText);
        result.setColor(group, QPalette::Link, colors.link);
        result.setColor(group, QPalette::LinkVisited, colors.link);
        result.setColor(group, QPalette::PlaceholderText, colors.placeholderText);
    }
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        result.setColor(QPalette::Disabled, role, colors.disabledText);
    return result;
}

} // namespace

// Reads the active group, so a disabled or inactive widget gets the same answer. Lightness is the
// mean of the largest and smallest component: (30, 31, 34) gives 32 and is dark, (240, 241, 244)
// gives 242 and is light.
ColorScheme colorScheme(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                                                : ColorScheme::light;
}

QPalette palette(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark) {
        return makePalette({
            .window = QColor(30, 31, 34),
            .windowText = QColor(236, 237, 240),
            .base = QColor(42, 43, 47),
            .alternateBase = QColor(50, 51, 56),
            .button = QColor(55, 56, 61),
            .highlight = QColor(38, 99, 204),
            .highlightedText = Qt::white,
            .link = accentColor(ColorScheme::dark),
            .disabledText = QColor(125, 127, 133),
            .placeholderText = QColor(140, 142, 148),
        });
    }
    return makePalette({
        .window = QColor(240, 241, 244),
        .windowText = QColor(28, 29, 32),
        .base = Qt::white,
        .alternateBase = QColor(246, 247, 249),
        .button = QColor(250, 250, 252),
        .highlight = accentColor(ColorScheme::light),
        .highlightedText = Qt::white,
        .link = accentColor(ColorScheme::light),
        .disabledText = QColor(160, 161, 166),
        .placeholderText = QColor(128, 130, 136),
    });
}

QColor accentColor(ColorScheme scheme)
{
    if (scheme == ColorScheme::dark)
        return QColor::fromRgbF(0.4f, 0.67f, 1.0f);
    return actionColor();
}

QColor actionColor()
{
    return QColor::fromRgbF(0.1f, 0.36f, 0.8f);
}

QColor orangeColor(ColorScheme scheme)
{
    // Slightly deeper on light backgrounds, so that orange text stays readable there.
    return scheme == ColorScheme::dark ? QColor(255, 159, 10) : QColor(214, 110, 0);
}

QColor tealColor(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QColor(64, 200, 224) : QColor(24, 150, 170);
}

QColor secondaryTextColor(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::WindowText), 0.6);
}

QColor cardBackgroundColor(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

// Setting a role without naming a group sets it in all three, so this text does not fade when the
// widget is disabled.
void setForeground(QWidget& widget, const QColor& color)
{
    QPalette colors = widget.palette();
    colors.setColor(QPalette::WindowText, color);
    widget.setPalette(colors);
}

// Dims the surrounding colour, not the widget's own: starting from its own, a second call would
// leave 0.36 of the opacity instead of 0.6.
void setSecondaryForeground(QWidget& widget)
{
    const QPalette around = widget.parentWidget() ? widget.parentWidget()->palette() : QApplication::palette(&widget);
    QPalette colors = widget.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::WindowText, withOpacity(around.color(group, QPalette::WindowText), 0.6));
    // Setting a palette sends a palette change, so an equal one is left alone; a handler of that
    // event can then call this without setting itself off again.
    if (colors != widget.palette())
        widget.setPalette(colors);
}

// Multiplies rather than replaces: a colour at 0.5 taken by 0.6 ends at 0.3.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace sorvane
