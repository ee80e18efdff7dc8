#pragma once

#include <QFont>

namespace sorvane {

// Type sizes of the window are device-independent pixels, the units Qt lays out with: a point size would
// come out a third larger on a 96-DPI screen and push the window past its minimum width. The system font's
// family stays; only size and weight change. There is no rounded design, so the title is plain bold.
QFont systemFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);

// The caption style (the secondary lines of file rows, hints under options) and the second-level title
// style (the drop zone's plus sign, the folder symbol).
inline constexpr int captionPixels = 11;
inline constexpr int title2Pixels = 17;

// The small capitals-like headings "YOUR FILES" and "CONVERT TO": 11 bold, letters 1.2 apart.
QFont sectionHeadingFont(const QFont& base);

} // namespace sorvane
