#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QStringView>

namespace sorvane::PdfPlainTextLayout {

// Plain text laid out straight from its characters, without a rich-text model, in Helvetica 12 on the paper
// within the text area: one paragraph per line of the text (LF, CR LF or CR), each wrapped at the area's width
// with the same line breaks and spacing Qt's text layout gives it; a form feed begins a new page, a final
// line end opens no page. Written page by page; throws ConversionError for more than 2,000 pages and
// CancellationError between pages.
QByteArray write(QStringView text, QSizeF paper, const QRectF& area);

} // namespace sorvane::PdfPlainTextLayout
