#pragma once

#include "PageGeometry.h"
#include "pdf/PdfPageText.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

// The editable-layout conversion of PDF pages into Word documents. This part finds the editable text lines
// of a page: lines whose text, set again with an installed font of the same family and size, lands where the
// PDF placed it. Everything else is refused with a ConversionError that names another mode.
namespace PDFLayoutConverter {

// One accepted line: the trimmed part of the page text with the page's attributes unchanged.
struct TextLine {
    QString text;
    // The attributes of every UTF-16 unit of text (font index into fonts, colour, box).
    std::vector<PdfTextCharacter> characters;
    std::shared_ptr<const std::vector<PdfTextFont>> fonts;
    // Lower-left corner of the line's bounds on the page.
    PagePoint origin;
    // The bounds' minY minus the descender of font.
    double baseline = 0;
    double width = 0;
    // The font at the line's first character.
    PdfTextFont font;
};

// The lines of a page in discovery order; empty when the page has no text.
std::vector<TextLine> extractTextLines(const PdfPageText& page);

// The line of one range of the page text; nothing when the range is empty after trimming.
std::optional<TextLine> makeTextLine(const PdfPageText& page, qsizetype location, qsizetype length);

// Whether the text holds a character whose shaping or direction the editable layout cannot reproduce.
bool hasUnsupportedShaping(const QString& text);

// The font's family, else the part of its PostScript name after the last "+".
QString fontFamilyName(const PdfTextFont& font);

} // namespace PDFLayoutConverter
} // namespace sorvane
