/*
 * Turns drawing calls into PDF page content and puts the objects of the finished file together.
 * The drawing methods append operators to one content buffer, which beginPage clears and endPage
 * writes out as a stream, along with the link annotations and the page object. Consecutive
 * drawGlyphs calls share one open text object; the other drawing methods close it before they
 * write, because paths and pictures may not stand inside one. finish comes last, since the fonts
 * and resources it writes depend on what all the pages used.
 */
#include "documents/PdfPageWriter.h"

#include <QUrl>

#include <cmath>

namespace sorvane {
namespace {

// Layout positions that differ from the font's own advances by less than this many points are left to the
// advances: no reader can show the difference, and the text stays free of adjustments.
constexpr double positionTolerance = 0.05;

void appendColor(QByteArray& out, QColor color)
{
    const QColor rgb = color.toRgb();
    PdfObjectWriter::appendNumber(out, rgb.redF());
    out.append(' ');
    PdfObjectWriter::appendNumber(out, rgb.greenF());
    out.append(' ');
    PdfObjectWriter::appendNumber(out, rgb.blueF());
}

} // namespace

// Members are built in the order the class declares them, so m_writer exists before the font and
// picture sets refer to it and before numbers are reserved from it. The page tree and the shared
// resources get their numbers here because every page object points to both, though finish writes
// them only after the pages.
PdfPageWriter::PdfPageWriter(QSizeF paper)
    : m_paper(paper)
    , m_fonts(m_writer)
    , m_pictures(m_writer)
    , m_pageTree(m_writer.reserve())
    , m_resources(m_writer.reserve())
{
}

void PdfPageWriter::beginPage()
{
    if (m_inPage)
        endPage();
    m_inPage = true;
    ++m_pageCount;
    m_content.clear();
    // A new content stream starts from the default graphics state, so the colour remembered from
    // the page before no longer holds and the next fill must write its own.
    m_fillSet = false;
}

void PdfPageWriter::setFill(QColor color)
{
    const QRgb rgb = color.rgb();
    if (m_fillSet && rgb == m_fill)
        return;
    m_fill = rgb;
    m_fillSet = true;
    appendColor(m_content, color);
    m_content.append(" rg\n");
}

void PdfPageWriter::endText()
{
    if (!m_inText)
        return;
    m_content.append("ET\n");
    m_inText = false;
    // With the font forgotten, the next text object selects it again, even when font and size are
    // unchanged.
    m_textFont = nullptr;
}

// Writes the run as one TJ array: strings of glyph numbers, broken by a number wherever the layout
// departs from the font's own advances.
void PdfPageWriter::drawGlyphs(PdfFontSet::Font& font, double pointSize, double baseline,
    std::span<const Glyph> glyphs, QColor color)
{
    if (glyphs.empty())
        return;
    setFill(color);
    if (!m_inText) {
        m_content.append("BT\n");
        m_inText = true;
    }
    if (m_textFont != &font || m_textSize != pointSize) {
        PdfObjectWriter::appendName(m_content, font.resourceName);
        m_content.append(' ');
        PdfObjectWriter::appendNumber(m_content, pointSize);
        m_content.append(" Tf\n");
        m_textFont = &font;
        m_textSize = pointSize;
    }
    // The text matrix is set absolutely, so a run does not depend on where the one before it
    // ended. On paper 842 points high, a baseline at 100 is written as 742.
    m_content.append("1 0 0 1 ");
    PdfObjectWriter::appendNumber(m_content, glyphs.front().x);
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, flip(baseline));
    m_content.append(" Tm[");
    // Advances are in font units: at 12 points and 1000 units per em, an advance of 500 moves the
    // pen 6 points.
    const double toPoints = pointSize / font.program.unitsPerEm();
    double pen = glyphs.front().x;
    // The glyph numbers as two bytes each, gathered between adjustments.
    m_glyphBytes.resize(static_cast<qsizetype>(2 * glyphs.size()));
    char* bytes = m_glyphBytes.data();
    qsizetype gathered = 0;
    for (const Glyph& glyph : glyphs) {
        const double drift = glyph.x - pen;
        if (std::abs(drift) > positionTolerance) {
            if (gathered > 0)
                PdfObjectWriter::appendLiteral(m_content, QByteArrayView(bytes, gathered));
            gathered = 0;
            // An adjustment moves the pen back by thousandths of the font size.
            PdfObjectWriter::appendNumber(m_content, -drift * 1000.0 / pointSize);
            // In a 12 point font, a glyph 0.6 points to the right of the pen has just been given
            // the adjustment -50. Smaller drifts leave the pen alone, so they add up over the
            // following glyphs until they pass the tolerance and are corrected together.
            pen = glyph.x;
        }
        bytes[gathered++] = static_cast<char>(glyph.glyph >> 8);
        bytes[gathered++] = static_cast<char>(glyph.glyph & 0xFF);
        // The subset is written from these marks in finish, so each glyph drawn has to be marked
        // here.
        font.use(glyph.glyph);
        pen += font.program.advance(glyph.glyph) * toPoints;
    }
    // The loop gathers each glyph after any adjustment, so at least the last glyph is still
    // waiting here.
    PdfObjectWriter::appendLiteral(m_content, QByteArrayView(bytes, gathered));
    m_content.append("]TJ\n");
}

