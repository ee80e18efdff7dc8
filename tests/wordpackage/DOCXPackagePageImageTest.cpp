/*
 * Builds Word documents from page pictures with makePageImageDocument, then reads them back with
 * extractParts to inspect the XML and the pictures. A single Letter page is compared text for
 * text; the other tests look for the fragments that depend on page size or page number. Page sizes
 * are given in points and appear in the document twice over, as twips (20 to a point) for the
 * section and as EMU (12,700 to a point) for the picture. Bad sizes, an empty list and a cancelled
 * task must end in an exception instead of a package.
 */
#include "wordpackage/DOCXPackage.h"

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "ZipToolCheck.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>

namespace sorvane::DOCXPackage {
namespace {

// The tests only compare these bytes and never decode them as a picture.
const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001");

// Appends the page's index to the picture bytes so that no two pages share the same data. The
// index counts from 0 while the part names count from 1, so page1.png holds the bytes ending in
// "0".
std::vector<PageImage> pagesOfSize(int count, double width, double height)
{
    std::vector<PageImage> pages;
    for (int index = 0; index < count; ++index)
        pages.push_back({png + QByteArray::number(index), width, height});
    return pages;
}

bool isWellFormed(const QByteArray& xml)
{
    // The reader's atEnd() also turns true on an error, so broken XML ends the loop and is then
    // told apart by hasError().
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QString documentText(const std::map<QString, QByteArray>& parts)
{
    // A missing part makes at() throw, which fails the test at once instead of passing on an empty
    // text.
    return QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
}

// Gives an empty text when the document is made without a ConversionError; the document itself is
// dropped.
QString conversionErrorOf(const std::vector<PageImage>& pages)
{
    try {
        makePageImageDocument(pages);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return {};
}

// Every XML part is expected to begin with this, with no line break before the root element.
const QString declaration = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)");

TEST(DOCXPackagePageImageDocument, WritesALetterPageAsOnePictureInItsOwnSection)
{
    const QByteArray package = makePageImageDocument(pagesOfSize(1, 612, 792));
    EXPECT_TRUE(test::unzipTestPasses(package));
    // The order of the entries counts here, with the content types first and the document last. It
    // has to be checked on the archive, because the map from extractParts is sorted by name.
    EXPECT_EQ(test::zipinfoNames(package),
        (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/media/page1.png",
            "word/_rels/document.xml.rels", "word/document.xml"}));

    const std::map<QString, QByteArray> parts = extractParts(package);
    EXPECT_EQ(parts.at(QStringLiteral("word/media/page1.png")), png + "0");
    // Types are declared by extension, so further pictures need no entry of their own; only the
    // main document, which is also .xml, overrides its default.
    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("[Content_Types].xml"))),
        declaration
            + QStringLiteral(
                R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Default Extension="png" ContentType="image/png"/>)"
                R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
                R"(</Types>)"));
    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("_rels/.rels"))),
        declaration
            + QStringLiteral(
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
                R"(</Relationships>)"));
    // The Id here is what r:embed names in the document below. The Target is relative to the word
    // folder, unlike the one in _rels/.rels, which starts at the package root.
    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels"))),
        declaration
            + QStringLiteral(
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/page1.png"/>)"
                R"(</Relationships>)"));
    // The picture is anchored to the page's corner, with no wrapping and all margins 0, so it
    // covers the sheet: 612 x 792 points are 7772400 x 10058400 EMU and 12240 x 15840 twips. The
    // paragraph that holds it has an exact line height of one twip and so takes up almost no room
    // itself. The comparison is by exact text, so even a change in attribute order has to be
    // repeated here.
    EXPECT_EQ(documentText(parts),
        declaration
            + QStringLiteral(
                R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
                R"(<w:body>)"
                R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="1" w:lineRule="exact"/></w:pPr>)"
                R"(<w:r><w:drawing>)"
                R"(<wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="0" behindDoc="0")"
                R"( locked="1" layoutInCell="1" allowOverlap="1">)"
                R"(<wp:simplePos x="0" y="0"/>)"
                R"(<wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionH>)"
                R"(<wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
                R"(<wp:extent cx="7772400" cy="10058400"/>)"
                R"(<wp:effectExtent l="0" t="0" r="0" b="0"/>)"
                R"(<wp:wrapNone/>)"
                R"(<wp:docPr id="1" name="PDF page 1" descr="Original PDF page preserved as an image; text is not editable."/>)"
                R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>)"
                R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
                R"(<pic:pic>)"
                R"(<pic:nvPicPr><pic:cNvPr id="1" name="page1.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
                R"(<pic:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="7772400" cy="10058400"/></a:xfrm>)"
                R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)"
                R"(</pic:pic>)"
                R"(</a:graphicData></a:graphic>)"
                R"(</wp:anchor>)"
                R"(</w:drawing></w:r></w:p>)"
                R"(<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="12240" w:h="15840"/>)"
                R"(<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0" w:gutter="0"/>)"
                R"(</w:sectPr>)"
                R"(</w:body></w:document>)"));
    // Pictures are passed over; the XML and relationship parts must parse to their end.
    for (const auto& [name, data] : parts) {
        if (name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"))) {
            EXPECT_TRUE(isWellFormed(data)) << name.toStdString();
        }
    }
}

