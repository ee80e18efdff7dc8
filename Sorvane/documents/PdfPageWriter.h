#pragma once

#include "documents/PdfFontSet.h"
#include "platform/pdf/PdfObjectWriter.h"
#include "documents/PdfPictureSet.h"

#include <QByteArray>
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace sorvane {

// The pages of one PDF, written one after the other: each page's drawing goes into its content stream, which
// is compressed and written out when the next page begins, so only the page in hand is held. Coordinates are
// points from the paper's top left corner, y growing downwards, as the layouts measure them. Fonts and
// pictures are shared by all pages and written at the end, fonts as subsets.
class PdfPageWriter {
public:
    explicit PdfPageWriter(QSizeF paper);

    int pageCount() const { return m_pageCount; }
    // Ends the page in hand (if any) and starts the next one.
    void beginPage();

    // One glyph to draw: its number in the font and its origin's x position in points.
    struct Glyph {
        std::uint32_t glyph;
        double x;
    };
    // Glyphs of one font at one size on one baseline, in the colour.
    void drawGlyphs(PdfFontSet::Font& font, double pointSize, double baseline, std::span<const Glyph> glyphs,
        QColor color);
    void fillRect(const QRectF& rect, QColor color);
    void strokeLine(QPointF from, QPointF to, double width, QColor color);
    void fillPath(const QPainterPath& path, QColor color);
    // The picture file (decoded as the bitmap) stretched over the rectangle.
    void drawPicture(const QByteArray& fileBytes, const QImage& decoded, const QRectF& rect);
    // A link over the rectangle to the address, which the caller has checked is safe to follow.
    void addLink(const QRectF& rect, const QString& address);

    PdfFontSet& fonts() { return m_fonts; }

    // Ends the last page and writes the fonts, the resources, the page tree and the catalog: the finished file.
    QByteArray finish();

private:
    void endPage();
    void setFill(QColor color);
    void endText();
    double flip(double y) const { return m_paper.height() - y; }

    QSizeF m_paper;
    PdfObjectWriter m_writer;
    PdfFontSet m_fonts;
    PdfPictureSet m_pictures;
    int m_pageTree;
    int m_resources;
    std::vector<int> m_pages;
    int m_pageCount = 0;
    bool m_inPage = false;
    QByteArray m_content;
    std::vector<std::pair<QRectF, QString>> m_links;
    // The content stream's state, so that each is set only when it changes.
    QRgb m_fill = 0;
    bool m_fillSet = false;
    bool m_inText = false;
    const PdfFontSet::Font* m_textFont = nullptr;
    double m_textSize = 0;
    QByteArray m_glyphBytes;
};

} // namespace sorvane
