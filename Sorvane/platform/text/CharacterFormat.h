#pragma once

// The character attributes of the attributed string beyond what QTextCharFormat names itself, and one way to
// read the font family, so that every reader and writer agrees on them.

#include <QString>
#include <QTextCharFormat>

class QTextDocument;

namespace sorvane::CharacterFormat {

// The font family of the run; empty when the run names none.
QString family(const QTextCharFormat& format);
void setFamily(QTextCharFormat& format, const QString& family);

// The PostScript name of the run's font, where the reader knew it ("Helvetica-Bold"); empty otherwise.
QString postScriptName(const QTextCharFormat& format);
void setPostScriptName(QTextCharFormat& format, const QString& name);

// Whether the run is bold (a weight of at least 600).
bool isBold(const QTextCharFormat& format);

// The point size of the run; 12 when the run names none.
double pointSize(const QTextCharFormat& format);

// The format of the character at the position of the document's text (the block's format past its end).
QTextCharFormat at(const QTextDocument& document, int position);

} // namespace sorvane::CharacterFormat
