#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

class QTextDocument;

// Our Word (.docx) writer: the main document with paragraph and run properties, tables, web links and the
// page's size and margins, beside styles, settings, content types and relationships, packed by the package
// writer. Every placeholder token of a picture stands in one w:t of a run of its own, so the rich-text export
// can put the picture in its place. Attachments have no form here; the export replaces them first.
namespace sorvane::DocxWriter {

QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes);

} // namespace sorvane::DocxWriter
