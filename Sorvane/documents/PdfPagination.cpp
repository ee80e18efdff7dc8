/*
 * Places lines down the text area and begins pages through the page writer. Callers ask place for
 * a line's top, draw there, then move down with advance or advanceTo, since place itself does not
 * add the line's height.
 */
#include "documents/PdfPagination.h"

#include "documents/PdfPageWriter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"

namespace sorvane {
namespace {

constexpr int maximumPages = 2000;

} // namespace

PdfPagination::PdfPagination(PdfPageWriter& writer, const QRectF& area)
    : m_writer(writer)
    , m_area(area)
{
}

void PdfPagination::beginPage()
{
    if (isCancelled())
        throw CancellationError();
    if (m_writer.pageCount() >= maximumPages)
        throw ConversionError(QStringLiteral("This conversion exceeds 2,000 pages. Split the document first."));
    m_writer.beginPage();
    m_y = 0;
    m_pageHasContent = false;
    m_breakPending = false;
}

double PdfPagination::place(double height)
{
    if (height > m_area.height())
        throw ConversionError(QStringLiteral("The text could not fit on the document page."));
    // In an area 700 high with m_y at 690, a line of 15 would end at 705 and so begins a page.
    if (m_writer.pageCount() == 0)
        beginPage();
    else if (m_pageHasContent && (m_breakPending || m_y + height > m_area.height()))
        beginPage();
    else if (!m_pageHasContent && m_y + height > m_area.height())
        m_y = 0; // space above the first line of a page is dropped, as at a page break
    // Cleared even when no page was begun, so a break requested on an empty page is dropped.
    m_breakPending = false;
    m_pageHasContent = true;
    return m_area.top() + m_y;
}

void PdfPagination::finish()
{
    if (m_writer.pageCount() == 0)
        beginPage();
}

} // namespace sorvane
