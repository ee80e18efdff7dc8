#pragma once

#include "pdflayout/PageGeometry.h"
#include "platform/fonts/TextShaper.h"
#include "platform/pdf/PdfObjectDocument.h"
#include "platform/pdf/PdfPageText.h"

#include <QByteArray>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

class PdfDocument;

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
    // Whether the PDF set the line as the typesetter does by default, kerned, or plain, every glyph at its own
    // advance: a plain line is written without kerning, so that the word processor lays it out as the PDF did.
    GlyphSetting setting = GlyphSetting::typeset;
};

// The lines of a page in discovery order; empty when the page has no text.
std::vector<TextLine> extractTextLines(const PdfPageText& page);

// The line of one range of the page text; nothing when the range is empty after trimming.
std::optional<TextLine> makeTextLine(const PdfPageText& page, qsizetype location, qsizetype length);

// Whether the text holds a character whose shaping or direction the editable layout cannot reproduce.
bool hasUnsupportedShaping(const QString& text);

// The font's family, else the part of its PostScript name after the last "+".
QString fontFamilyName(const PdfTextFont& font);

// ---- The editable-layout Word document ----

// Converts the pages, in the order given (zero-based indices), into a Word document in which every page is
// one section of the page's size with no margins, holding a picture of the page's graphics without its text
// behind one positioned text box per text line. Both sources read the same unlocked PDF. Every page is
// checked before anything of it is written, and a refused page stops the whole conversion: throws
// ConversionError with the sentence naming the cause, the errors of the text lines, the graphics layer and
// the package writer unchanged, and CancellationError.
QByteArray convert(const PdfObjectDocument& document, const PdfPageTextReader& text,
                   const std::vector<std::int64_t>& pageIndices, double dpi);

// Renders one page of a graphics-layer PDF onto opaque white at the resolution and encodes it as PNG.
// Throws ConversionError.
QByteArray renderGraphicsLayer(const PdfDocument& layer, int pageIndex, double dpi);

// Parses the bytes of a graphics-layer PDF and renders its first page. Throws ConversionError, "The PDF
// graphics layer could not be prepared." when the bytes give no page.
QByteArray renderGraphicsLayerData(const QByteArray& layerPdf, double dpi);

// The part of the page the line's text may paint: its width and the widest extent above and below the
// baseline of the line's fonts, glyph bounding boxes included, in page space.
PageRect protectedRectangle(const TextLine& line);

// One Word run for every stretch of the line with the same font and colour.
QString runXML(const TextLine& line);

// The text box of one line as the document writes it, {shapeNumber} being its id and z-index; the crop box
// places it on the page.
QString textBoxXML(const TextLine& line, std::int64_t shapeNumber, const PdfBox& cropBox);

} // namespace PDFLayoutConverter
} // namespace sorvane
