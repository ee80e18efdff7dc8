#pragma once

#include "platform/text/AttributedDocument.h"

#include <QByteArrayView>

// Our RTF reader. It reads groups iteratively with a bounded nesting depth, so hostile nesting cannot exhaust
// the stack; decodes \uN with its \ucN fallback and \'hh bytes in the code page of the document or the font;
// keeps PNG and JPEG pictures as attachments with their original bytes; and gives paper size and margins to
// the document attributes. Tables become QTextTables with their merged cells and column widths, tables nested in
// cells (\itap, \nestcell, \nestrow) tables in those cells.
namespace sorvane::RtfReader {

// The deepest group nesting the reader accepts.
inline constexpr int maximumNesting = 512;
// The deepest table nesting (\itap) the reader builds, and the most columns of a table's grid; deeper tables
// join the deepest, further cells the last column.
inline constexpr int maximumTableNesting = 16;
inline constexpr int maximumRowCells = 64;

// The document in the bytes. Throws ConversionError "The RTF document could not be read." for bytes that are
// not RTF, nest groups too deeply or declare binary data beyond their end; CancellationError when the task is
// cancelled.
AttributedDocument read(QByteArrayView rtf);

} // namespace sorvane::RtfReader
