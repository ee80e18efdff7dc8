#pragma once

#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

class QTextDocument;

// Our RTF writer: plain ASCII, every other character as \uN with a "?" fallback, a font table and a colour
// table of what the text uses, paper size and margins where the attributes give them, tables as RTF rows (with
// their merged cells and column widths; tables in cells nested as RTF nests them), right-to-left paragraphs.
// Text is never broken across lines, so a word such as a picture's placeholder token stays in one piece.
// Attachments have no RTF form here; the rich-text export replaces them before the writer runs.
namespace sorvane::RtfWriter {

QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes);

} // namespace sorvane::RtfWriter
