#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace sorvane::test {

// The widget as the window shows it: drawn over its palette's window colour.
inline QImage pictureOf(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(widget.palette().color(QPalette::Window));
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

// `top` at `opacity` over the opaque `bottom`, as the painter blends them.
inline QColor blended(const QColor& top, qreal opacity, const QColor& bottom)
{
    const auto mix = [&](int upper, int lower) { return qRound(upper * opacity + lower * (1 - opacity)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

// The largest difference of one channel.
inline int colorDistance(QRgb pixel, const QColor& expected)
{
    return std::max({std::abs(qRed(pixel) - expected.red()), std::abs(qGreen(pixel) - expected.green()),
        std::abs(qBlue(pixel) - expected.blue())});
}

} // namespace sorvane::test
