/*
 * Lays a QTextDocument out line by line and returns it as PDF bytes. The layout walks the
 * document's frames, turns each line or group of table rows into a drawing and hands it to a flow.
 * One kind of flow draws on the pages at once; the other collects a table cell's pieces, so that
 * row heights are known before the rows are placed. The flow's y carries the vertical position
 * from block to block, and x is counted from the flow's left edge. The blocks' own text layouts
 * are used for measuring, so the document's layout state changes meanwhile.
 */
#include "documents/PdfDocumentLayout.h"

#include "documents/PdfDrawing.h"
#include "documents/PdfPageWriter.h"
#include "documents/PdfPagination.h"
#include "documents/PdfPictureSizes.h"
#include "documents/PdfPointDevice.h"
#include "platform/Cancellation.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextStructure.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace sorvane::PdfDocumentLayout {
namespace {

// A word this many characters long or longer is broken where the line ends without first looking for its
// end: Qt's layout measures a word whole for every line it does not fit, which grows with the square of its
// length.
constexpr qsizetype longWord = 300;
// The width a paragraph is measured at for the widest it can be.
constexpr double unboundedWidth = 1e6;

// One unbreakable piece of a laid-out flow (a line, a nested table's row), relative to the flow's origin.
struct Piece {
    double top = 0;
    // Decides whether the piece fits whole into a part of a row that is split over pages.
    double height = 0;
    PdfDrawing drawing;
};

struct TableCellBox {
    QRectF box; // relative to the row's top left; x from the flow's origin
    QPointF content; // the content's origin within the row
    std::vector<Piece> pieces;
    // An invalid colour means no background.
    QColor background;
};

// Rows of a table that stay together on a page (rows joined by a cell spanning them), with their cells.
struct TableRow {
    // Includes the borders and spacing below each row, and for the table's first rows those above
    // as well.
    double height = 0;
    std::vector<TableCellBox> cells;
    // At 0 no lines are drawn.
    double border = 0;
    QColor borderColor;

    // What the part of the row between the two heights draws, relative to that part's top.
    PdfDrawing drawing(double from, double to) const
    {
        PdfDrawing result;
        for (const TableCellBox& cell : cells) {
            // Cuts the cell's box to the part and moves it to the part's top. A cell from 0 to 100
            // in the part from 60 to 160 gives a rectangle at 0, 40 high; a cell wholly outside
            // gives no height and is skipped.
            const double top = std::max(cell.box.top(), from);
            const double bottom = std::min(cell.box.bottom(), to);
            if (bottom <= top)
                continue;
            const QRectF part(cell.box.left(), top - from, cell.box.width(), bottom - top);
            if (cell.background.isValid())
                result.fills.push_back({part, cell.background});
            for (const Piece& piece : cell.pieces) {
                const double pieceTop = cell.content.y() + piece.top;
                // A piece is drawn only where it lies whole within the part. The tolerance absorbs
                // rounding in summed heights, which could otherwise lose a line ending exactly at
                // the cut.
                if (pieceTop >= from - 1e-6 && pieceTop + piece.height <= to + 1e-6)
                    result.append(piece.drawing, QPointF(cell.content.x(), pieceTop - from));
            }
            if (border > 0) {
                // The lines run down the middle of the border between two cells, so neighbours share them.
                const double left = part.left() - border / 2;
                const double right = part.right() + border / 2;
                // At the cell's real edge the line lies half a border outside the box; at a page
                // cut it lies on the cut. With a border of 1, a box from 1 to 21 gets lines at 0.5
                // and 21.5, and a neighbour starting at 22 without spacing draws its upper line at
                // 21.5 too.
                const double upper = part.top() - (cell.box.top() >= from ? border / 2 : 0);
                const double lower = part.bottom() + (cell.box.bottom() <= to ? border / 2 : 0);
                result.strokes.push_back({{left, upper}, {right, upper}, border, borderColor});
                result.strokes.push_back({{left, lower}, {right, lower}, border, borderColor});
                result.strokes.push_back({{left, upper}, {left, lower}, border, borderColor});
                result.strokes.push_back({{right, upper}, {right, lower}, border, borderColor});
            }
        }
        return result;
    }
};

// Where laid-out pieces go: down the pages, or into a box (a table cell) measured first and placed later.
class Flow {
public:
    virtual ~Flow() = default;
    // Places a piece that needs the height below its top at the current place (on a new page when it does
    // not fit) and returns the top it got, relative to the flow. A piece that may be dropped is left out when
    // it would begin a page.
    enum class Droppable { no, atPageStart };
    // Leaves y at the top of the piece. The caller moves on with advance, because the distance to
    // the next line may differ from the height that has to fit.
    virtual std::optional<double> place(double height, const PdfDrawing& drawing, Droppable droppable = Droppable::no) = 0;
    // Unlike place, this also moves y past the row.
    virtual void placeRow(const TableRow& row) = 0;
    virtual void breakPage() = 0;
    virtual void advance(double distance) = 0;
    virtual void advanceTo(double y) = 0;
    virtual double y() const = 0;
};

// Draws each piece on the page as soon as it is placed and keeps nothing, so a piece cannot be
// moved afterwards.
class PageFlow final : public Flow {
public:
    PageFlow(PdfPageWriter& writer, PdfPagination& pagination)
        : m_writer(writer)
        , m_pagination(pagination)
    {
    }

    std::optional<double> place(double height, const PdfDrawing& drawing, Droppable droppable) override
    {
        // Asked before placing, since place would already have begun the new page that dropping
        // the piece is meant to avoid.
        if (droppable == Droppable::atPageStart && m_pagination.wouldBreak(height))
            return std::nullopt;
        const double top = m_pagination.place(height);
        drawing.drawOn(m_writer, QPointF(m_pagination.area().left(), top));
        // Read after place, which may have gone on to a new page. The flow's y is returned here,
        // while top is the position on the page used for drawing.
        return m_pagination.y();
    }

