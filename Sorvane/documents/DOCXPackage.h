#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QLatin1String>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>

#include "conversion/OutputFormat.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/DocumentAttributes.h"
#include "platform/text/TextAttachment.h"
#include "platform/xml/XmlDocument.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QTextDocument;

// Word (.docx) packages: the stored-ZIP container every generated Word document goes through, its validator
// and in-process unpacker, the skeleton shared by the Word documents generated from XML text, and the
// page-picture document.
namespace sorvane::DOCXPackage {

// One part of a package: a package-relative name with "/" separators and no leading "/", and its bytes.
struct PackagePart {
    QString name;
    QByteArray data;

    friend bool operator==(const PackagePart&, const PackagePart&) = default;
};

// Parts in the order they are written into the archive.
using PartsList = std::vector<PackagePart>;

// ---- Container ----

// Writes every part as a stored ZIP entry, in the list's order and with the names unchanged (neither
// sorted nor checked for duplicates). Throws ConversionError when the list or a part is beyond what a
// 32-bit ZIP archive can hold, and CancellationError when the task is cancelled before a part.
QByteArray makeArchive(const PartsList& parts);

// Reads the end record and the central directory of an archive in memory. None when no end record is found
// (the bytes are no ZIP archive this reader can read); otherwise the set of entry names, or a ConversionError
// when the archive breaks one of the rules that keep a package safe to unpack.
std::optional<std::set<QString>> validateArchive(QByteArrayView bytes);

// Validates a package and unpacks its regular files in process, as path to bytes: the entry name with its
// empty and "." pieces dropped, as the file would be named on disk. Directory entries give no file. Throws
// ConversionError when the package is refused or damaged, CancellationError when the task is cancelled.
std::map<QString, QByteArray> extractParts(QByteArrayView package);

// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).
std::uint32_t crc32(QByteArrayView data);

// The little-endian 32-bit number in the four bytes from the offset; throws std::out_of_range when those
// bytes are not all inside the buffer.
std::uint32_t readUInt32LE(QByteArrayView bytes, qsizetype offset);

// ---- Package skeleton ----

inline constexpr QLatin1String contentTypesPartName{"[Content_Types].xml"};
inline constexpr QLatin1String packageRelationshipsPartName{"_rels/.rels"};
inline constexpr QLatin1String documentRelationshipsPartName{"word/_rels/document.xml.rels"};
inline constexpr QLatin1String mainDocumentPartName{"word/document.xml"};

// The declaration every generated XML part begins with.
QString xmlDeclaration();
// The whole content-types part: relationship, XML and PNG defaults and the main document's override.
QString contentTypesXml();
// The whole package-relationships part, pointing "rId1" at the main document.
QString packageRelationshipsXml();
// The document relationships up to their first relationship element: the declaration and the start tag.
QString documentRelationshipsHead();
// What closes the document relationships.
QString documentRelationshipsEnd();
// The start tag of the main document, declaring the prefixes w, r, wp, a and pic.
QString mainDocumentStartTag();
// What closes the main document: the end of the body and of the document.
QString mainDocumentEnd();

// Appends a part holding the UTF-8 bytes of an XML text.
void appendPart(PartsList& parts, const QString& name, const QString& xml);

// ---- Page-picture document ----

// One page of a PDF as a picture: its PNG bytes and the page's size in points.
struct PageImage {
    QByteArray pngData;
    double width = 0;
    double height = 0;
};

// A Word document in which every page is one picture at the top left of its own section, whose page has the
// page's size and no margins. Throws ConversionError for no pages or an unusable page size (and passes on
// the failures of makeArchive), CancellationError when the task is cancelled before a page.
QByteArray makePageImageDocument(const std::vector<PageImage>& pages);

// ---- Rich-text export with embedded pictures ----

// One picture of the text on its way into the output: its placeholder token, its PNG, its display size in
// points and the pixel size of the encoded bitmap.
struct ImagePart {
    QString token;
    QByteArray png;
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
