#pragma once

#include "conversion/OutputFormat.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/TextAttachment.h"
#include "platform/xml/XmlDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>

#include <cstdint>
#include <vector>

class QTextDocument;

// The rich-text half of Word packages: text with embedded pictures written as RTF, HTML, a Word document
// (or the other outputs), and Word documents read into text with their pictures. The container itself is
// wordpackage/DOCXPackage.h.
namespace sorvane::DOCXPackage {

// ---- Rich-text export with embedded pictures ----

// The kinds of picture file every rich-text output carries as they are.
enum class PictureFileType { png, jpeg };

// One picture of the text on its way into the output: its placeholder token, its picture file (the
// document's own PNG or JPEG file, any other picture encoded as PNG), its display size in points and the
// pixel size of the bitmap.
struct ImagePart {
    QString token;
    QByteArray file;
    PictureFileType fileType = PictureFileType::png;
    QSizeF size;
    QSizeF pixels;
};

// One attachment of the text: where it stands (a range of the plain text) and what it holds.
struct AttachmentRange {
    int position = 0;
    int length = 0;
    TextAttachment attachment;
    // The bitmap the text shows for it, decoded from its bytes when it was inserted; null when there is none.
    QImage shown;
};

// One run whose private system font (a name beginning with ".") is to be replaced, with the replacement.
struct FontReplacement {
    int position = 0;
    int length = 0;
    QTextCharFormat font;
};

// The text written as RTF, HTML or a Word document, its pictures carried into the output as PNG in the form
// of each format. Throws ConversionError with the sentence of every refusal, CancellationError when the task
// is cancelled, XmlError and the failures of extractParts and makeArchive unchanged.
QByteArray writeDocument(const QTextDocument& text, const DocumentAttributes& attributes, OutputFormat format);

// Refuses the text, as writeDocument does, when one of its pictures does not decode; for the outputs that show
// pictures without writeDocument (the paginated PDF), before their writer runs.
void checkPictures(const QTextDocument& text);

// Every attachment of the text, in text order.
std::vector<AttachmentRange> collectAttachments(const QTextDocument& text);

// Every run in a private system font with its Helvetica replacement of the same size and traits.
std::vector<FontReplacement> replaceSystemFonts(const QTextDocument& text);

// Puts the drawing run (not yet in the tree) in place of the first occurrence of the token in the text element.
// The text's run is split into a run with what stood before the token (its earlier children and the text
// before) and a run with what came after (the text after and its later children), each with copies of the
// run properties and left out when it would hold nothing else.
void placeDrawing(XmlDocument& document, const XmlNode& textElement, const QString& token, const XmlNode& drawing);

// A new Word run holding the text, with copies of the model run's properties.
XmlNode textRun(XmlDocument& document, const QString& text, const XmlNode& modelRun);

// ---- Word import with embedded pictures ----

// The most pixels a picture of a Word document may decode to: its header is read first, so that a small file
// claiming a huge bitmap costs no memory. At four bytes a pixel this stays within the 128 MiB Qt allows one
// image, so that every later decoding of the same picture (layout, writers) succeeds as well.
inline constexpr std::int64_t largestPicturePixels = 32'000'000;

// The picture in the bytes, decoded; a null image when the bytes are no picture Qt reads or their header
// states more than largestPicturePixels (or no size at all).
QImage decodePicture(const QByteArray& bytes);

// The picture's own size in points, from its resolution (72 dots per inch when it states none).
QSizeF naturalSize(const QImage& image);

// The Word document in the bytes as attributed text and document attributes, its inline pictures as
// attachments holding the picture parts' bytes at the size of their drawings. Refuses with a ConversionError
// what cannot be carried over (legacy drawings, embedded objects, drawings that are no lone picture or hold a
// text box, charts, linked or external pictures); passes on the failures of extractParts, XmlError and the
// Word reader's failures unchanged;
// CancellationError when the task is cancelled before a drawing.
AttributedDocument readDocument(QByteArrayView bytes);

} // namespace sorvane::DOCXPackage