// One page size in points with the two fragments it must give: the section's page size in twips
// and the picture's extent in EMU.
struct PageSizeCase {
    double width;
    double height;
    const char* pageSize;
    const char* extent;
};

TEST(DOCXPackagePageImageDocument, SizesEachPageInTwipsAndEmu)
{
    // The orientation attribute belongs only to the page that is wider than high. The fragments
    // include the closing of the element, so the portrait and square rows would fail if it were
    // added there.
    const PageSizeCase cases[] = {
        {612, 792, R"(<w:pgSz w:w="12240" w:h="15840"/>)", R"(cx="7772400" cy="10058400")"},
        {842, 595, R"(<w:pgSz w:w="16840" w:h="11900" w:orient="landscape"/>)", R"(cx="10693400" cy="7556500")"},
        {500, 500, R"(<w:pgSz w:w="10000" w:h="10000"/>)", R"(cx="6350000" cy="6350000")"},
        // Halves round away from zero: 0.025 points are half a twip and 317.5 EMU.
        {0.025, 100.5, R"(<w:pgSz w:w="1" w:h="2010"/>)", R"(cx="318" cy="1276350")"},
    };
    for (const PageSizeCase& row : cases) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        const QString document = documentText(extractParts(makePageImageDocument(pagesOfSize(1, row.width, row.height))));
        EXPECT_TRUE(document.contains(QLatin1String(row.pageSize)));
        // The extent stands once in the anchor and once in the picture's own shape, and both must
        // agree.
        EXPECT_EQ(document.count(QLatin1String(row.extent)), 2);
    }
}