    void placeRow(const TableRow& row) override
    {
        // A row that fits on an empty page is not split; place moves it to the next page if the
        // rest of this one is too short.
        if (row.height <= m_pagination.area().height()) {
            const double top = m_pagination.place(row.height);
            row.drawing(0, row.height).drawOn(m_writer, QPointF(m_pagination.area().left(), top));
            m_pagination.advance(row.height);
            return;
        }
        // A row taller than a page goes over several, each cell's pieces on the page they fit on whole.
        double from = 0;
        // Each pass draws one part. With pages 700 high, 500 left and a row of 1000, the first
        // part would end at 500; a line from 490 to 510 pulls the cut up to 490, and after a page
        // break the rest, from 490 to 1000, fits.
        while (from < row.height - 1e-6) {
            const double room = m_pagination.remaining();
            const double to = std::min(row.height, from + room);
            double cut = to;
            if (to < row.height)
                for (const TableCellBox& cell : row.cells)
                    for (const Piece& piece : cell.pieces) {
                        // Among the pieces crossing the page end, the one that starts highest sets
                        // the cut. The last part of a row needs no search, as nothing follows it.
                        const double pieceTop = cell.content.y() + piece.top;
                        if (pieceTop >= from && pieceTop < cut && pieceTop + piece.height > to)
                            cut = pieceTop;
                    }
            // Nothing can be drawn above the cut. If the page is already begun, a new one gives
            // more room and the pass is repeated; on a full page repeating would never end, so the
            // cut goes to the page end.
            if (cut <= from + 1e-6) {
                if (room < m_pagination.area().height()) {
                    m_pagination.breakPage();
                    continue;
                }
                cut = to; // one piece taller than a whole page: it is cut where the page ends
            }
            const double top = m_pagination.place(cut - from);
            row.drawing(from, cut).drawOn(m_writer, QPointF(m_pagination.area().left(), top));
            m_pagination.advance(cut - from);
            from = cut;
            // Breaks only while something is left, so that a row ending with its last part brings
            // no empty page.
            if (from < row.height - 1e-6)
                m_pagination.breakPage();
        }
    }

    void breakPage() override { m_pagination.breakPage(); }
    void advance(double distance) override { m_pagination.advance(distance); }
    void advanceTo(double y) override { m_pagination.advanceTo(y); }
    double y() const override { return m_pagination.y(); }

private:
    PdfPageWriter& m_writer;
    PdfPagination& m_pagination;
};

// A flow of unlimited height with its origin at 0. It never drops a piece, so place always returns
// a position here.
class BoxFlow final : public Flow {
public:
    std::optional<double> place(double height, const PdfDrawing& drawing, Droppable) override
    {
        m_pieces.push_back({m_y, height, drawing});
        return m_y;
    }

    void placeRow(const TableRow& row) override
    {
        // A nested table's row group becomes one piece, and so stays whole when the outer row is
        // split over pages.
        m_pieces.push_back({m_y, row.height, row.drawing(0, row.height)});
        m_y += row.height;
    }

    // Page breaks do not reach into table cells.
    void breakPage() override {}
    void advance(double distance) override { m_y += distance; }
    // Never moves up: content already advanced past y keeps its place.
    void advanceTo(double y) override { m_y = std::max(m_y, y); }
    double y() const override { return m_y; }

    // Not const, so that the caller can move the pieces out once the cell is laid out.
    std::vector<Piece>& pieces() { return m_pieces; }

private:
    std::vector<Piece> m_pieces;
    double m_y = 0;
};

// In right-to-left text, left and right stand for the leading and trailing side and are swapped
// here, so AlignLeft becomes AlignRight. AlignAbsolute, centred, justified and unset alignments
// pass unchanged.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (direction == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
        const Qt::Alignment horizontal = alignment & (Qt::AlignLeft | Qt::AlignRight);
        if (horizontal == Qt::AlignLeft)
            alignment = (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
        else if (horizontal == Qt::AlignRight)
            alignment = (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
    }
    return alignment;
}

// Returns an invalid colour for a brush that is unset or has no style, and callers test isValid.
// Taking the brush's colour directly would give black for such a brush.
QColor brushColor(const QTextFormat& format, QTextFormat::Property property)
{
    if (!format.hasProperty(property))
        return QColor();
    const QBrush brush = format.brushProperty(property);
    return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

// Walks the document and feeds a flow. While it exists, the document's layout points at its
// measuring device and picture handler, so the document must outlive it.
class Layout {
public:
    Layout(QTextDocument& document, PdfPageWriter& writer)
        : m_document(document)
        , m_writer(writer)
        , m_pictureSizes(std::make_unique<PdfPictureSizes>())
    {
        // Both must be in place before the first line is made: the device decides the font
        // metrics, and Qt asks the handler for the space an inline picture takes.
        QAbstractTextDocumentLayout* layout = document.documentLayout();
        layout->setPaintDevice(&m_device);
        layout->registerHandler(QTextFormat::ImageObject, m_pictureSizes.get());
    }

    ~Layout()
    {
        // The layout belongs to the document and lives on, so it must let go of the device and the
        // handler before they are destroyed with this object.
        QAbstractTextDocumentLayout* layout = m_document.documentLayout();
        layout->unregisterHandler(QTextFormat::ImageObject, m_pictureSizes.get());
        layout->setPaintDevice(nullptr);
    }

    void run(Flow& flow, double width)
    {
        QTextFrame* root = m_document.rootFrame();
        // Empty paragraphs at the end (a last line end, an empty list item) open no page of their own.
        QTextBlock last = m_document.lastBlock();
        // A block's length counts its separator, so an empty paragraph has length 1. The frame
        // test stops the search at a table, whose last cell may be empty too.
        while (last.isValid() && last.length() <= 1 && m_document.frameAt(last.position()) == root)
            last = last.previous();
        // With "ab" at position 0, length 3, and two empty paragraphs at 3 and 4, this gives 3. A
        // document of empty paragraphs gives 0.
        m_trailingEmptyFrom = last.isValid() ? last.position() + last.length() : 0;
        // x starts at 0, since the page flow adds the left edge of the page area itself.
        layoutFrame(root->begin(), root->end(), flow, 0, width, Context::page);
    }

private:
    // Tells page text from cell text: page breaks and the dropping of trailing empty paragraphs
    // apply to the page only.
    enum class Context { page, cell };

    void layoutFrame(QTextFrame::iterator position, const QTextFrame::iterator& end, Flow& flow, double x,
        double width, Context context)
    {
        // The format of the paragraph directly above, for joining margins. It is empty at the
        // start of a frame and after a table or child frame, so the next paragraph's top margin is
        // not applied there.
        std::optional<QTextBlockFormat> previous;
        for (; position != end; ++position) {
            if (QTextFrame* child = position.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child)) {
                    layoutTable(*table, flow, x, width);
                } else {
                    // A frame that is not a table adds no box or indent; its content continues at
                    // the same x and width.
                    layoutFrame(child->begin(), child->end(), flow, x, width, context);
                }
                previous.reset();
                continue;
            }
            const QTextBlock block = position.currentBlock();
            if (!block.isValid())
                continue;
            // The document's first paragraph never counts as trailing, so a document without any
            // text still lays out one line.
            const bool trailing = context == Context::page && block.position() >= m_trailingEmptyFrom
                                  && block.previous().isValid();
            layoutBlock(block, flow, x, width, previous ? &*previous : nullptr, context, trailing);
            previous = block.blockFormat();
        }
    }