void PdfPageWriter::fillRect(const QRectF& rect, QColor color)
{
    endText();
    setFill(color);
    PdfObjectWriter::appendNumber(m_content, rect.left());
    m_content.append(' ');
    // A PDF rectangle grows upwards from its lower left corner, so the bottom edge is the one
    // turned over.
    PdfObjectWriter::appendNumber(m_content, flip(rect.bottom()));
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, rect.width());
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, rect.height());
    m_content.append(" re f\n");
}

void PdfPageWriter::strokeLine(QPointF from, QPointF to, double width, QColor color)
{
    endText();
    // PDF keeps the stroke colour apart from the fill colour, so m_fill stays true. Colour and
    // width are not remembered and are written for each line.
    appendColor(m_content, color);
    m_content.append(" RG ");
    PdfObjectWriter::appendNumber(m_content, width);
    m_content.append(" w ");
    PdfObjectWriter::appendNumber(m_content, from.x());
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, flip(from.y()));
    m_content.append(" m ");
    PdfObjectWriter::appendNumber(m_content, to.x());
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, flip(to.y()));
    m_content.append(" l S\n");
}

void PdfPageWriter::fillPath(const QPainterPath& path, QColor color)
{
    endText();
    setFill(color);
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        const auto point = [this](const QPainterPath::Element& at) {
            PdfObjectWriter::appendNumber(m_content, at.x);
            m_content.append(' ');
            PdfObjectWriter::appendNumber(m_content, flip(at.y));
            m_content.append(' ');
        };
        if (element.isMoveTo()) {
            point(element);
            m_content.append("m\n");
        } else if (element.isLineTo()) {
            point(element);
            m_content.append("l\n");
        } else if (element.isCurveTo() && index + 2 < path.elementCount()) {
            // Qt stores a cubic curve as three elements in a row, two control points and the end
            // point, which are the operands of c in the same order. The two extra elements are
            // then skipped.
            point(element);
            point(path.elementAt(index + 1));
            point(path.elementAt(index + 2));
            m_content.append("c\n");
            index += 2;
        }
    }
    m_content.append(path.fillRule() == Qt::OddEvenFill ? "f*\n" : "f\n");
}

