#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QByteArray>
#include <QStringView>

class QTextDocument;

// The document converter's paginated PDF writer, beside the RTF, HTML and Word writers: the rich-text export
// reaches it for documents with pictures without going through the converter.
namespace sorvane::DocumentConverter {

// The most pages a PDF output may have.
inline constexpr int maximumPdfPages = 2000;
// The margin used when a document names none, in points.
inline constexpr double defaultMargin = 54;

// The document laid out page by page on its paper with its margins, as a PDF whose text stays text: our own
// page writer places the lines Qt's text layout breaks, embeds each font once as a subset and each picture
// once without loss, at its own size. Each line is on exactly one page; a page break before the first line
// or inside a table cell opens no empty page. Pages are laid out and written one after the other, and layout
// stops at the first line beyond the page limit. The document's layout device and picture sizing are set for
// this (its text and formats are not changed). Throws ConversionError for an unusable paper size, a line
// taller than the page's text area and more than 2,000 pages; CancellationError when cancelled between pages.
QByteArray pdfData(QTextDocument& document, const DocumentAttributes& attributes);

// Plain text as a PDF straight from its characters, without a rich-text model: Helvetica 12 on US Letter with
// the default margins, each line of the text (LF, CR LF or CR) a paragraph wrapped as pdfData wraps it, a
// form feed beginning a new page, a final line end opening no page. Throws as pdfData.
QByteArray plainTextPdfData(QStringView text);

// One margin in points: the attribute's number, 54 when it is missing or not a number, at least 0 and at
// most a third of the shorter paper side.
double margin(const DocumentAttributes& attributes, MarginKey key, double pageWidth, double pageHeight);

} // namespace sorvane::DocumentConverter
