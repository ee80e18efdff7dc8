#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>

class QTextDocument;

namespace sorvane::PdfDocumentLayout {

// The document laid out page by page on the paper within the text area: each paragraph broken into lines by
// Qt's text layout and the lines placed down the pages as they are made, tables with their rows, lists with
// their markers, pictures at their own size, links as link annotations. A line belongs to exactly one page;
// a page break before the first line or in a table cell opens no empty page. The document's layout device
// and picture sizing are set for this (its text and formats are not changed). Throws ConversionError when a
// line is taller than the text area or the pages would pass 2,000, CancellationError between pages.
QByteArray write(QTextDocument& document, QSizeF paper, const QRectF& area);

} // namespace sorvane::PdfDocumentLayout
