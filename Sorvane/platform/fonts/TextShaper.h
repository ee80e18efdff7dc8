#pragma once

#include "platform/fonts/FontFace.h"

#include <QString>

#include <vector>

namespace sorvane {

// Typographic measurement of one line: HarfBuzz with its default features over unhinted design advances,
// clusters counted in UTF-16 units of the line's text.
struct ShapingRun {
    qsizetype start = 0;
    qsizetype length = 0;
    FontFace face;
    double pointSize = 0;
};

struct ShapedGlyph {
    // The UTF-16 index in the line's text of the glyph's first character.
    qsizetype characterIndex = 0;
    // The glyph's x position from the line's origin, in points.
    double x = 0;
};

struct ShapedLine {
    double width = 0;
    std::vector<ShapedGlyph> glyphs;
};

// How a line is set: with the faces' default features, kerning and standard ligatures among them, or plain,
// every character's own glyph at its own advance, as many PDF writers set text.
enum class GlyphSetting { typeset, plain };

// Shapes the runs in order, left to right, one after another on a single line.
ShapedLine shapeLine(const QString& text, const std::vector<ShapingRun>& runs,
                     GlyphSetting setting = GlyphSetting::typeset);

} // namespace sorvane
