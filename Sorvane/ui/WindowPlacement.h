#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace sorvane {

// Where the converter window goes on a screen. The window opens with a content of at most 980 × 760, 48 and
// 72 points smaller than the screen's free area, and never less than its least size of 780 × 540. On a screen
// too small for that the least size gives way, and every size is held so that the whole window, its frame
// included, lies in the free area: a frame of 20 pixels under a window as tall as the screen would leave its
// bottom off the screen.
struct WindowPlacement {
    static constexpr QSize content{980, 760};
    static constexpr QSize least{780, 540};

    QSize minimum;
    QSize size;

    // The sizes for the content of a window in `area` whose frame adds `frame` around it (none while the
    // window manager has not framed it yet).
    static WindowPlacement fitted(const QRect& area, const QMargins& frame);

    // A window's content rectangle moved, and shrunk where it must be, so that its frame lies in `area`.
    static QRect keptInside(const QRect& content, const QRect& area, const QMargins& frame);
    // The content rectangle of a window of `size` whose frame is centred in `area`.
    static QRect centred(const QSize& size, const QRect& area, const QMargins& frame);
};

} // namespace sorvane
