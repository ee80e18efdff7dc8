#pragma once

#include "platform/pdf/PdfObject.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace sorvane {

// A rectangle in a page's default user space, in points, with min <= max.
struct PdfBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
    bool operator==(const PdfBox&) const = default;
};

// The boxes and rotation of one page, worked out once so that every reader (the checks, the written
// /CropBox, the renderer) sees the same values: the media box and crop box are inherited through the page
// tree and standardised; the crop box is clipped to the media box (an absent crop box, or one that misses
// the media box, is the media box); the rotation is a multiple of 90 from 0 to 270.
struct PdfPageBoxes {
    PdfBox mediaBox;
    PdfBox cropBox;
    int rotation = 0;
};

struct PdfObjectPage {
    PdfObject dictionary;
    PdfObject catalog;
    PdfPageBoxes geometry;
};

// The object model of a whole PDF: its catalog and its pages as dictionaries.
class PdfObjectDocument {
public:
    // Opens a PDF from its bytes; a locked one with its password. Throws ConversionError with "The PDF could
    // not be read." or, for a missing or wrong password, "Enter the correct password to unlock this PDF.".
    static PdfObjectDocument fromData(const QByteArray& data, const QByteArray& password = {});
    static PdfObjectDocument fromFile(const QString& path, const QByteArray& password = {});

    ~PdfObjectDocument();
    PdfObjectDocument(PdfObjectDocument&&) noexcept;
    PdfObjectDocument& operator=(PdfObjectDocument&&) noexcept;

    int pageCount() const;
    PdfObject catalog() const;
    // Nothing for an index out of range or a page that cannot be read.
    std::optional<PdfObjectPage> page(int index) const;

    // A page attribute found on the page or on the nearest page-tree node above it that has it, looking at
    // no more than 100 dictionaries, so that parents forming a loop end the search.
    static std::optional<PdfObject> inheritedAttribute(const PdfObject& pageDictionary, const QByteArray& key);

    // The inherited, standardised and clipped boxes and the rotation of a page dictionary.
    static PdfPageBoxes pageGeometry(const PdfObject& pageDictionary);

    struct Impl;

private:
    explicit PdfObjectDocument(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace sorvane