    double blockIndent(const QTextBlock& block) const
    {
        double indent = block.blockFormat().indent();
        // List and paragraph indents add up: 1 and 1 at an indent width of 40 give 80.
        if (QTextList* list = block.textList())
            indent += list->format().indent();
        return indent * m_document.indentWidth();
    }

    // Makes one line at a time in the block's own text layout, places it and moves the flow on by
    // the line's pitch. The vertical position comes from the flow and not from the text layout,
    // which is how a paragraph can run over pages.
    void layoutBlock(const QTextBlock& block, Flow& flow, double x, double width,
        const QTextBlockFormat* previous, Context context, bool droppable)
    {
        if (!block.isVisible())
            return;
        const QTextBlockFormat format = block.blockFormat();
        // Neighbouring margins overlap instead of adding up: 12 below and 8 above give 12. The gap
        // comes before the page break and so stays on the old page.
        if (previous)
            flow.advance(std::max(format.topMargin(), previous->bottomMargin()));
        if (context == Context::page && (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            flow.breakPage();

        const Qt::LayoutDirection direction = block.textDirection();
        const double indent = blockIndent(block);
        // The indent goes to the side where the text begins, the right one in right-to-left text,
        // while the margins keep their sides.
        const double leftTotal = format.leftMargin() + (direction == Qt::RightToLeft ? 0 : indent);
        const double rightTotal = format.rightMargin() + (direction == Qt::RightToLeft ? indent : 0);

        QTextLayout* layout = block.layout();
        QTextOption option = m_document.defaultTextOption();
        option.setTextDirection(direction);
        option.setTabs(format.tabPositions());
        // The paragraph's alignment counts only when it is set. Unset, alignment() would answer
        // left and hide the document's default.
        option.setAlignment(visualAlignment(direction,
            format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : option.alignment()));
        // Manual wrapping breaks lines at explicit separators only.
        if (format.nonBreakableLines())
            option.setWrapMode(QTextOption::ManualWrap);
        const QTextOption::WrapMode wrap = option.wrapMode();
        layout->setTextOption(option);
        layout->setPosition(QPointF(0, 0));

        const QString text = block.text();
        FormatSpans runs = formatSpans(block);
        // Found once per paragraph, so that ordinary text is spared the test at each line.
        const bool hasLongWord = containsLongWord(text);
        QTextOption::WrapMode lineWrap = wrap;

        layout->beginLayout();
        bool first = true;
        // Starts at the current y, so that a paragraph that yields no line leaves the position
        // alone.
        double bottom = flow.y();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLeadingIncluded(true);
            // The wrap mode has to be chosen before setLineWidth, which breaks the line. In a word
            // of 1000 characters, lines break anywhere while at least 300 remain from the line's
            // start; after that the normal mode returns. The option is set again only when the
            // mode changes.
            if (hasLongWord && wrap != QTextOption::ManualWrap && wrap != QTextOption::NoWrap) {
                const QTextOption::WrapMode wanted =
                    startsLongWord(text, line.textStart()) ? QTextOption::WrapAnywhere : wrap;
                if (wanted != lineWrap) {
                    option.setWrapMode(wanted);
                    layout->setTextOption(option);
                    lineWrap = wanted;
                }
            }
            double left = leftTotal;
            double right = width - rightTotal;
            // Applies to the first line alone, on its leading side; a negative value lets that
            // line hang out.
            const double textIndent = first ? format.textIndent() : 0;
            if (direction == Qt::LeftToRight)
                left += textIndent;
            else
                right -= textIndent;
            // Margins and indents wider than the room leave a width of 0 instead of a negative
            // one.
            line.setLineWidth(std::max(0.0, right - left));

            const double rawHeight = std::ceil(line.ascent() + line.descent() + line.leading());
            // Distance from this line's top to the next one's. For a raw height of 14, 150% gives
            // 21, a fixed 20 gives 20, a minimum of 10 gives 14 and a line distance of 4 gives 18.
            const double pitch = format.lineHeight(rawHeight, 1.0);
            const double lineBottom = format.lineHeight(line.height(), 1.0);
            // Height that must still fit on the page. With proportional spacing it is the line
            // alone, so the extra space below the last line on a page does not push that line to
            // the next.
            double breakHeight = line.height();
            double adjustment = 0;
            if (format.lineHeightType() == QTextBlockFormat::FixedHeight
                || format.lineHeightType() == QTextBlockFormat::MinimumHeight) {
                breakHeight = lineBottom;
                // Shifts the text within its pitch. Fixed height puts ascent plus leading at four
                // fifths: with pitch 20, ascent 11 and leading 1 the shift is 12 - 16 = -4, so the
                // line starts at 4. Minimum height puts the spare room above: height 14 in a pitch
                // of 20 starts at 6.
                adjustment = format.lineHeightType() == QTextBlockFormat::FixedHeight
                                 ? line.ascent() + std::max(line.leading(), 0.0) - pitch * 4 / 5
                                 : line.height() - pitch;
            }
            line.setPosition(QPointF(0, -adjustment));
            // Made after setPosition, as it reads the line's y, and before place, which may draw
            // it at once.
            PdfDrawing drawing = lineDrawing(block, text, runs, line, x + left, x, width, pitch, first);
            // Only a trailing paragraph's first line without text may be dropped; a line with text
            // is always placed.
            const std::optional<double> top = flow.place(std::max(breakHeight, 0.0), drawing,
                droppable && first && !line.textLength() ? Flow::Droppable::atPageStart : Flow::Droppable::no);
            if (!top) {
                // The early way out must end the layout as well, or the block's text layout would
                // stay in its building state.
                layout->endLayout();
                return;
            }
            bottom = *top + lineBottom;
            flow.advance(pitch);
            first = false;
        }
        layout->endLayout();
        // Leading below zero shortens the pitch but not the line's height, so the last pitch can
        // end above the last line's bottom.
        flow.advanceTo(bottom);
        if (context == Context::page && (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter))
            flow.breakPage();
    }

    static bool containsLongWord(const QString& text)
    {
        qsizetype run = 0;
        for (const QChar character : text) {
            // Counts characters since the last space and starts again at each one, so many short
            // words never add up to a long one.
            run = character.isSpace() ? 0 : run + 1;
            if (run >= longWord)
                return true;
        }
        return false;
    }

    static bool startsLongWord(const QString& text, qsizetype start)
    {
        // Looks no further than 300 characters ahead. With 200 characters left in the text the
        // result is false, and the word's tail is wrapped normally.
        const qsizetype end = std::min(text.size(), start + longWord);
        for (qsizetype at = start; at < end; ++at)
            if (text[at].isSpace())
                return false;
        return end - start >= longWord;
    }

    // A run of one character format in a paragraph, from its start to its end in the paragraph's text.
    struct FormatSpan {
        int start = 0;
        int end = 0;
        QTextCharFormat format;
    };
    struct FormatSpans {
        std::vector<FormatSpan> spans;
        // Only moves forward, so the spans must be used with one paragraph's lines in order.
        size_t next = 0; // the first span that may reach into the next line
    };

    static FormatSpans formatSpans(const QTextBlock& block)
    {
        FormatSpans runs;
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
            const QTextFragment fragment = iterator.fragment();
            // Fragment positions count from the start of the document. In a block at 120, a
            // fragment at 125 of length 4 becomes 5 to 9.
            const int start = fragment.position() - block.position();
            runs.spans.push_back({start, start + fragment.length(), fragment.charFormat()});
        }
        return runs;
    }

