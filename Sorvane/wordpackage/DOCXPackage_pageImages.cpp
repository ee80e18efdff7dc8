/*
 * Builds a word-processing document that shows each PDF page as a full-page picture in a section
 * of that page's size. makePageImageDocument walks the pages once: pageGeometry turns points into
 * whole units, and the page's number ties together the PNG part, its relationship and the picture
 * that refers to it. Relationships and body text grow as strings during the walk and become parts
 * only after it, when both are complete. An empty list or an invalid size throws before any
 * archive is made.
 */
#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"

#include <cmath>

namespace sorvane::DOCXPackage {

namespace {

// An inch is 72 points, 914400 EMU or 1440 twips, which gives 12700 and 20. Drawings are sized in
// EMU, page sizes in twips.
constexpr double emuPerPoint = 12700;
constexpr double twipsPerPoint = 20;
// 2^63: the first value past the signed 64-bit range, exactly representable as a double.
constexpr double integerLimit = 9223372036854775808.0;

// A length in points in whole units, rounded to the nearest with halves away from zero. None when it is not
// a finite number, rounds below one unit or lies beyond what the document's integers can hold.
std::optional<std::int64_t> wholeUnits(double points, double unitsPerPoint)
{
    const double units = std::round(points * unitsPerPoint);
    // NaN would slip past both comparisons, so the finite check must stay. The range is tested
    // before the cast because converting a double outside the integer's range is undefined. At 20
    // units per point, 0.03 points rounds to 1 and is kept, while 0.02 rounds to 0 and is refused.
    if (!std::isfinite(units) || units < 1 || units >= integerLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(units);
}

// EMU are kept as text, since they are only pasted into XML; twips stay numbers because
// sectionProperties compares them.
struct PageGeometry {
    QString widthEmu;
    QString heightEmu;
    std::int64_t widthTwips = 0;
    std::int64_t heightTwips = 0;
};

PageGeometry pageGeometry(const PageImage& page)
{
    // A page of 612 by 792 points gives 7772400 by 10058400 EMU and 12240 by 15840 twips.
    const std::optional<std::int64_t> widthEmu = wholeUnits(page.width, emuPerPoint);
    const std::optional<std::int64_t> heightEmu = wholeUnits(page.height, emuPerPoint);
    // A page of no twips would be a section without a page, which no word processor can lay out.
    const std::optional<std::int64_t> widthTwips = wholeUnits(page.width, twipsPerPoint);
    const std::optional<std::int64_t> heightTwips = wholeUnits(page.height, twipsPerPoint);
    if (!widthEmu || !heightEmu || !widthTwips || !heightTwips)
        throw ConversionError(QStringLiteral("The PDF page size is invalid."));
    return {formatIntegerText(*widthEmu), formatIntegerText(*heightEmu), *widthTwips, *heightTwips};
}

// Shrinks a paragraph to an exact line of one twip with no space around it, so that paragraphs
// carrying only an anchor or a section take almost no room on the page.
QString tightSpacing()
{
    return QStringLiteral(R"(<w:spacing w:before="0" w:after="0" w:line="1" w:lineRule="exact"/>)");
}

// The id must equal the r:embed in pictureParagraph, and the target, resolved from the folder of
// word/document.xml, must name the part added in the loop: number 3 gives rId3 and
// word/media/page3.png.
QString imageRelationship(const QString& number)
{
    return QStringLiteral(R"(<Relationship Id="rId)") + number
        + QStringLiteral(R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image")")
        + QStringLiteral(R"( Target="media/page)") + number + QStringLiteral(R"(.png"/>)");
}

QString pictureParagraph(const QString& number, const PageGeometry& geometry)
{
    // Used for the anchor and again for the shape inside it, so both sizes agree; it also closes
    // the tag that each use leaves open.
    const QString extent = QStringLiteral(R"(cx=")") + geometry.widthEmu + QStringLiteral(R"(" cy=")")
        + geometry.heightEmu + QStringLiteral(R"("/>)");
    return QStringLiteral("<w:p><w:pPr>") + tightSpacing() + QStringLiteral("</w:pPr><w:r><w:drawing>")
        + QStringLiteral(R"(<wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="0")"
                         R"( behindDoc="0" locked="1" layoutInCell="1" allowOverlap="1">)"
                         R"(<wp:simplePos x="0" y="0"/>)"
                         R"(<wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionH>)"
                         R"(<wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
                         R"(<wp:extent )")
        + extent
        + QStringLiteral(R"(<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/><wp:docPr id=")") + number
        + QStringLiteral(R"(" name="PDF page )") + number
        + QStringLiteral(R"(" descr="Original PDF page preserved as an image; text is not editable."/>)"
                         R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
                         R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
                         R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")")
        + number + QStringLiteral(R"(" name="page)") + number
        + QStringLiteral(R"(.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rId)") + number
        + QStringLiteral(R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                         R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext )")
        + extent
        + QStringLiteral(R"(</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
                         R"(</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>)");
}

QString sectionProperties(const PageGeometry& geometry)
{
    QString pageSize = QStringLiteral(R"(<w:pgSz w:w=")") + formatIntegerText(geometry.widthTwips)
        + QStringLiteral(R"(" w:h=")") + formatIntegerText(geometry.heightTwips) + QLatin1Char('"');
    // The sizes are already written as they are; the attribute only marks a wider page. 792 by 612
    // points gives 15840 by 12240 and landscape, while a square page gets no mark.
    if (geometry.heightTwips < geometry.widthTwips)
        pageSize += QStringLiteral(R"( w:orient="landscape")");
    pageSize += QStringLiteral("/>");
    return QStringLiteral(R"(<w:sectPr><w:type w:val="nextPage"/>)") + pageSize
        + QStringLiteral(R"(<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0")"
                         R"( w:gutter="0"/></w:sectPr>)");
}

} // namespace

QByteArray makePageImageDocument(const std::vector<PageImage>& pages)
{
    if (pages.empty())
        throw ConversionError(QStringLiteral("No PDF pages were selected."));

    PartsList parts;
    appendPart(parts, contentTypesPartName, contentTypesXml());
    appendPart(parts, packageRelationshipsPartName, packageRelationshipsXml());
    QString relationships = documentRelationshipsHead();
    QString body;
    for (std::size_t index = 0; index < pages.size(); ++index) {
        checkCancellation();
        const PageImage& page = pages[index];
        const PageGeometry geometry = pageGeometry(page);
        const QString number = formatIntegerText(static_cast<std::int64_t>(index) + 1);

        // The PNG bytes go in directly, since appendPart takes text and encodes it.
        parts.push_back({QStringLiteral("word/media/page") + number + QStringLiteral(".png"), page.pngData});
        relationships += imageRelationship(number);
        body += pictureParagraph(number, geometry);
        // Every section but the last ends in a paragraph of its own; the last one closes the body.
        if (index + 1 < pages.size())
            body += QStringLiteral("<w:p><w:pPr>") + tightSpacing() + sectionProperties(geometry)
                + QStringLiteral("</w:pPr></w:p>");
        else
            body += sectionProperties(geometry);
    }
    relationships += documentRelationshipsEnd();
    appendPart(parts, documentRelationshipsPartName, relationships);
    appendPart(parts, mainDocumentPartName,
        xmlDeclaration() + mainDocumentStartTag() + QStringLiteral("<w:body>") + body + mainDocumentEnd());
    return makeArchive(parts);
}

} // namespace sorvane::DOCXPackage
