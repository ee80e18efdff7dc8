#pragma once

#include <QRectF>

namespace sorvane {

class PdfPageWriter;

// Where the next line of a layout goes: down the text area of the page in hand, and onto a new page when a
// line does not fit what is left of it. A line belongs to exactly one page, the one it is drawn on in full.
// A page begins only for a line that goes on it, so a break before the first line and a break after the last
// open no empty page; at least one page is always made. Checks the page limit and cancellation as pages
// begin.
class PdfPagination {
public:
    PdfPagination(PdfPageWriter& writer, const QRectF& area);

    // The top of a line that needs this much height below it, in points from the paper's top; begins a page
    // when the line does not fit the one in hand. Throws ConversionError when no page can hold the line or the
    // page would be one beyond the limit, CancellationError when the task is cancelled.
    double place(double height);
    // Moves the place for the next line down (for line spacing and paragraph margins).
    void advance(double distance) { m_y += distance; }
    // Lets the place move to at least this far down, in points from the area's top of the page in hand.
    void advanceTo(double y) { m_y = std::max(m_y, y); }
    double y() const { return m_y; }
    // The height left below the place for the next line on the page in hand; a whole page's when nothing is
    // on it yet (the next line then goes to its top).
    double remaining() const { return m_pageHasContent && !m_breakPending ? m_area.height() - m_y : m_area.height(); }
    // Whether a line of the height would begin a new page.
    bool wouldBreak(double height) const
    {
        return m_pageHasContent && (m_breakPending || m_y + height > m_area.height());
    }
    // The next line begins a new page, unless the page in hand holds nothing yet.
    void breakPage() { m_breakPending = true; }
    const QRectF& area() const { return m_area; }
    // Begins the one blank page of a document without lines.
    void finish();

private:
    void beginPage();
    PdfPageWriter& m_writer;
    QRectF m_area;
    double m_y = 0;
    bool m_pageHasContent = false;
    bool m_breakPending = false;
};

} // namespace sorvane