    // What one line draws, relative to the line's top at the flow's left edge; text and runs are the block's.
    PdfDrawing lineDrawing(const QTextBlock& block, const QString& text, FormatSpans& runs, const QTextLine& line,
        double lineLeft, double blockX, double blockWidth, double pitch, bool first)
    {
        PdfDrawing drawing;
        const QTextBlockFormat format = block.blockFormat();
        const double lineY = line.y();
        // As high as the pitch and as wide as the room between the margins, indents included, so
        // the backgrounds of successive lines meet without gaps.
        if (const QColor background = brushColor(format, QTextFormat::BackgroundBrush); background.isValid())
            drawing.fills.push_back({QRectF(blockX + format.leftMargin(), 0,
                                         blockWidth - format.leftMargin() - format.rightMargin(), pitch),
                background});
        const int lineStart = line.textStart();
        const int lineEnd = lineStart + line.textLength();
        // Lines come in the order of the text, so the runs before this line are behind for good.
        while (runs.next < runs.spans.size() && runs.spans[runs.next].end <= lineStart)
            ++runs.next;
        // A run reaching past the line's end stays current for the next line. For a line from 10
        // to 30 and runs 0 to 15 and 15 to 40, the parts 10 to 15 and 15 to 30 are drawn and the
        // second run is met again.
        for (size_t index = runs.next; index < runs.spans.size() && runs.spans[index].start < lineEnd; ++index) {
            const FormatSpan& fragment = runs.spans[index];
            const int from = std::max(fragment.start, lineStart);
            const int to = std::min(fragment.end, lineEnd);
            if (from >= to)
                continue;
            const QTextCharFormat& charFormat = fragment.format;
            const double xFrom = lineLeft + line.cursorToX(from);
            const double xTo = lineLeft + line.cursorToX(to);
            // In right-to-left text the end lies left of the start, hence the smaller x and the
            // absolute width.
            const QRectF span(std::min(xFrom, xTo), lineY, std::abs(xTo - xFrom), line.height());
            // A picture run takes no background, decoration or link from the steps below.
            if (charFormat.isImageFormat()) {
                addPictures(drawing, charFormat.toImageFormat(), line, lineLeft, from, to, block);
                continue;
            }
            if (const QColor background = brushColor(charFormat, QTextFormat::BackgroundBrush); background.isValid())
                drawing.fills.push_back({span, background});
            QColor color = brushColor(charFormat, QTextFormat::ForegroundBrush);
            // Text without a foreground of its own is black.
            if (!color.isValid())
                color = Qt::black;
            const QList<QGlyphRun> glyphRuns = line.glyphRuns(from, to - from);
            // Glyphs can be matched with characters only if the whole span was shaped as one run,
            // since the text passed along is that of the span.
            for (const QGlyphRun& run : glyphRuns)
                addRun(drawing, run, lineLeft, color, QStringView(text).sliced(from, to - from), glyphRuns.size() == 1);
            addDecorations(drawing, charFormat, span, line, color);
            if (charFormat.isAnchor()) {
                // A refused target leaves the text as drawn and adds no link.
                const QString href = charFormat.anchorHref().trimmed();
                if (!href.isEmpty() && TextStructure::isSafeLink(href, TextStructure::LinkTargets::external))
                    drawing.links.push_back({span, href});
            }
        }
        if (first && block.textList())
            addListMarker(drawing, block, line, lineLeft);
        return drawing;
    }

