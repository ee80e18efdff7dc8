#pragma once

#include "platform/text/AttributedDocument.h"

#include <QByteArrayView>

// Our RTF reader. It reads groups iteratively with a bounded nesting depth, so hostile nesting cannot exhaust
// the stack; decodes \uN with its \ucN fallback and \'hh bytes in the code page of the document or the font;
// keeps PNG and JPEG pictures as attachments with their original bytes; and gives paper size and margins to
// the document attributes. Tables become QTextTables (nested tables are read into the cells of the outer one).
namespace sorvane::RtfReader {

// The deepest group nesting the reader accepts.
inline constexpr int maximumNesting = 512;

// The document in the bytes. Throws ConversionError "The RTF document could not be read." for bytes that are
// not RTF, nest groups too deeply or declare binary data beyond their end; CancellationError when the task is
// cancelled.
AttributedDocument read(QByteArrayView rtf);

} // namespace sorvane::RtfReader
