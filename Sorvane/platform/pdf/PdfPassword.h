#pragma once

// Private to the PDF sources: how a typed password is given to a PDF's standard security handler.

#include <QByteArray>
#include <QString>

#include <vector>

namespace sorvane::PdfPassword {

// The revision of the standard security handler of the encrypted PDF at the path; 0 when the file names none
// or cannot be read.
int securityRevision(const QString& path);
// The same for a PDF held in memory.
int securityRevisionOfData(const QByteArray& data);

// The byte strings a typed password may stand for, in the order to try them: its UTF-8 bytes, then, for the
// revisions up to 4, which take passwords in PDFDocEncoding, that encoding of it when it has one and it
// differs (a password of ASCII characters alone is the same in both).
std::vector<QByteArray> forms(const QString& password, int securityRevision);

} // namespace sorvane::PdfPassword