void PdfPageWriter::drawPicture(const QByteArray& fileBytes, const QImage& decoded, const QRectF& rect)
{
    const QByteArray name = m_pictures.pictureFor(fileBytes, decoded);
    if (name.isEmpty())
        return;
    endText();
    // A picture is drawn into a unit square, which the matrix scales to the rectangle and moves to
    // its lower left corner. Saving and restoring the state keeps that matrix from shifting
    // whatever is drawn next.
    m_content.append("q ");
    PdfObjectWriter::appendNumber(m_content, rect.width());
    m_content.append(" 0 0 ");
    PdfObjectWriter::appendNumber(m_content, rect.height());
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, rect.left());
    m_content.append(' ');
    PdfObjectWriter::appendNumber(m_content, flip(rect.bottom()));
    m_content.append(" cm");
    PdfObjectWriter::appendName(m_content, name);
    m_content.append(" Do Q\n");
}

void PdfPageWriter::addLink(const QRectF& rect, const QString& address)
{
    m_links.emplace_back(rect, address);
}

void PdfPageWriter::endPage()
{
    endText();
    const int content = m_writer.reserve();
    m_writer.writeStream(content, QByteArrayView(), m_content);
    QByteArray annotations;
    for (const auto& [rect, address] : m_links) {
        const int annotation = m_writer.reserve();
        QByteArray link("<</Type/Annot/Subtype/Link/Border[0 0 0]/Rect[");
        for (const double value : {rect.left(), flip(rect.bottom()), rect.right(), flip(rect.top())}) {
            PdfObjectWriter::appendNumber(link, value);
            link.append(' ');
        }
        // A URI is seven-bit text; anything else in the address goes percent-encoded.
        link.append("]/A<</S/URI/URI");
        PdfObjectWriter::appendLiteral(link, QUrl(address).toEncoded());
        link.append(">>>>");
        m_writer.writeObject(annotation, link);
        PdfObjectWriter::appendInteger(annotations, annotation);
        annotations.append(" 0 R ");
    }
    // Links belong to the page just ended; left in the list, they would appear again on the next
    // one.
    m_links.clear();
    const int page = m_writer.reserve();
    QByteArray body("<</Type/Page/Parent ");
    PdfObjectWriter::appendInteger(body, m_pageTree);
    body.append(" 0 R/MediaBox[0 0 ");
    PdfObjectWriter::appendNumber(body, m_paper.width());
    body.append(' ');
    PdfObjectWriter::appendNumber(body, m_paper.height());
    body.append("]/Resources ");
    PdfObjectWriter::appendInteger(body, m_resources);
    body.append(" 0 R/Contents ");
    PdfObjectWriter::appendInteger(body, content);
    body.append(" 0 R");
    if (!annotations.isEmpty()) {
        body.append("/Annots[");
        body.append(annotations);
        body.append(']');
    }
    body.append(">>");
    m_writer.writeObject(page, body);
    m_pages.push_back(page);
    m_inPage = false;
}

QByteArray PdfPageWriter::finish()
{
    // A file without any page begun still gets one blank page.
    if (!m_inPage && m_pages.empty())
        beginPage();
    if (m_inPage)
        endPage();
    QByteArray resources("<</ProcSet[/PDF/Text/ImageB/ImageC/ImageI]/Font<<");
    // This must follow the last endPage and all drawing, because glyphs used later would be
    // missing from the subsets.
    resources.append(m_fonts.finish());
    resources.append(">>/XObject<<");
    resources.append(m_pictures.resourceEntries());
    resources.append(">>>>");
    m_writer.writeObject(m_resources, resources);
    QByteArray tree("<</Type/Pages/Count ");
    PdfObjectWriter::appendInteger(tree, static_cast<long long>(m_pages.size()));
    tree.append("/Kids[");
    for (const int page : m_pages) {
        PdfObjectWriter::appendInteger(tree, page);
        tree.append(" 0 R ");
    }
    tree.append("]>>");
    m_writer.writeObject(m_pageTree, tree);
    const int catalog = m_writer.reserve();
    QByteArray root("<</Type/Catalog/Pages ");
    PdfObjectWriter::appendInteger(root, m_pageTree);
    root.append(" 0 R>>");
    m_writer.writeObject(catalog, root);
    return m_writer.finish(catalog);
}

} // namespace sorvane
