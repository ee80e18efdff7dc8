#pragma once

// Our reader of Office Open XML text documents (.docx), the stand-in for the platform's Word reader. It reads
// the main document part with the styles part (document defaults, paragraph and character styles with their
// basedOn chains), the numbering part and the main document's relationships, and builds the attributed string:
// paragraphs (alignment, indents, those of their list level, spacing, page break before, right-to-left) and
// runs with bold, italic, underline, strike, size, font, colour, highlight and vertical alignment; tabs, line
// and page breaks; hyperlinks as links to the address their relationship names or to a bookmark;
// structured-document tags, smart tags and inserted text by their content; fields by their result; deleted
// text left out; tables as tables (cells spanning columns or rows merged, tables in cells kept, the grid's
// column widths kept for the writers); list paragraphs with their marker text; and the page size and margins
// of the body's last section.
//
// Every w:t text becomes one contiguous piece of the result, so a token written into one stays findable.
// Elements are recognised by their namespace, whatever prefix the document uses. Drawings, headers, footers
// and notes are not read.

#include "platform/text/AttributedDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>

namespace sorvane::DocxReader {

// The deepest basedOn chain followed; a longer (or circular) chain stops there.
inline constexpr int maximumStyleChain = 32;
// The widest table grid built; Word itself makes none wider than 63 columns, and a span claiming more would
// otherwise cost memory the document does not hold. Cells beyond it go into the last column.
inline constexpr int maximumTableColumns = 64;

// The number as a list level of that Word number format shows it: "decimal", "decimalZero", "lowerLetter",
// "upperLetter", "lowerRoman", "upperRoman"; digits for any other format and for numbers below 1.
QString listNumberText(int value, const QString& format);

// Reads the bytes of a whole package. Throws ConversionError "The Word document is incomplete." when it holds
// no main document part, the failures of the package extraction and XmlError for a malformed part unchanged,
// and CancellationError when the running task is cancelled (looked for between paragraphs).
AttributedDocument read(QByteArrayView package);

// Reads the parts of a package as DOCXPackage::extractParts gives them, so that a caller that has unpacked and
// changed them reads exactly what it holds. Throws as above, without the package's own failures.
AttributedDocument read(const std::map<QString, QByteArray>& parts);

} // namespace sorvane::DocxReader
