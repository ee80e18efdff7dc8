#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// Word (.docx) packages: the stored-ZIP container every generated Word document goes through, its validator
// and in-process unpacker, the skeleton shared by the Word documents generated from XML text, and the
// page-picture document. Reading and writing rich text with pictures through packages is the documents'
// business (documents/DOCXPackageRichText.h).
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

} // namespace sorvane::DOCXPackage
