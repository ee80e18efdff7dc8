// The editable-layout conversion of selected PDF pages into one Word document: every page is checked, its
// text lines found, its graphics layer written without text and rendered, and the page's XML appended.

#include "pdflayout/PDFLayoutConverter.h"
#include "pdflayout/PDFLayoutConverter_document.h"
#include "pdflayout/PDFTextBackground.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"

#include <limits>

namespace sorvane::PDFLayoutConverter {

namespace {

// In points: 22 inches at 72 points each. A side of exactly 1584 still passes.
constexpr double largestPageSide = 1584;
// 256 MiB, counted over the encoded PNG pictures of all pages together.
constexpr std::int64_t mostPictureBytes = 268'435'456;
// pageXML raises the counter before using it, so the first text box gets 2001. The count runs on
// across pages, which keeps shape ids unique in the document.
constexpr std::int64_t shapeCounterStart = 2000;

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

// Only links may stay: every other annotation (a form field, a note) would be lost from the layer and from
// the text boxes alike. An annotation whose subtype cannot be read counts as one that is not a link.
bool hasOnlyLinkAnnotations(const PdfObject& pageDictionary)
{
    // A page without an Annots entry, or with one that is not an array, counts as having no
    // annotations.
    const std::optional<PdfObject> annotations = pageDictionary.get("Annots");
    if (!annotations || annotations->type() != PdfObject::Type::array)
        return true;
    const std::int64_t count = annotations->count().value_or(0);
    for (std::int64_t i = 0; i < count; ++i) {
        // An entry that cannot be read as a dictionary might be anything, so it refuses the page
        // like a non-link does.
        const std::optional<PdfObject> annotation = annotations->at(i);
        if (!annotation || annotation->type() != PdfObject::Type::dictionary)
            return false;
        const std::optional<PdfObject> subtype = annotation->get("Subtype");
        if (!subtype || subtype->name() != QByteArray("Link"))
            return false;
    }
    return true;
}

} // namespace

QByteArray convert(const PdfObjectDocument& document, const PdfPageTextReader& text,
                   const std::vector<std::int64_t>& pageIndices, double dpi)
{
    if (pageIndices.empty())
        refuse(QStringLiteral("Select at least one PDF page."));
    checkCancellation();

    DOCXPackage::PartsList media;
    QString body;
    QString relationships;
    std::int64_t shapeCounter = shapeCounterStart;
    std::int64_t pictureBytes = 0;
    std::int64_t ordinal = 0;
    for (size_t position = 0; position < pageIndices.size(); ++position) {
        const std::int64_t index = pageIndices[position];
        // Part names and relationship ids come from this one-based count and not from the page
        // index, so a page selected twice gets two separate pictures.
        ++ordinal;
        std::optional<PdfObjectPage> page;
        // The range is tested before the cast, since a larger value would be narrowed to the
        // number of some other page. An index out of range leaves page empty and is refused below.
        if (index >= 0 && index <= std::numeric_limits<int>::max())
            page = document.page(static_cast<int>(index));
        if (!page)
            refuse(QStringLiteral("A selected PDF page is unreadable."));
        // Whole turns such as 0, 360 or -360 pass; 90 or -90 is refused.
        if (page->geometry.rotation % 360 != 0)
            refuse(QStringLiteral("Editable layout does not yet support rotated PDF pages. Use appearance-only mode."));
        if (!hasOnlyLinkAnnotations(page->dictionary))
            refuse(QStringLiteral("Editable layout does not yet preserve PDF annotations. Use a flattened PDF copy."));
        const PdfBox cropBox = page->geometry.cropBox;
        // The negated comparisons also refuse a size that is NaN, which a plain "<= 0" would let
        // through.
        if (!(cropBox.width() > 0) || !(cropBox.height() > 0) || cropBox.width() > largestPageSide
            || cropBox.height() > largestPageSide)
            refuse(QStringLiteral("The PDF page is outside Word's supported page-size range for editable layout."));

        const std::optional<PdfPageText> pageText = text.pageText(static_cast<int>(index));
        if (!pageText)
            refuse(QStringLiteral("A selected PDF page is unreadable."));
        LayoutPage layout;
        layout.lines = extractTextLines(*pageText);
        if (layout.lines.empty())
            refuse(QStringLiteral("PDF page ") + formatIntegerText(index + 1)
                   + QStringLiteral(" has no editable text. Choose appearance-only mode or use scanned text "
                                    "recognition with editable text extraction."));

        std::vector<PageRect> rectangles;
        rectangles.reserve(layout.lines.size());
        // Measured before the graphics layer is made, because makeGraphicsPDF takes the areas that
        // the text of all accepted lines may paint.
        for (const TextLine& line : layout.lines)
            rectangles.push_back(protectedRectangle(line));
        PDFTextBackground background;
        const QByteArray layer = background.makeGraphicsPDF(*page, rectangles);
        QByteArray png = renderGraphicsLayerData(layer, dpi);
        // The room left is compared instead of a sum. pictureBytes never passes the limit, so the
        // difference cannot be negative. With 200,000,000 bytes used, a picture of 68,435,456
        // bytes still fits and one byte more is refused.
        if (png.size() > mostPictureBytes - pictureBytes)
            refuse(QStringLiteral("The editable Word document would exceed 256 MB. Select fewer pages or lower the "
                                  "resolution."));
        pictureBytes += png.size();

        layout.cropBox = cropBox;
        layout.ordinal = ordinal;
        layout.id = QStringLiteral("bg") + formatIntegerText(ordinal);
        layout.file = QStringLiteral("background-") + formatIntegerText(ordinal) + QStringLiteral(".png");
        // Decides where pageXML puts the section properties, so it must be true for the final page
        // alone.
        layout.isLast = position + 1 == pageIndices.size();
        // The picture is moved away here, so its size has to be counted before this step.
        media.push_back({QStringLiteral("word/media/") + layout.file, std::move(png)});
        relationships += pageRelationship(layout.id, layout.file);
        body += pageXML(layout, shapeCounter);
        if (!layout.isLast)
            checkCancellation();
    }

    DOCXPackage::PartsList parts = std::move(media);
    DOCXPackage::appendPart(parts, DOCXPackage::contentTypesPartName, DOCXPackage::contentTypesXml());
    DOCXPackage::appendPart(parts, DOCXPackage::packageRelationshipsPartName, DOCXPackage::packageRelationshipsXml());
    // The ids collected here ("bg1", "bg2") are the ones the pictures in the body refer to; both
    // come from layout.id.
    DOCXPackage::appendPart(parts, DOCXPackage::documentRelationshipsPartName,
                            DOCXPackage::documentRelationshipsHead() + relationships
                                + DOCXPackage::documentRelationshipsEnd());
    DOCXPackage::appendPart(parts, DOCXPackage::mainDocumentPartName,
                            layoutDocumentStart() + body + DOCXPackage::mainDocumentEnd());
    return DOCXPackage::makeArchive(parts);
}

} // namespace sorvane::PDFLayoutConverter
