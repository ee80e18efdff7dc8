#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

class QTextDocument;

// The document converter's paginated PDF writer, beside the RTF, HTML and Word writers: the rich-text export
// reaches it for documents with pictures without going through the converter.
namespace sorvane::DocumentConverter {

// The most pages a PDF output may have.
inline constexpr int maximumPdfPages = 2000;
// The margin used when a document names none, in points.
inline constexpr double defaultMargin = 54;

// The document laid out page by page on its paper with its margins, as a PDF whose text stays text. Pages are
// laid out and written one after the other, and layout stops at the first line beyond the page limit. The
// document's page size, margin and layout device are set for this (its text is not changed). Throws
// ConversionError for an unusable paper size, text that cannot fit a page and more than 2,000 pages;
// CancellationError when cancelled between pages.
QByteArray pdfData(QTextDocument& document, const DocumentAttributes& attributes);

// One margin in points: the attribute's number, 54 when it is missing or not a number, at least 0 and at
// most a third of the shorter paper side.
double margin(const DocumentAttributes& attributes, MarginKey key, double pageWidth, double pageHeight);

} // namespace sorvane::DocumentConverter
