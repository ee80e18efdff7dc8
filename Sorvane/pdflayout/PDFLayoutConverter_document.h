#pragma once

// The pieces of the editable-layout document that only the converter writes.

#include "pdflayout/PDFLayoutConverter.h"
#include "wordpackage/DOCXPackage.h"

#include <cstdint>
#include <vector>

namespace sorvane::PDFLayoutConverter {

// One page on its way into the document.
struct LayoutPage {
    PdfBox cropBox;
    std::vector<TextLine> lines;
    // 1 for the first page written, whatever its number in the PDF.
    std::int64_t ordinal = 1;
    // The picture's relationship id and file name.
    QString id;
    QString file;
    // The last page's section properties end the body instead of a section-break paragraph.
    bool isLast = false;
};

// The XML declaration and the document's start tag, declaring the DrawingML and VML prefixes, and "<w:body>".
QString layoutDocumentStart();

// The page's relationship to its picture in word/media.
QString pageRelationship(const QString& id, const QString& file);

// The picture paragraph with one text box per line, then the page's section. Raises the shape counter by one
// before every text box.
QString pageXML(const LayoutPage& page, std::int64_t& shapeCounter);

} // namespace sorvane::PDFLayoutConverter