    void addRun(PdfDrawing& drawing, const QGlyphRun& run, double lineLeft, QColor color, QStringView text,
        bool learnable)
    {
        PdfFontSet::Font* font = m_writer.fonts().fontFor(run.rawFont());
        // Without a font to write the glyphs in, their shapes are drawn as filled outlines.
        if (!font) {
            drawing.outlines.push_back({glyphOutlines(run, QPointF(lineLeft, 0)), color});
            return;
        }
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // The first position is read below, so an empty run must end here.
        if (indexes.isEmpty())
            return;
        // learnText walks glyphs and characters from the same end, which does not hold for
        // right-to-left runs.
        if (learnable && !run.isRightToLeft())
            learnText(*font, indexes, text);
        // Glyphs on another baseline (raised, lowered or marks) go in runs of their own.
        PdfDrawing::Run current{font, run.rawFont().pixelSize(), positions[0].y(), color, {}};
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            // A change of more than 0.001 in height starts a new run: glyphs at 10, 10, 7 and 10
            // give three. Font, size and colour carry over, so only the glyphs and the baseline
            // are reset.
            if (std::abs(positions[i].y() - current.baseline) > 1e-3) {
                if (!current.glyphs.empty())
                    drawing.runs.push_back(current);
                current.glyphs.clear();
                current.baseline = positions[i].y();
            }
            current.glyphs.push_back({font->program.glyphOf(indexes[i]), lineLeft + positions[i].x()});
        }
        drawing.runs.push_back(std::move(current));
    }

    // Teaches the font the text of glyphs its character map does not name (ligatures, alternates) from the
    // characters they were shaped from, walking glyphs and characters side by side.
    static void learnText(PdfFontSet::Font& font, const QList<quint32>& glyphs, QStringView text)
    {
        // For "office" shaped as o, ffi, c, e, the first glyph is known and skipped with its
        // character. The second is not, so its text grows from the first f until the c that the
        // next glyph names, and "ffi" is stored for it.
        qsizetype character = 0;
        const auto characterAt = [&text](qsizetype at, qsizetype* length) {
            char32_t value = text[at].unicode();
            *length = 1;
            // A surrogate pair counts as one character of length 2, so that the text is never cut
            // in the middle of it.
            if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
                value = QChar::surrogateToUcs4(text[at], text[at + 1]);
                *length = 2;
            }
            return value;
        };
        for (qsizetype index = 0; index < glyphs.size() && character < text.size(); ++index) {
            const std::uint32_t glyph = font.program.glyphOf(glyphs[index]);
            qsizetype length = 0;
            const char32_t value = characterAt(character, &length);
            // A glyph the font can already name uses up one character and needs no entry.
            if (font.program.characterOf(glyph)) {
                character += length;
                continue;
            }
            // The glyph stands for characters up to the one the next glyph is the plain form of.
            qsizetype end = character + length;
            if (index + 1 < glyphs.size()) {
                const std::optional<char32_t> following = font.program.characterOf(font.program.glyphOf(glyphs[index + 1]));
                while (end < text.size()) {
                    qsizetype nextLength = 0;
                    if (following && characterAt(end, &nextLength) == *following)
                        break;
                    // With the next glyph unknown too, nothing marks where this one's text ends,
                    // so it gets a single character.
                    if (!following)
                        break;
                    end += nextLength;
                }
            } else {
                // The last glyph stands for all the text that is left.
                end = text.size();
            }
            (void)value;
            // The first text learned for a glyph stays. It is stored as a copy, because the view
            // points into the paragraph's text.
            font.shapedText.try_emplace(glyph, text.sliced(character, end - character).toString());
            character = end;
        }
    }

    void addDecorations(PdfDrawing& drawing, const QTextCharFormat& format, const QRectF& span,
        const QTextLine& line, QColor color)
    {
        // Any underline style counts, and a wavy or dotted one is drawn as the same straight bar.
        const bool underline = format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline;
        if (!underline && !format.fontStrikeOut() && !format.fontOverline())
            return;
        const QFontMetricsF metrics(QFont(format.font(), &m_device));
        // Never thinner than 0.5, so that lines in small type stay visible.
        const double thickness = std::max(metrics.lineWidth(), 0.5);
        const double baseline = line.y() + line.ascent();
        // The underline lies below the baseline and the other two above, hence the signs; half the
        // thickness centres the bar. Baseline 10, underline position 1.5 and thickness 1 give a
        // bar from 11 to 12.
        if (underline)
            drawing.fills.push_back({QRectF(span.left(), baseline + metrics.underlinePos() - thickness / 2, span.width(), thickness), color});
        if (format.fontStrikeOut())
            drawing.fills.push_back({QRectF(span.left(), baseline - metrics.strikeOutPos() - thickness / 2, span.width(), thickness), color});
        if (format.fontOverline())
            drawing.fills.push_back({QRectF(span.left(), baseline - metrics.overlinePos() - thickness / 2, span.width(), thickness), color});
    }

    void addPictures(PdfDrawing& drawing, const QTextImageFormat& format, const QTextLine& line, double lineLeft,
        int from, int to, const QTextBlock& block)
    {
        // Taken from the same object Qt asks while breaking lines, so the picture fills exactly
        // the space the line kept for it.
        const QSizeF size = m_pictureSizes->intrinsicSize(&m_document, block.position() + from, format);
        const std::optional<TextAttachment> attachment = TextAttachment::fromFormat(format);
        const QImage decoded = m_document.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
        // Empty when the format carries no attachment; the decoded image is passed along in either
        // case.
        const QByteArray bytes = attachment ? attachment->fileBytes : QByteArray();
        const double baseline = line.y() + line.ascent();
        // Each character of an image run is one picture, and equal pictures side by side can share
        // a run. They stand with their bottom on the baseline.
        for (int at = from; at < to; ++at) {
            const double x = lineLeft + line.cursorToX(at);
            drawing.pictures.push_back({bytes, decoded, QRectF(x, baseline - size.height(), size.width(), size.height())});
        }
    }

    // The list item's marker before its first line: the number, or a bullet, ending one space before the text.
    void addListMarker(PdfDrawing& drawing, const QTextBlock& block, const QTextLine& line, double lineLeft)
    {
        const QString marker = TextStructure::listMarker(block);
        const QFont font(block.charFormat().font(), &m_device);
        // Laid out apart from the paragraph, whose text does not contain the marker, and so wide
        // that it stays on one line.
        QTextLayout layout(marker, font, &m_device);
        layout.beginLayout();
        QTextLine markerLine = layout.createLine();
        markerLine.setLineWidth(unboundedWidth);
        layout.endLayout();
        const double space = QFontMetricsF(font).horizontalAdvance(u' ');
        const double width = markerLine.naturalTextWidth();
        const double textLeft = lineLeft + line.x();
        // With the text at 40, a marker 10 wide and a space of 3, the marker starts at 27 and ends
        // at 37. In right-to-left text it starts one space beyond the line's right edge.
        const double markerLeft = block.textDirection() == Qt::RightToLeft ? textLeft + line.width() + space
                                                                         : textLeft - space - width;
        // The text line's baseline and not the marker's own, so the two align even when their
        // fonts differ in size.
        const double baseline = line.y() + line.ascent();
        for (const QGlyphRun& run : markerLine.glyphRuns()) {
            PdfFontSet::Font* pdfFont = m_writer.fonts().fontFor(run.rawFont());
            if (!pdfFont) {
                // Outlines keep the glyphs' own heights, so the marker's own baseline is taken off
                // first.
                drawing.outlines.push_back({glyphOutlines(run, QPointF(markerLeft, baseline - run.positions().value(0).y())), Qt::black});
                continue;
            }
            PdfDrawing::Run markerRun{pdfFont, run.rawFont().pixelSize(), baseline, Qt::black, {}};
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size(); ++i)
                markerRun.glyphs.push_back({pdfFont->program.glyphOf(indexes[i]), markerLeft + positions[i].x()});
            drawing.runs.push_back(std::move(markerRun));
        }
    }

    // ---- Tables ----

    struct Extent {
        // Width of the longest part that cannot be wrapped; the maximum is the width with no
        // wrapping at all. Cell padding and borders are not included.
        double minimum = 0;
        double maximum = 0;
    };

    // The narrowest and widest the cell's content can be laid out.
    Extent cellExtent(QTextTable& table, const QTextTableCell& cell)
    {
        Extent extent;
        for (auto position = cell.begin(); position != cell.end(); ++position) {
            if (QTextFrame* child = position.currentFrame()) {
                if (auto* nested = qobject_cast<QTextTable*>(child)) {
                    // Measures nested tables through tableExtent, which comes back here for their
                    // cells. The widest content decides, as the parts of a cell lie below one
                    // another.
                    const Extent inner = tableExtent(*nested);
                    extent.minimum = std::max(extent.minimum, inner.minimum);
                    extent.maximum = std::max(extent.maximum, inner.maximum);
                }
                continue;
            }
            const QTextBlock block = position.currentBlock();
            if (!block.isValid())
                continue;
            const QTextBlockFormat format = block.blockFormat();
            // A negative first-line indent counts as 0, since the other lines still need their
            // full width.
            const double margins = format.leftMargin() + format.rightMargin() + blockIndent(block)
                                   + std::max(0.0, format.textIndent());
            // Overwrites the block's lines with unwrapped ones, so columns have to be measured
            // before the cells are laid out for drawing; layoutBlock then breaks the lines anew.
            QTextLayout* layout = block.layout();
            QTextOption option = m_document.defaultTextOption();
            option.setTabs(format.tabPositions());
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine())
                line.setLineWidth(unboundedWidth);
            layout->endLayout();
            extent.minimum = std::max(extent.minimum, layout->minimumWidth() + margins);
            extent.maximum = std::max(extent.maximum, layout->maximumWidth() + margins);
        }
        (void)table;
        return extent;
    }

    struct TableGeometry {
        std::vector<double> widths; // content widths of the columns
        double border = 0;
        double padding = 0;
        double spacing = 0;
    };

    TableGeometry tableMetrics(const QTextTable& table) const
    {
        const QTextTableFormat format = table.format();
        TableGeometry geometry;
        geometry.border = format.border();
        geometry.padding = format.cellPadding();
        geometry.spacing = std::max(0.0, format.cellSpacing());
        return geometry;
    }

    Extent tableExtent(QTextTable& table)
    {
        const std::vector<Extent> columns = columnExtents(table);
        const TableGeometry geometry = tableMetrics(table);
        // A table has one border and spacing more than it has columns, and padding on both sides
        // of each. Three columns with border 1, spacing 2 and padding 4 need 4 * 3 + 3 * 8 = 36
        // beside their content.
        const double frame = static_cast<double>(columns.size() + 1) * (geometry.border + geometry.spacing)
                             + static_cast<double>(columns.size()) * 2 * geometry.padding;
        Extent extent{frame, frame};
        for (const Extent& column : columns) {
            extent.minimum += column.minimum;
            extent.maximum += column.maximum;
        }
        return extent;
    }

    std::vector<Extent> columnExtents(QTextTable& table)
    {
        const int columns = table.columns();
        std::vector<Extent> extents(static_cast<size_t>(std::max(columns, 0)));
        for (int row = 0; row < table.rows(); ++row)
            for (int column = 0; column < columns; ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                // Skips places covered by a span, and cells more than one column wide, whose need
                // cannot be put down to a single column.
                if (cell.row() != row || cell.column() != column || cell.columnSpan() != 1)
                    continue;
                const Extent extent = cellExtent(table, cell);
                Extent& target = extents[static_cast<size_t>(column)];
                target.minimum = std::max(target.minimum, extent.minimum);
                target.maximum = std::max(target.maximum, extent.maximum);
            }
        return extents;
    }

    // Column widths the way Qt's table layout shares them: fixed and percentage widths as given (never below
    // the content's minimum), variable columns from their minimum up towards their maximum in equal shares of
    // what is left.
    std::vector<double> columnWidths(QTextTable& table, double available)
    {
        // With 300 available, a fixed column of 100 and variable ones of 40 to 60 and 40 to 200,
        // 120 remain after the minimums. The first is offered 60 and takes 20, the second takes
        // the other 100, and the widths are 100, 60 and 140.
        const std::vector<Extent> extents = columnExtents(table);
        const QList<QTextLength> constraints = table.format().columnWidthConstraints();
        const size_t count = extents.size();
        std::vector<double> widths(count, 0);
        double remaining = available;
        std::vector<size_t> variable;
        for (size_t column = 0; column < count; ++column) {
            // Columns beyond the end of the list get a default length, which is variable.
            const QTextLength constraint = column < static_cast<size_t>(constraints.size())
                                               ? constraints[static_cast<qsizetype>(column)]
                                               : QTextLength();
            if (constraint.type() == QTextLength::FixedLength)
                widths[column] = std::max(extents[column].minimum, constraint.rawValue());
            else if (constraint.type() == QTextLength::PercentageLength)
                widths[column] = std::max(extents[column].minimum, available * constraint.rawValue() / 100);
            else {
                widths[column] = extents[column].minimum;
                variable.push_back(column);
            }
            // Falls below zero when the minimums need more than there is. Nothing is shared out
            // then, and the table becomes wider than its room.
            remaining -= widths[column];
        }
        double last = -1;
        // Stops when the room is used up or a pass has given nothing away because each column is
        // at its maximum. What is left over stays unused, and the table is narrower than its room.
        while (remaining > 1e-6 && remaining != last && !variable.empty()) {
            last = remaining;
            for (size_t k = 0; k < variable.size(); ++k) {
                const size_t column = variable[k];
                const double share = std::min(extents[column].maximum - widths[column],
                    remaining / static_cast<double>(variable.size() - k));
                if (share > 0) {
                    widths[column] += share;
                    remaining -= share;
                }
            }
        }
        return widths;
    }

    void layoutTable(QTextTable& table, Flow& flow, double x, double width)
    {
        checkCancellation();
        const QTextTableFormat format = table.format();
        const TableGeometry geometry = tableMetrics(table);
        const int rows = table.rows();
        const int columns = table.columns();
        if (rows <= 0 || columns <= 0)
            return;
        // The same sum as in tableExtent. The two must agree, or a nested table would be laid out
        // in a width it was not measured for.
        const double frame = (columns + 1) * (geometry.border + geometry.spacing) + columns * 2 * geometry.padding;
        const double outer = width - format.leftMargin() - format.rightMargin();
        std::vector<double> widths = columnWidths(table, std::max(0.0, outer - frame));
        double tableWidth = frame;
        for (const double column : widths)
            tableWidth += column;
        double left = x + format.leftMargin();
        const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
        // A table wider than its room is kept at the left margin instead of being moved out beyond
        // it.
        if (alignment & Qt::AlignHCenter)
            left += std::max(0.0, (outer - tableWidth) / 2);
        else if (alignment & Qt::AlignRight)
            left += std::max(0.0, outer - tableWidth);
        std::vector<double> columnLeft(static_cast<size_t>(columns));
        // Left edge of a column's box, inside border and spacing and before the padding. With
        // border 1, padding 4, no spacing and widths of 50, the columns start at 1 and at 1 + 50 +
        // 8 + 1 = 60.
        double position = left + geometry.spacing + geometry.border;
        for (int column = 0; column < columns; ++column) {
            columnLeft[static_cast<size_t>(column)] = position;
            position += widths[static_cast<size_t>(column)] + 2 * geometry.padding + geometry.border + geometry.spacing;
        }
        // From the first spanned column's left to the last one's right, with the borders between
        // them. For the two columns of that example it is 60 + 58 - 1 = 117. A span reaching past
        // the table is cut at the last column.
        const auto boxWidth = [&](int column, int span) {
            const int last = std::min(columns, column + span) - 1;
            return columnLeft[static_cast<size_t>(last)] + widths[static_cast<size_t>(last)] + 2 * geometry.padding
                   - columnLeft[static_cast<size_t>(column)];
        };

        // Each cell laid out into its own box, then rows stacked; rows joined by a spanning cell stay together.
        struct LaidCell {
            int row = 0;
            int column = 0;
            int rowSpan = 1;
            double height = 0; // content with padding
            double paddingTop = 0;
            double paddingLeft = 0;
            std::vector<Piece> pieces;
            QColor background;
            QTextCharFormat::VerticalAlignment alignment = QTextCharFormat::AlignNormal;
        };
        std::vector<LaidCell> cells;
        std::vector<double> rowHeights(static_cast<size_t>(rows), 0);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                // Places covered by a spanning cell return that cell again; it is laid out once,
                // at its top left.
                if (cell.row() != row || cell.column() != column)
                    continue;
                const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                const auto padding = [&](QTextFormat::Property property) {
                    // A padding set on the cell replaces the table's for that side alone.
                    return cellFormat.hasProperty(property) ? cellFormat.doubleProperty(property) : geometry.padding;
                };
                LaidCell laid;
                laid.row = row;
                laid.column = column;
                laid.rowSpan = std::max(1, cell.rowSpan());
                laid.paddingTop = padding(QTextFormat::TableCellTopPadding);
                laid.paddingLeft = padding(QTextFormat::TableCellLeftPadding);
                const double paddingBottom = padding(QTextFormat::TableCellBottomPadding);
                const double paddingRight = padding(QTextFormat::TableCellRightPadding);
                const double contentWidth
                    = boxWidth(column, cell.columnSpan()) - laid.paddingLeft - paddingRight;
                BoxFlow box;
                // Laid out from x 0 in a box of its own, since the cell's place is not known until
                // the row heights are.
                layoutFrame(cell.begin(), cell.end(), box, 0, std::max(0.0, contentWidth), Context::cell);
                laid.height = box.y() + laid.paddingTop + paddingBottom;
                laid.pieces = std::move(box.pieces());
                laid.background = brushColor(cellFormat, QTextFormat::BackgroundBrush);
                laid.alignment = cellFormat.verticalAlignment();
                // A cell over several rows waits until all single-row heights are known, as it may
                // already fit.
                if (laid.rowSpan == 1)
                    rowHeights[static_cast<size_t>(row)] = std::max(rowHeights[static_cast<size_t>(row)], laid.height);
                cells.push_back(std::move(laid));
            }
        // A spanning cell's rows grow, the last of them, until it fits.
        for (const LaidCell& cell : cells) {
            if (cell.rowSpan == 1)
                continue;
            const int last = std::min(rows, cell.row + cell.rowSpan) - 1;
            double spanned = 0;
            // With rows of 20 and 20, a border of 1 and no spacing, 41 are spanned; a cell of 60
            // raises the last row by 19 to 39. Heights grown for one cell count for the cells
            // after it.
            for (int row = cell.row; row <= last; ++row)
                spanned += rowHeights[static_cast<size_t>(row)] + (row > cell.row ? geometry.border + geometry.spacing : 0);
            if (spanned < cell.height)
                rowHeights[static_cast<size_t>(last)] += cell.height - spanned;
        }

        flow.advance(format.topMargin());
        int row = 0;
        while (row < rows) {
            // The group of rows that spanning cells tie to this one.
            int last = row;
            // Cells are stored by row, so one pass follows chains: if a cell in row 0 spans two
            // rows and one in row 1 spans two, last goes from 0 to 1 to 2 and the three rows stay
            // together.
            for (const LaidCell& cell : cells)
                if (cell.row >= row && cell.row <= last)
                    last = std::max(last, std::min(rows, cell.row + cell.rowSpan) - 1);
            std::vector<double> rowTop(static_cast<size_t>(last - row + 1));
            // The table's top border goes with its first rows; every row brings the border below it.
            double height = row == 0 ? geometry.border + geometry.spacing : 0;
            // Rows of 20 and 30 in the first group, with border 1 and no spacing, get their tops
            // at 1 and 22 and a group height of 53.
            for (int member = row; member <= last; ++member) {
                rowTop[static_cast<size_t>(member - row)] = height;
                height += rowHeights[static_cast<size_t>(member)] + geometry.border + geometry.spacing;
            }
            TableRow group;
            group.height = height;
            group.border = geometry.border;
            group.borderColor = brushColor(format, QTextFormat::FrameBorderBrush);
            if (!group.borderColor.isValid())
                group.borderColor = Qt::black;
            // The groups divide up the rows, so each cell is met in just one of them and its
            // pieces can be moved out.
            for (LaidCell& cell : cells) {
                if (cell.row < row || cell.row > last)
                    continue;
                // Never beyond the group's last row, which keeps the index into rowTop in range.
                const int spanLast = std::min(rows, cell.row + cell.rowSpan) - 1;
                const double top = rowTop[static_cast<size_t>(cell.row - row)];
                const double bottom = rowTop[static_cast<size_t>(spanLast - row)] + rowHeights[static_cast<size_t>(spanLast)];
                const QTextTableCell tableCell = table.cellAt(cell.row, cell.column);
                TableCellBox box;
                box.box = QRectF(columnLeft[static_cast<size_t>(cell.column)], top,
                    boxWidth(cell.column, tableCell.columnSpan()), bottom - top);
                // Spare height goes above the content: a cell of 40 in a box of 60 moves down 10
                // for the middle and 20 for the bottom. Below, the offset is held at 0 or more, so
                // content cannot rise above its box.
                double offset = 0;
                if (cell.alignment == QTextCharFormat::AlignMiddle)
                    offset = (bottom - top - cell.height) / 2;
                else if (cell.alignment == QTextCharFormat::AlignBottom)
                    offset = bottom - top - cell.height;
                box.content = QPointF(box.box.left() + cell.paddingLeft, top + cell.paddingTop + std::max(0.0, offset));
                box.pieces = std::move(cell.pieces);
                box.background = cell.background;
                group.cells.push_back(std::move(box));
            }
            flow.placeRow(group);
            row = last + 1;
        }
        flow.advance(format.bottomMargin());
    }

    QTextDocument& m_document;
    PdfPageWriter& m_writer;
    // Measures the text of paragraphs, markers and decorations alike, so their sizes agree.
    PdfPointDevice m_device;
    std::unique_ptr<PdfPictureSizes> m_pictureSizes;
    // Where the empty paragraphs at the document's end begin.
    int m_trailingEmptyFrom = 0;
};

} // namespace

QByteArray write(QTextDocument& document, QSizeF paper, const QRectF& area)
{
    PdfPageWriter writer(paper);
    // Keeps working with the writer, so it is declared after it and destroyed before it.
    PdfPagination pagination(writer, area);
    {
        // The inner scope ends the layout before the file is finished, which also takes its device
        // and handler off the document.
        Layout layout(document, writer);
        PageFlow flow(writer, pagination);
        layout.run(flow, area.width());
    }
    // The pagination works on the writer and so is finished first, before the writer gives out its
    // bytes.
    pagination.finish();
    return writer.finish();
}

} // namespace sorvane::PdfDocumentLayout
