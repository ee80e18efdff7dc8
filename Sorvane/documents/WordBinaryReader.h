#pragma once

// Our reader of Word 97-2003 binary documents (.doc), the stand-in for the platform's legacy Word reader.
// It opens the compound file, reads the WordDocument stream's file information block and the table stream it
// names, and rebuilds the main text through the piece table: paragraph, line, page and cell marks, fields shown
// by their result (HYPERLINK fields as links), character properties (bold, italic, underline, strike, size,
// font, colour, highlight) and paragraph properties (alignment, indents, page break before, right-to-left)
// from the style sheet and the formatting pages, list numbers and bullets from the list tables, tables as
// tables (cells placed on the grid of their edges, merged cells merged, column widths kept; the cells of a
// table within a cell as paragraphs of that cell), inline PNG and JPEG pictures as attachments holding their
// bytes at their shown size, and the first section's page size and margins. Text deleted under tracked changes
// is left out. Headers, footnotes, comments, floating drawings, embedded objects and pictures in other formats
// are not read.
//
// Every offset and count the file gives is checked before it is used, and no allocation is larger than the
// input justifies. Encrypted files, files older than Word 97 and anything malformed end with one sentence.

#include "platform/text/AttributedDocument.h"

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include <memory>

namespace sorvane {

namespace WordBinaryReader {

// The widest table built; the cells of a row beyond it go into its last cell.
inline constexpr int maximumTableColumns = 64;

// "This Word document could not be read. Save it as DOCX from Word first."
QString unreadableSentence();

// Reads the bytes of a whole .doc file. Throws ConversionError with unreadableSentence() when the file is not
// a readable Word 97-2003 document (encrypted, older, or malformed), and CancellationError when the running
// task is cancelled (looked for between pieces and paragraphs).
// The text carries QTextCharFormat and QTextBlockFormat (font sizes, indents and margins in points); the
// attributes say documentType docFormat, paperSize as a QSizeF in points and the four margins in points.
AttributedDocument read(const QByteArray& bytes);

} // namespace WordBinaryReader

} // namespace sorvane
