#pragma once

#include "documents/PdfFontSet.h"
#include "documents/PdfPageWriter.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

class QGlyphRun;

namespace sorvane {

// What one laid-out piece of a document draws (a line, a table row), relative to its own top left corner, so
// that a layout can measure a piece before it knows the page and the place the piece goes to.
struct PdfDrawing {
    struct Run {
        PdfFontSet::Font* font = nullptr;
        double pointSize = 0;
        double baseline = 0;
        QColor color;
        std::vector<PdfPageWriter::Glyph> glyphs;
    };
    struct Fill {
        QRectF rect;
        QColor color;
    };
    struct Stroke {
        QPointF from;
        QPointF to;
        double width = 0;
        QColor color;
    };
    struct Picture {
        QByteArray fileBytes;
        QImage decoded;
        QRectF rect;
    };
    struct Link {
        QRectF rect;
        QString address;
    };
    // Glyphs of a face no PDF font can be made of, drawn as their outlines so that they are not lost.
    struct Outline {
        QPainterPath path;
        QColor color;
    };

    std::vector<Fill> fills;
    std::vector<Picture> pictures;
    std::vector<Run> runs;
    std::vector<Stroke> strokes;
    std::vector<Link> links;
    std::vector<Outline> outlines;

    // Draws everything moved by the offset: backgrounds first, then pictures, text and lines on top.
    void drawOn(PdfPageWriter& writer, QPointF offset) const;
    // Takes over the other drawing's pieces, moved by the offset.
    void append(const PdfDrawing& other, QPointF offset);
};

// The outlines of the run's glyphs moved by the offset, for a face that cannot be embedded.
QPainterPath glyphOutlines(const QGlyphRun& run, QPointF offset);

} // namespace sorvane
