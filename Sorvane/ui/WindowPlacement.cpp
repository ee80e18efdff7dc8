/*
 * Fits a window's content and frame into a screen area. The frame is taken off the area to find
 * the room for content; positions are settled on the outer rectangle and converted back to content
 * coordinates.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace sorvane {

namespace {

// The most the content may take so that the frame still fits.
QSize roomFor(const QRect& area, const QMargins& frame)
{
    return {std::max(1, area.width() - frame.left() - frame.right()),
        std::max(1, area.height() - frame.top() - frame.bottom())};
}

} // namespace

WindowPlacement WindowPlacement::fitted(const QRect& area, const QMargins& frame)
{
    const QSize room = roomFor(area, frame);
    const QSize minimum = least.boundedTo(room);
    // With no frame, an area of 1000 × 700 gives 952 × 628: the margins win over 980 × 760.
    const QSize wanted(std::min(area.width() - 48, content.width()), std::min(area.height() - 72, content.height()));
    return {minimum, wanted.expandedTo(minimum).boundedTo(room)};
}

QRect WindowPlacement::keptInside(const QRect& content, const QRect& area, const QMargins& frame)
{
    const QSize size = content.size().boundedTo(roomFor(area, frame));
    QRect outer(content.topLeft() - QPoint(frame.left(), frame.top()),
        size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    // QRect's right() is left + width - 1, hence the + 1. The max keeps clamp's upper bound from
    // falling below its lower one, which would be undefined behaviour.
    outer.moveLeft(std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    outer.moveTop(std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    return {outer.topLeft() + QPoint(frame.left(), frame.top()), size};
}

QRect WindowPlacement::centred(const QSize& size, const QRect& area, const QMargins& frame)
{
    QRect outer(QPoint(0, 0), size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
    outer.moveCenter(area.center());
    return keptInside({outer.topLeft() + QPoint(frame.left(), frame.top()), size}, area, frame);
}

} // namespace sorvane