TEST(DOCXPackagePageImageDocument, GivesEveryPageItsPictureRelationshipAndSection)
{
    const QByteArray package = makePageImageDocument(pagesOfSize(3, 612, 792));
    EXPECT_TRUE(test::unzipTestPasses(package));
    // All pictures come before the relationships and the document, in page order.
    EXPECT_EQ(test::zipinfoNames(package),
        (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/media/page1.png",
            "word/media/page2.png", "word/media/page3.png", "word/_rels/document.xml.rels", "word/document.xml"}));

    const std::map<QString, QByteArray> parts = extractParts(package);
    for (const auto& [name, data] : parts) {
        if (!name.endsWith(QLatin1String(".png"))) {
            EXPECT_TRUE(isWellFormed(data)) << name.toStdString();
        }
    }
    const QString relationships = QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    const QString document = documentText(parts);
    const QString imageType = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
    for (int page = 1; page <= 3; ++page) {
        const QString number = QString::number(page);
        // Page numbers run from 1 but the picture bytes end in the index from 0, so page 3 must
        // hold the bytes ending in "2". A picture stored under another page's name would show up
        // here.
        EXPECT_EQ(parts.at(QStringLiteral("word/media/page") + number + QStringLiteral(".png")),
            png + QByteArray::number(page - 1));
        // The three checks follow one number through the chain: the relationship rId2 leads to
        // media/page2.png, and the document's second picture embeds rId2. The closing quotes are
        // part of the searched text, so a longer number cannot match.
        EXPECT_TRUE(relationships.contains(QStringLiteral(R"(<Relationship Id="rId)") + number
            + QStringLiteral(R"(" Type=")") + imageType + QStringLiteral(R"(" Target="media/page)") + number
            + QStringLiteral(R"(.png"/>)")));
        EXPECT_TRUE(document.contains(QStringLiteral(R"(<wp:docPr id=")") + number + QStringLiteral(R"(" name="PDF page )")
            + number + QLatin1Char('"')));
        EXPECT_TRUE(document.contains(QStringLiteral(R"(<a:blip r:embed="rId)") + number + QStringLiteral(R"("/>)")));
    }

    const QString section = QStringLiteral(
        R"(<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="12240" w:h="15840"/>)"
        R"(<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>)");
    // Between two pages the picture's paragraph closes, a paragraph of its own carries the
    // finished page's section, and the next picture's paragraph opens.
    const QString sectionBreak =
        QStringLiteral(R"(</w:p><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="1" w:lineRule="exact"/>)")
        + section + QStringLiteral("</w:pPr></w:p><w:p>");
    // Three pages have two such breaks but three sections, because the last section is not held by
    // a paragraph: it stands directly at the end of the body, as the final check shows.
    EXPECT_EQ(document.count(sectionBreak), 2);
    EXPECT_EQ(document.count(section), 3);
    EXPECT_TRUE(document.endsWith(QStringLiteral("</w:drawing></w:r></w:p>") + section
        + QStringLiteral("</w:body></w:document>")));
}

TEST(DOCXPackagePageImageDocument, RefusesPageSizesThatGiveNoPage)
{
    // Each size has at least one side that gives no usable whole number of twips or EMU, so both
    // units and both sides need checking. For 0.0001 points the EMU value is 1.27, which rounds to
    // 1, while the twips value of 0.002 rounds to 0. NaN is a case of its own because every
    // ordered comparison with it is false, so a test for "not above zero" written as <= 0 would
    // let it through.
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<double, double> sizes[] = {
        {0.00003, 100}, // rounds to 0 EMU
        {0.0001, 100}, // 1 EMU, but 0 twips
        {100, 0.0001},
        {0, 0},
        {-612, 792},
        {std::nan(""), 792},
        {612, infinity},
        {1e300, 792}, // beyond the integers a document can hold
    };
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_EQ(conversionErrorOf(pagesOfSize(1, width, height)), QStringLiteral("The PDF page size is invalid."));
    }
    // A bad page anywhere in the list refuses the whole document.
    std::vector<PageImage> pages = pagesOfSize(3, 612, 792);
    // The first two pages stay valid, so a document that merely left out the bad page would give
    // no error and fail here.
    pages[2].height = 0;
    EXPECT_EQ(conversionErrorOf(pages), QStringLiteral("The PDF page size is invalid."));
}

TEST(DOCXPackagePageImageDocument, RefusesAnEmptySelection)
{
    // The braces stand for an empty list of pages. It is refused with its own message, not turned
    // into a document without sections.
    EXPECT_EQ(conversionErrorOf({}), QStringLiteral("No PDF pages were selected."));
}

TEST(DOCXPackagePageImageDocument, StopsWhenTheTaskIsCancelled)
{
    // The stop is requested before the call, and the page itself is valid, so only the
    // cancellation can end it. The scope is declared after the source and is therefore gone before
    // the source is destroyed.
    std::stop_source source;
    source.request_stop();
    CancellationScope scope(source.get_token());
    EXPECT_THROW(makePageImageDocument(pagesOfSize(1, 612, 792)), CancellationError);
}

} // namespace
} // namespace sorvane::DOCXPackage
