/*
 * Moves stored drawing pieces by an offset, either onto a PDF page or into a larger drawing. Small
 * pieces can be merged with append and then painted together by drawOn, which leaves the drawing
 * unchanged. Glyph runs without a PDF font join the same path as shapes from glyphOutlines.
 */
#include "documents/PdfDrawing.h"

#include <QGlyphRun>
#include <QRawFont>

namespace sorvane {

void PdfDrawing::drawOn(PdfPageWriter& writer, QPointF offset) const
{
    for (const Fill& fill : fills)
        writer.fillRect(fill.rect.translated(offset), fill.color);
    for (const Picture& picture : pictures)
        writer.drawPicture(picture.fileBytes, picture.decoded, picture.rect.translated(offset));
    // The glyphs are copied because the drawing is const. Only x moves here, since the height is
    // held once per run in the baseline.
    std::vector<PdfPageWriter::Glyph> moved;
    for (const Run& run : runs) {
        moved = run.glyphs;
        for (PdfPageWriter::Glyph& glyph : moved)
            glyph.x += offset.x();
        writer.drawGlyphs(*run.font, run.pointSize, run.baseline + offset.y(), moved, run.color);
    }
    for (const Outline& outline : outlines)
        writer.fillPath(outline.path.translated(offset), outline.color);
    for (const Stroke& stroke : strokes)
        writer.strokeLine(stroke.from + offset, stroke.to + offset, stroke.width, stroke.color);
    for (const Link& link : links)
        writer.addLink(link.rect.translated(offset), link.address);
}

// The other drawing must be a different object, because adding to a vector while looping over it
// invalidates the loop. Kinds stay separate, so an appended fill is still painted beneath text
// that was here earlier.
void PdfDrawing::append(const PdfDrawing& other, QPointF offset)
{
    for (Fill fill : other.fills) {
        fill.rect.translate(offset);
        fills.push_back(std::move(fill));
    }
    for (Picture picture : other.pictures) {
        picture.rect.translate(offset);
        pictures.push_back(std::move(picture));
    }
    for (Run run : other.runs) {
        run.baseline += offset.y();
        for (PdfPageWriter::Glyph& glyph : run.glyphs)
            glyph.x += offset.x();
        runs.push_back(std::move(run));
    }
    for (Stroke stroke : other.strokes) {
        stroke.from += offset;
        stroke.to += offset;
        strokes.push_back(std::move(stroke));
    }
    for (Link link : other.links) {
        link.rect.translate(offset);
        links.push_back(std::move(link));
    }
    for (const Outline& outline : other.outlines)
        outlines.push_back({outline.path.translated(offset), outline.color});
}

QPainterPath glyphOutlines(const QGlyphRun& run, QPointF offset)
{
    QPainterPath outlines;
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    // Stops at the shorter list, so a glyph without a position is skipped.
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
        outlines.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i] + offset));
    return outlines;
}

} // namespace sorvane
