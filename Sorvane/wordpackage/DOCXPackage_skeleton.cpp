/*
 * Supplies the fixed XML around the page content: content types, the package's relationship to its
 * main document, and the opening and closing text of that document and its relationship list. The
 * opening and closing halves are well-formed only once the caller joins them around its own
 * content.
 */
#include "wordpackage/DOCXPackage.h"

namespace sorvane::DOCXPackage {

QString xmlDeclaration()
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");
}

// The png default covers every page image by its extension, so more pages need no change here. The
// main document needs its override because the xml default gives only a generic type.
QString contentTypesXml()
{
    return xmlDeclaration()
        + QStringLiteral(R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                         R"(<Default Extension="xml" ContentType="application/xml"/>)"
                         R"(<Default Extension="png" ContentType="image/png"/>)"
                         R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                         R"(</Types>)");
}

// This rId1 does not clash with the first page image's rId1, as ids are unique only within one
// relationship part.
QString packageRelationshipsXml()
{
    return xmlDeclaration()
        + QStringLiteral(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                         R"(</Relationships>)");
}

QString documentRelationshipsHead()
{
    return xmlDeclaration()
        + QStringLiteral(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)");
}

QString documentRelationshipsEnd()
{
    return QStringLiteral("</Relationships>");
}

QString mainDocumentStartTag()
{
    return QStringLiteral(R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                          R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                          R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                          R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                          R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)");
}

// Closes w:body too, although mainDocumentStartTag does not open it; makePageImageDocument writes
// that tag itself.
QString mainDocumentEnd()
{
    return QStringLiteral("</w:body></w:document>");
}

// The bytes must be UTF-8, the encoding that xmlDeclaration announces.
void appendPart(PartsList& parts, const QString& name, const QString& xml)
{
    parts.push_back({name, xml.toUtf8()});
}

} // namespace sorvane::DOCXPackage
