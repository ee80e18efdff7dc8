/*
 * Converts small PDFs, most of them built in memory, and compares the resulting archive, its XML,
 * its pictures or the refusal message with exact expectations. convertPdf opens the same bytes
 * once for objects and once for text, runs the converter and turns a ConversionError into a
 * string, so a test can check either the package or the message. Where expected positions and
 * sizes depend on font metrics, they are computed from the lines that linesOf extracts from the
 * same PDF. The later tests skip the PDF: handLine and font make lines with known numbers, which
 * go straight to the functions that write runs and boxes and compute rectangles.
 */
#include "pdflayout/PDFLayoutConverter.h"

#include "PdfBuilder.h"
#include "PdfTools.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/NumberFormat.h"
#include "platform/pdf/PdfObjectDocument.h"
#include "platform/pdf/PdfPageText.h"
#include "platform/xml/XmlDocument.h"
#include "TextPdfBuilder.h"
#include "wordpackage/DOCXPackage.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace sorvane {
namespace {

// These messages are compared as whole strings, so a change of wording in the converter has to be
// made here as well.
const QString noPages = QStringLiteral("Select at least one PDF page.");
const QString unreadable = QStringLiteral("A selected PDF page is unreadable.");
const QString rotated =
    QStringLiteral("Editable layout does not yet support rotated PDF pages. Use appearance-only mode.");
const QString annotated =
    QStringLiteral("Editable layout does not yet preserve PDF annotations. Use a flattened PDF copy.");
const QString pageSize =
    QStringLiteral("The PDF page is outside Word's supported page-size range for editable layout.");
const QString resolution = QStringLiteral("Choose a PDF resolution from 36 to 600 DPI.");
const QString tooLarge = QStringLiteral("The PDF graphics layer is too large at this resolution.");
const QString unprepared = QStringLiteral("The PDF graphics layer could not be prepared.");
const QString type3 = QStringLiteral("Editable layout does not yet support Type 3 PDF fonts. Use appearance-only mode.");

// The number counts from one, as a reader counts pages, while convertPdf takes indices from zero:
// index 8 is refused with noText(9).
QString noText(int number)
{
    return QStringLiteral("PDF page ") + QString::number(number)
           + QStringLiteral(" has no editable text. Choose appearance-only mode or use scanned text recognition with "
                            "editable text extraction.");
}

// Has to equal the xmlns:w of the generated document. The prefix in a test's XPath is bound to
// this URI, and the attributes of w:pgSz are looked up by it.
const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// The outcome of one conversion: a refusal leaves docx empty and fills error, a success leaves
// error empty.
struct Converted {
    QByteArray docx;
    QString error;
};

// Only ConversionError is caught, whether it comes from opening the PDF or from converting it;
// another exception reaches the test and fails it. The default of 72 DPI makes one pixel per
// point, so pixel positions in a picture can be read as page coordinates.
Converted convertPdf(const QByteArray& pdf, const std::vector<std::int64_t>& indices, double dpi = 72)
{
    // Declared outside the try block so that it outlives a throw. When convert throws, the
    // assignment to docx never happens and the array stays empty.
    Converted converted;
    try {
        const PdfObjectDocument document = PdfObjectDocument::fromData(pdf);
        const PdfPageTextReader text = PdfPageTextReader::fromData(pdf);
        converted.docx = PDFLayoutConverter::convert(document, text, indices, dpi);
    } catch (const ConversionError& error) {
        converted.error = error.message();
    }
    return converted;
}

// A one-page PDF holding one line of text (or none) on a page of the given media box.
QByteArray textPage(const QByteArray& text = "Hello world", const QByteArray& mediaBox = "[0 0 612 792]",
                    const QByteArray& pageEntries = {})
{
    // The line starts at x 72 with its baseline 100 pt above the lower edge of the page. An empty
    // text adds no line at all, which gives the page without text that several refusals need.
    TextPdfBuilder builder;
    builder.mediaBox = mediaBox;
    builder.extraPageEntries = pageEntries;
    QList<TextPdfBuilder::Line> lines;
    if (!text.isEmpty())
        lines.append({.x = 72, .y = 100, .size = 12, .text = text});
    return builder.build(lines);
}

// A one-page PDF of one line in a Type 3 font whose glyph "a" is a filled square, mapped to text by a
// /ToUnicode map; the font's dictionary gets the given entries besides its own.
QByteArray type3Page(const QByteArray& fontEntries)
{
    // The objects refer to each other by number, so the four additions below must keep their
    // order: page content 4, font 5, glyph 6, text map 7. Another object put between them would
    // shift the references.
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /T1 5 0 R >> >> "
                                             "/Contents 4 0 R");
    builder.addStream({}, "BT /T1 12 Tf 72 700 Td (aaa) Tj ET");
    builder.add("<< /Type /Font /Subtype /Type3 " + fontEntries + " /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0 "
                "0.001 0 0] /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                "/FirstChar 97 /LastChar 97 /Widths [500] /ToUnicode 7 0 R >>");
    // The font matrix scales by 0.001, so at 12 pt the 500-unit square is 500 x 0.001 x 12 = 6 pt
    // wide and high. The advance in /Widths is 500 too, so the three squares of the page touch.
    builder.addStream({}, "500 0 0 0 500 500 d1 0 0 500 500 re f");
    // The map gives code 61 (hexadecimal) the letter "a", so the page does have text, and a
    // refusal for its font can be told from the refusal of a page without text.
    builder.addStream({}, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T3 def 1 "
                          "begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <61> <0061> endbfchar "
                          "endcmap CMapName currentdict /CMap defineresource pop end end");
    return builder.build(1);
}

// The pages joined in order into one PDF by qpdf.
QByteArray joined(PdfTools& tools, const QList<QByteArray>& pages)
{
    // With --empty qpdf starts from a document without pages instead of an input file, so the
    // result holds just the pages listed after --pages.
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (qsizetype i = 0; i < pages.size(); ++i)
        arguments << tools.write(QStringLiteral("page-") + QString::number(i) + QStringLiteral(".pdf"), pages[i]);
    // The lone "--" ends the list of page files; without it qpdf would take the output path for
    // one more input.
    arguments << QStringLiteral("--") << tools.path(QStringLiteral("joined.pdf"));
    const test::ProgramRun result = PdfTools::run(QStringLiteral("/usr/bin/qpdf"), arguments);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    // After a failed run the code goes on to the read, and the message from qpdf is in the test's
    // output.
    EXPECT_TRUE(result.outcome.isSuccess()) << result.standardError.toStdString();
    return tools.read(QStringLiteral("joined.pdf"));
}

// Gives the lines the converter's own extraction finds on a page, counted from zero. A page that
// gives no text object is recorded as a failure and yields an empty list. A ConversionError from
// the extraction is passed on, and the test of passed-through errors depends on that.
std::vector<PDFLayoutConverter::TextLine> linesOf(const QByteArray& pdf, int page = 0)
{
    const std::optional<PdfPageText> text = PdfPageTextReader::fromData(pdf).pageText(page);
    EXPECT_TRUE(text);
    return text ? PDFLayoutConverter::extractTextLines(*text) : std::vector<PDFLayoutConverter::TextLine>{};
}

// The PNG's width and height from its header.
std::pair<int, int> pngSize(const QByteArray& png)
{
    // A wrong signature is recorded but does not end the function, so the length check below is
    // still needed before bytes are read.
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // The signature takes 8 bytes, the length and type of the first chunk 4 each; the width then
    // stands at 16 to 19 and the height at 20 to 23. Fewer than 24 bytes cannot hold both.
    if (png.size() < 24)
        return {0, 0};
    // Each byte goes through uchar because a plain char may be signed, and a byte from 0x80 up
    // would then set all the higher bits. A width of 612 is stored as 00 00 02 64: 2 x 256 + 100.
    const auto bigEndian = [&](int offset) {
        return (static_cast<uchar>(png[offset]) << 24) | (static_cast<uchar>(png[offset + 1]) << 16)
               | (static_cast<uchar>(png[offset + 2]) << 8) | static_cast<uchar>(png[offset + 3]);
    };
    return {bigEndian(16), bigEndian(20)};
}


// The entry names of a stored archive in the order of their local headers.
QStringList localHeaderNames(const QByteArray& zip)
{
    // ZIP numbers are stored with the low byte first, the opposite of PNG.
    const auto little16 = [&](qsizetype offset) {
        return static_cast<qsizetype>(static_cast<uchar>(zip[offset]) | (static_cast<uchar>(zip[offset + 1]) << 8));
    };
    QStringList names;
    // Ends at the first position without a local header signature, which in a complete archive is
    // the start of the central directory. The length test keeps the fixed 30 bytes of the header
    // inside the data.
    for (qsizetype position = 0; position + 30 <= zip.size() && zip.mid(position, 4) == "PK\x03\x04";) {
        const qsizetype nameLength = little16(position + 26);
        const qsizetype extraLength = little16(position + 28);
        names.append(QString::fromUtf8(zip.mid(position + 30, nameLength)));
        // The next header follows the fixed 30 bytes, the name, the extra field and the data,
        // whose stored size stands at offset 18. This works only while the writer puts the size
        // into the local header; with a size of 0 there and a descriptor after the data, the walk
        // would stop too early.
        position += 30 + nameLength + extraLength + DOCXPackage::readUInt32LE(zip, position + 18);
    }
    return names;
}

// A refused conversion is recorded as a failure here and gives an empty map. A later parts.at()
// then throws std::out_of_range, which also ends that test as failed, so callers need no check of
// their own.
std::map<QString, QByteArray> partsOf(const Converted& converted)
{
    EXPECT_EQ(converted.error, QString());
    return converted.docx.isEmpty() ? std::map<QString, QByteArray>{} : DOCXPackage::extractParts(converted.docx);
}

// The concatenated text of every w:t of a node.
QString textOf(XmlDocument& document, const XmlNode& node)
{
    // The path starts at the given node, so the text of other boxes stays out. It uses the prefix
    // w, which the caller must have declared on the document first.
    QString text;
    for (const XmlNode& run : document.select(QStringLiteral(".//w:t"), node))
        text += run.text();
    return text;
}

// Three decimals, always written out, as in the lengths of a box's style: 90 becomes 90.000. The
// expected strings match only with this same format.
QString points(double value)
{
    return formatFixedText(value, 3);
}

// Compares the complete document XML, so a changed attribute, element or order of elements fails
// here even if Word would show the page the same way.
TEST(PDFLayoutConverterConvertTest, OneLinePageIsTheTemplateExactly)
{
    const QByteArray pdf = textPage("Hello world");
    const std::vector<PDFLayoutConverter::TextLine> lines = linesOf(pdf);
    // ASSERT stops the test at a wrong count; with EXPECT the access to lines[0] below would read
    // past the end of an empty list.
    ASSERT_EQ(lines.size(), 1U);
    const PDFLayoutConverter::TextLine& line = lines[0];
    const Converted converted = convertPdf(pdf, {0});
    const std::map<QString, QByteArray> parts = partsOf(converted);

    // The order of the parts in the archive, pictures first.
    const std::optional<std::set<QString>> names = DOCXPackage::validateArchive(converted.docx);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::set<QString>{QStringLiteral("word/media/background-1.png"),
                                         QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                                         QStringLiteral("word/_rels/document.xml.rels"),
                                         QStringLiteral("word/document.xml")}));
    EXPECT_EQ(localHeaderNames(converted.docx),
              (QStringList{QStringLiteral("word/media/background-1.png"), QStringLiteral("[Content_Types].xml"),
                           QStringLiteral("_rels/.rels"), QStringLiteral("word/_rels/document.xml.rels"),
                           QStringLiteral("word/document.xml")}));

    // The descender is negative, so subtracting it adds its depth. The point size is the lower
    // limit: metrics of 9, -3 and 2 at 10 pt give 14, while metrics that add up to 8 would give
    // 10.
    const double height = std::max(line.font.ascender - line.font.descender + line.font.leading, line.font.pointSize);
    const QString family = PDFLayoutConverter::fontFamilyName(line.font);
    // The same lengths appear in several units. Drawings use 12700 units per point: 612 x 12700 =
    // 7772400. Page size and line spacing use twentieths of a point: 612 x 20 = 12240. Font sizes
    // use half-points: 12 pt is 24. The box's top is measured downwards from the upper edge, hence
    // 792 minus baseline and ascender, while the PDF counts upwards. The box is 8 pt wider than
    // the line and one and a half line heights tall.
    const QString expected =
        QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                       R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                       R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                       R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                       R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
                       R"( xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
                       R"( xmlns:w10="urn:schemas-microsoft-com:office:word"><w:body>)"
                       R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="1" w:lineRule="exact"/></w:pPr>)"
                       R"(<w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0")"
                       R"( relativeHeight="0" behindDoc="1" locked="1" layoutInCell="1" allowOverlap="1">)"
                       R"(<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset>)"
                       R"(</wp:positionH><wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV>)"
                       R"(<wp:extent cx="7772400" cy="10058400"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/>)"
                       R"(<wp:docPr id="1" name="PDF page graphics 1" descr="Original page graphics with text painting)"
                       R"( removed; editable text is in separate text boxes."/><a:graphic>)"
                       R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
                       R"(<pic:nvPicPr><pic:cNvPr id="1" name="background-1.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
                       R"(<pic:blipFill><a:blip r:embed="bg1"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                       R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="7772400" cy="10058400"/></a:xfrm>)"
                       R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>)"
                       R"(</a:graphic></wp:anchor></w:drawing></w:r>)"
                       R"(<w:r><w:pict><v:rect id="_x0000_s2001" style="position:absolute;margin-left:)")
        + points(line.origin.x) + QStringLiteral("pt;margin-top:") + points(792 - line.baseline - line.font.ascender)
        + QStringLiteral("pt;width:") + points(line.width + 8) + QStringLiteral("pt;height:") + points(height * 1.5)
        + QStringLiteral(R"(pt;z-index:2001;mso-position-horizontal-relative:page;mso-position-vertical-relative:page")"
                         R"( filled="f" stroked="f" o:allowincell="f"><v:textbox inset="0,0,0,0")"
                         R"( style="mso-fit-shape-to-text:f"><w:txbxContent><w:p><w:pPr><w:spacing w:before="0")"
                         R"( w:after="0" w:line=")")
        + QString::number(std::llround(height * 20))
        + QStringLiteral(R"(" w:lineRule="exact"/><w:contextualSpacing/><w:widowControl w:val="0"/></w:pPr>)"
                         R"(<w:r><w:rPr><w:rFonts w:ascii=")")
        + family + QStringLiteral(R"(" w:hAnsi=")") + family + QStringLiteral(R"(" w:eastAsia=")") + family
        + QStringLiteral(R"(" w:cs=")") + family
        + QStringLiteral(R"("/><w:sz w:val="24"/><w:szCs w:val="24"/><w:color w:val="000000"/><w:kern w:val="2"/>)"
                         R"(<w:noProof/></w:rPr><w:t xml:space="preserve">Hello world</w:t></w:r></w:p></w:txbxContent>)"
                         R"(</v:textbox><w10:wrap type="none" anchorx="page" anchory="page"/></v:rect></w:pict></w:r>)"
                         R"(</w:p><w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w="12240" w:h="15840"/>)"
                         R"(<w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0")"
                         R"( w:gutter="0"/></w:sectPr></w:body></w:document>)");
    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("word/document.xml"))), expected);
    // The expected text above takes its family from the converter's own function, so a wrong name
    // would appear on both sides and still match. This line fixes the name itself; it holds only
    // where that font can be found.
    EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));

    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels"))),
              QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                             R"(<Relationship Id="bg1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                             R"(relationships/image" Target="media/background-1.png"/></Relationships>)"));
    // These two parts come from functions without arguments, so they are the same for every
    // document whatever its number of pages.
    EXPECT_EQ(parts.at(QStringLiteral("[Content_Types].xml")), DOCXPackage::contentTypesXml().toUtf8());
    EXPECT_EQ(parts.at(QStringLiteral("_rels/.rels")), DOCXPackage::packageRelationshipsXml().toUtf8());
    // US Letter at 72 DPI is one pixel per point.
    EXPECT_EQ(pngSize(parts.at(QStringLiteral("word/media/background-1.png"))), std::make_pair(612, 792));
}

// Separates two ways of counting: pictures and relationships are numbered by a page's place in the
// selection, error messages by its place in the PDF.
TEST(PDFLayoutConverterConvertTest, SelectedPagesAreNumberedByTheirOrdinals)
{
    PdfTools tools;
    QList<QByteArray> pages;
    // Page 9 is the only one without text. The first conversion does not select it and must
    // succeed, which shows that pages outside the selection are not held against the document.
    for (int number = 1; number <= 10; ++number)
        pages.append(number == 9 ? textPage({}) : textPage("Page " + QByteArray::number(number)));
    const QByteArray pdf = joined(tools, pages);

    // Indices 4 and 6 are the pages with the texts "Page 5" and "Page 7"; their pictures are
    // nevertheless background-1 and background-2.
    const std::map<QString, QByteArray> parts = partsOf(convertPdf(pdf, {4, 6}));
    EXPECT_TRUE(parts.contains(QStringLiteral("word/media/background-1.png")));
    EXPECT_TRUE(parts.contains(QStringLiteral("word/media/background-2.png")));
    EXPECT_FALSE(parts.contains(QStringLiteral("word/media/background-3.png")));
    const QString relationships = QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    EXPECT_TRUE(relationships.contains(QStringLiteral(R"(Id="bg1")")));
    EXPECT_TRUE(relationships.contains(QStringLiteral(R"(Target="media/background-2.png")")));
    XmlDocument document = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    document.declareNamespace(QStringLiteral("w"), wordNamespace);
    const std::vector<XmlNode> boxes = document.select(QStringLiteral("//w:txbxContent"));
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(textOf(document, boxes[0]), QStringLiteral("Page 5"));
    EXPECT_EQ(textOf(document, boxes[1]), QStringLiteral("Page 7"));

    // A page without text is named by its number in the PDF, wherever it stands in the selection.
    EXPECT_EQ(convertPdf(pdf, {4, 8}).error, noText(9));
    // With the order reversed the page without text comes first in the selection; the message must
    // still say 9 and not 1.
    EXPECT_EQ(convertPdf(pdf, {8, 4}).error, noText(9));
}

// Joins three pages of different sizes, two of them with fractions of a point, to show that each
// keeps its own section, size, picture and text box.
TEST(PDFLayoutConverterConvertTest, EveryPageIsASectionOfItsOwnSize)
{
    PdfTools tools;
    const QByteArray pdf = joined(tools, {textPage("Page 1 of 3", "[0 0 612 792]"),
                                          textPage("Page 2 of 3", "[0 0 842 595.5]"),
                                          textPage("Page 3 of 3", "[0 0 300.25 400]")});
    const Converted converted = convertPdf(pdf, {0, 1, 2});
    const std::map<QString, QByteArray> parts = partsOf(converted);
    XmlDocument document = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    document.declareNamespace(QStringLiteral("w"), wordNamespace);

    // The first two end with a section-break paragraph; the last section closes the body.
    const std::vector<XmlNode> breaks = document.select(QStringLiteral("/w:document/w:body/w:p/w:pPr/w:sectPr"));
    // This path reaches only a w:sectPr directly under the body, so it leaves out the section
    // breaks held inside paragraphs.
    const std::vector<XmlNode> last = document.select(QStringLiteral("/w:document/w:body/w:sectPr"));
    ASSERT_EQ(breaks.size(), 2U);
    ASSERT_EQ(last.size(), 1U);
    const std::vector<XmlNode> sizes = document.select(QStringLiteral("//w:sectPr/w:pgSz"));
    ASSERT_EQ(sizes.size(), 3U);
    // Twentieths of a point: 842 x 20 = 16840, 595.5 x 20 = 11910 and 300.25 x 20 = 6005. Rounding
    // to whole points first would give 11900 or 11920 and 6000, so the fractions show that the
    // size is not rounded too early.
    const QStringList expected{QStringLiteral("12240x15840"), QStringLiteral("16840x11910"), QStringLiteral("6005x8000")};
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i].attribute(QStringLiteral("w"), wordNamespace).value_or(QString()) + u'x'
                      + sizes[i].attribute(QStringLiteral("h"), wordNamespace).value_or(QString()),
                  expected[static_cast<qsizetype>(i)]);
    // Selects by zero top and left margins, so a section with another value would be missing from
    // the count of three.
    const std::vector<XmlNode> margins = document.select(QStringLiteral("//w:sectPr/w:pgMar[@w:top='0' and @w:left='0']"));
    EXPECT_EQ(margins.size(), 3U);

    // Shape numbers run on across the pages; each box holds its page's line.
    const QString xml = QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(id="_x0000_s2001")")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(id="_x0000_s2003")")));
    EXPECT_TRUE(xml.contains(QStringLiteral("z-index:2003;")));
    // Numbers start at 2001 and there is one line on each of three pages, so 2003 is the last; a
    // 2004 would mean an extra box.
    EXPECT_FALSE(xml.contains(QStringLiteral("_x0000_s2004")));
    const std::vector<XmlNode> boxes = document.select(QStringLiteral("//w:txbxContent"));
    ASSERT_EQ(boxes.size(), 3U);
    EXPECT_EQ(textOf(document, boxes[0]), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(textOf(document, boxes[2]), QStringLiteral("Page 3 of 3"));
    // The second page's picture spans the whole page: 842 x 595.5 pt.
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<wp:extent cx="10693400" cy="7562850"/>)")));
    // At 72 DPI the width of 300.25 pt needs 300.25 pixels, which is rounded up to 301 so that the
    // last quarter of a point is not cut off.
    EXPECT_EQ(pngSize(parts.at(QStringLiteral("word/media/background-3.png"))), std::make_pair(301, 400));

    // The package passes the archive tool's own test.
    const QString path = tools.write(QStringLiteral("layout.docx"), converted.docx);
    // With -t unzip reads each entry and compares its checksum, a check that does not rest on the
    // reader in DOCXPackage, which the other assertions use.
    const test::ProgramRun unzip = PdfTools::run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-t"), path});
    EXPECT_TRUE(unzip.outcome.isSuccess()) << unzip.standardOutput.toStdString();
    EXPECT_TRUE(unzip.standardOutput.contains("No errors detected")) << unzip.standardOutput.toStdString();
}

TEST(PDFLayoutConverterConvertTest, PictureShowsTheGraphicsWithoutTheText)
{
    TextPdfBuilder builder;
    // Draws a blue square from (300, 300) to (400, 400) beside the text, so the test can tell a
    // picture without text from one that is simply blank.
    builder.extraContent = "0 0 1 rg 300 300 100 100 re f\n";
    const QByteArray pdf = builder.build({{.x = 72, .y = 100, .size = 40, .text = "Hello"}});
    const std::map<QString, QByteArray> parts = partsOf(convertPdf(pdf, {0}));
    const QImage picture = QImage::fromData(parts.at(QStringLiteral("word/media/background-1.png")), "PNG");
    // Data that cannot be decoded gives a null image of size 0 x 0; stopping here keeps the pixel
    // reads below inside the picture.
    ASSERT_EQ(picture.size(), QSize(612, 792));
    // Picture rows count from the top and PDF heights from the bottom, so the square's middle at
    // height 350 is row 792 - 350 = 442.
    EXPECT_EQ(picture.pixelColor(350, 792 - 350), QColor(0, 0, 255));
    // Where the 40 pt line stands the picture is white all over.
    bool white = true;
    // The baseline is at height 100, so rows 662 to 696 run from 30 pt above it to a little below.
    // The results are gathered in one flag, so a failure is reported once and not for thousands of
    // pixels.
    for (int y = 792 - 130; y < 792 - 95; ++y)
        for (int x = 70; x < 180; ++x)
            white = white && picture.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
    const QString xml = QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<w:t xml:space="preserve">Hello</w:t>)")));
    // The size is written in half-points: 40 pt gives 80.
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<w:sz w:val="80"/>)")));
}

// Each case gives the one message expected, or an empty string where the page must be accepted.
// Cases with several obstacles at once fix which check comes first.
TEST(PDFLayoutConverterConvertTest, PagesThatCannotBeReproducedAreRefusedInOrder)
{
    // Links are the only annotations that pass in these cases. One annotation of another kind
    // beside a link, or one without a /Subtype, is enough for a refusal.
    const QByteArray link = "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>]";
    // Indices count from zero, so {1} already lies beyond a document of one page. 1 << 40 cut down
    // to 32 bits would be 0, a valid page, so that case fails if an index is narrowed before its
    // range is checked. The size limit includes 1584 pt itself, and half a point more is refused.
    const struct {
        const char* name;
        QByteArray pdf;
        std::vector<std::int64_t> indices;
        QString error;
    } cases[] = {
        {"no page", textPage(), {}, noPages},
        {"beyond the last page", textPage(), {1}, unreadable},
        {"negative index", textPage(), {-1}, unreadable},
        {"index beyond int", textPage(), {std::int64_t{1} << 40}, unreadable},
        {"rotated 90", textPage("Hello world", "[0 0 612 792]", "/Rotate 90"), {0}, rotated},
        {"rotated -90", textPage("Hello world", "[0 0 612 792]", "/Rotate -90"), {0}, rotated},
        {"rotated 360", textPage("Hello world", "[0 0 612 792]", "/Rotate 360"), {0}, QString()},
        {"links only", textPage("Hello world", "[0 0 612 792]", link), {0}, QString()},
        {"a note", textPage("Hello world", "[0 0 612 792]", "/Annots [<< /Subtype /Text /Rect [0 0 9 9] >>]"), {0},
         annotated},
        {"a form field", textPage("Hello world", "[0 0 612 792]",
                                  "/Annots [<< /Subtype /Link /Rect [0 0 9 9] >> << /Subtype /Widget /Rect [0 0 9 9] >>]"),
         {0}, annotated},
        {"no subtype", textPage("Hello world", "[0 0 612 792]", "/Annots [<< /Rect [0 0 9 9] >>]"), {0}, annotated},
        // Rotation is looked at before annotations, and both before the page's size and its text.
        {"rotated and annotated", textPage({}, "[0 0 2000 792]", "/Rotate 90 /Annots [<< /Subtype /Text >>]"), {0},
         rotated},
        {"annotated and too wide", textPage({}, "[0 0 2000 792]", "/Annots [<< /Subtype /Text >>]"), {0}, annotated},
        {"largest page", textPage("Hello world", "[0 0 1584 1584]"), {0}, QString()},
        {"too wide", textPage("Hello world", "[0 0 1584.5 792]"), {0}, pageSize},
        {"too tall", textPage("Hello world", "[0 0 612 1584.5]"), {0}, pageSize},
        {"too wide without text", textPage({}, "[0 0 1584.5 792]"), {0}, pageSize},
        {"empty", textPage("Hello world", "[0 0 0 792]"), {0}, pageSize},
        {"no text", textPage({}), {0}, noText(1)},
        // Whether or not it has a name, a Type 3 font is refused as one.
        {"unnamed Type 3 font", type3Page({}), {0}, type3},
        {"named Type 3 font", type3Page("/Name /Boxes"), {0}, type3},
    };
    // 36 DPI is the lowest resolution accepted, so even the page 1584 pt square needs a picture of
    // only 792 x 792 pixels, and neither the resolution nor the pixel limit can give the message
    // instead.
    for (const auto& entry : cases)
        EXPECT_EQ(convertPdf(entry.pdf, entry.indices, 36).error, entry.error) << entry.name;
}

// An ordinary page of the word processor: subset fonts without an ascent or descent, the page's own clip at
// its start, lines set plain. The document it gives holds every line, and its last line without kerning.
TEST(PDFLayoutConverterConvertTest, OfficeSuitePageIsAccepted)
{
    QFile file(PdfTools::fixture(QStringLiteral("pdf/workflows.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    const std::vector<PDFLayoutConverter::TextLine> lines = linesOf(pdf);
    // Must stop the test on a wrong count, since the checks below read the third line by its
    // index.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, QStringLiteral("AVATAR, WAVE and Toyota set without kerning."));
    EXPECT_EQ(lines[2].setting, GlyphSetting::plain);
    const std::map<QString, QByteArray> parts = partsOf(convertPdf(pdf, {0}));
    ASSERT_TRUE(parts.contains(QStringLiteral("word/document.xml")));
    const QString xml = QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral("The team writes short reports. Efficient workflows keep them short.")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:noProof/></w:rPr><w:t xml:space=\"preserve\">AVATAR, WAVE")));
}

// Whether the pages can be converted depends on the fonts of the machine, so no fixed result is
// expected. The lines are first extracted directly, and the conversion must then end the same way:
// with a package, or with the very same message.
TEST(PDFLayoutConverterConvertTest, ErrorsOfTheTextLinesPassThroughUnchanged)
{
    // The real document's fonts are not all installed, or its lines are not set where the typesetter puts them.
    QFile file(PdfTools::fixture(QStringLiteral("pdf/report.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    for (const std::int64_t page : {0, 1}) {
        QString linesError;
        try {
            // A page without lines does not throw during extraction; the converter refuses it
            // afterwards. Its message is filled in here with the page number counted from one.
            if (linesOf(pdf, static_cast<int>(page)).empty())
                linesError = noText(static_cast<int>(page) + 1);
        } catch (const ConversionError& error) {
            linesError = error.message();
        }
        const Converted converted = convertPdf(pdf, {page});
        if (linesError.isEmpty()) {
            EXPECT_FALSE(partsOf(converted).empty());
        } else {
            EXPECT_EQ(converted.error, linesError);
            // A refusal must leave no partial package behind.
            EXPECT_TRUE(converted.docx.isEmpty());
        }
    }
}

TEST(PDFLayoutConverterConvertTest, ResolutionAndPixelLimits)
{
    PdfTools tools;
    const QByteArray small = textPage("Hello world", "[0 0 200 150]");
    // The first two values lie just outside the range of 36 to 600. Every comparison with NaN is
    // false, so a check that only asks whether the value is below 36 or above 600 would let NaN
    // through.
    for (const double dpi : {35.9, 600.5, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(convertPdf(small, {0}, dpi).error, resolution) << dpi;
    // Pixel sizes are rounded up: 200 x 150 pt at 37 DPI are 102.8 x 77.1 pixels, at 600 DPI 1666.7 x 1250.
    EXPECT_EQ(pngSize(partsOf(convertPdf(small, {0}, 37)).at(QStringLiteral("word/media/background-1.png"))),
              std::make_pair(103, 78));
    // The two ends of the range are accepted themselves. At 36 DPI the sizes are whole, 200 x 36 /
    // 72 = 100 and 150 x 36 / 72 = 75, and rounding up must not add a pixel to them.
    EXPECT_EQ(pngSize(partsOf(convertPdf(small, {0}, 36)).at(QStringLiteral("word/media/background-1.png"))),
              std::make_pair(100, 75));
    EXPECT_EQ(pngSize(partsOf(convertPdf(small, {0}, 600)).at(QStringLiteral("word/media/background-1.png"))),
              std::make_pair(1667, 1250));

    // US Letter at 600 DPI is 5100 x 6600 pixels.
    const QByteArray letter = textPage({});
    // Calls the rendering step directly, so the page needs no text; convert would refuse it for
    // having none.
    const QByteArray letterPicture = PDFLayoutConverter::renderGraphicsLayerData(letter, 600);
    EXPECT_EQ(pngSize(letterPicture), std::make_pair(5100, 6600));
    // Every page's picture is kept until the document is written, so none keeps the room its encoder set
    // aside (half the raw pixels, 50 MB here) beyond its own bytes.
    EXPECT_EQ(letterPicture.capacity(), letterPicture.size());
    // 1584 pt square: 13200 x 13200 pixels at 600 DPI are too many; at 216 DPI 4752 x 4752 are not.
    const QByteArray largest = textPage({}, "[0 0 1584 1584]");
    QString error;
    try {
        PDFLayoutConverter::renderGraphicsLayerData(largest, 600);
    } catch (const ConversionError& refusal) {
        error = refusal.message();
    }
    EXPECT_EQ(error, tooLarge);
    // 216 DPI is three pixels per point: 1584 x 3 = 4752. The same page passes here, so the
    // refusal above comes from the number of pixels and not from the page's size in points.
    EXPECT_EQ(pngSize(PDFLayoutConverter::renderGraphicsLayerData(largest, 216)), std::make_pair(4752, 4752));

    // Bytes that cannot be opened, and no bytes at all, must both end in the general message for
    // the graphics layer.
    for (const QByteArray& bytes : {QByteArray("not a PDF"), QByteArray()}) {
        // Without this, a second call that failed to throw would be judged by the message left
        // over from the first and would pass.
        error.clear();
        try {
            PDFLayoutConverter::renderGraphicsLayerData(bytes, 72);
        } catch (const ConversionError& refusal) {
            error = refusal.message();
        }
        EXPECT_EQ(error, unprepared);
    }
}

// A hand-made line: one font and colour per UTF-16 unit of the text.
PDFLayoutConverter::TextLine handLine(const QString& text, std::vector<PdfTextFont> fonts,
                                      const std::vector<std::pair<int, PdfTextColor>>& characters)
{
    // Each pair holds an index into the fonts and a colour; an index of -1 stands for a character
    // without a font. The list of fonts must not be empty, because the first one becomes the
    // line's own.
    PDFLayoutConverter::TextLine line;
    line.text = text;
    for (const auto& [font, color] : characters)
        line.characters.push_back({.font = font, .color = color, .box = std::nullopt});
    // Has to come before the next statement, which moves the fonts away; front() on the emptied
    // list would be undefined.
    line.font = fonts.front();
    line.fonts = std::make_shared<const std::vector<PdfTextFont>>(std::move(fonts));
    // The box and rectangle tests calculate with these values: x 100, baseline 203 and width 40.
    // Changing one of them changes their expected numbers.
    line.origin = {100, 200};
    line.baseline = 203;
    line.width = 40;
    return line;
}

// The ascender of three quarters and the descender of one quarter add up to the size, so the line
// height equals the size: 8 pt gives 6 + 2 = 8. The PostScript name is made up, and the tests
// expect the family name in the output as it is given here.
PdfTextFont font(const QString& family, double size, bool bold = false, bool italic = false)
{
    PdfTextFont font;
    font.postScriptName = QStringLiteral("NoSuchFace-") + family;
    font.familyName = family;
    font.pointSize = size;
    font.ascender = size * 0.75;
    font.descender = -size * 0.25;
    font.leading = 0;
    font.bold = bold;
    font.italic = italic;
    return font;
}

TEST(PDFLayoutConverterConvertTest, RunsCarryFontSizeColourAndTraits)
{
    const PdfTextColor black, grey{0.5, 0.5, 0.5}, red{1, 0, 0};
    // Neighbours with equal font and colour share a run. The seven characters therefore make four:
    // "a<b" in grey, then the double quote and "c" after a change of colour alone, the apostrophe
    // after a change of font alone, and "d" with no font and in black.
    const PDFLayoutConverter::TextLine line =
        handLine(QStringLiteral("a<b\"c'd"), {font(QStringLiteral("Fam & <Co> \"x\" 'y'"), 11.25), font(QStringLiteral("Bold"), 9, true, true)},
                 {{0, grey}, {0, grey}, {0, grey}, {0, red}, {0, red}, {1, red}, {-1, black}});
    const QString runs = PDFLayoutConverter::runXML(line);
    // The name stands in attributes enclosed in double quotes, so ampersand, angle brackets and
    // double quotes are escaped; the apostrophe needs no escape there and stays as it is.
    const QString family = QStringLiteral("Fam &amp; &lt;Co&gt; &quot;x&quot; 'y'");
    // Builds the complete expected run. The family appears four times, the size twice, and bold
    // and italic come between colour and kerning; the comparison is of whole strings, so this
    // order counts.
    const auto run = [&](const QString& fontFamily, const QString& size, const QString& colour, const QString& traits,
                         const QString& text) {
        return QStringLiteral(R"(<w:r><w:rPr><w:rFonts w:ascii=")") + fontFamily + QStringLiteral(R"(" w:hAnsi=")")
               + fontFamily + QStringLiteral(R"(" w:eastAsia=")") + fontFamily + QStringLiteral(R"(" w:cs=")") + fontFamily
               + QStringLiteral(R"("/><w:sz w:val=")") + size + QStringLiteral(R"("/><w:szCs w:val=")") + size
               + QStringLiteral(R"("/><w:color w:val=")") + colour + QStringLiteral(R"("/>)") + traits
               + QStringLiteral(R"(<w:kern w:val="2"/><w:noProof/></w:rPr><w:t xml:space="preserve">)") + text
               + QStringLiteral("</w:t></w:r>");
    };
    // 11.25 pt is 22.5 half-points, rounded away from zero; grey 0.5 is 127.5, rounded up. A character without
    // a font takes the line's.
    EXPECT_EQ(runs, run(family, QStringLiteral("23"), QStringLiteral("808080"), {}, QStringLiteral("a&lt;b"))
                        + run(family, QStringLiteral("23"), QStringLiteral("FF0000"), {}, QStringLiteral("&quot;c"))
                        + run(QStringLiteral("Bold"), QStringLiteral("18"), QStringLiteral("FF0000"),
                              QStringLiteral("<w:b/><w:i/>"), QStringLiteral("'"))
                        + run(family, QStringLiteral("23"), QStringLiteral("000000"), {}, QStringLiteral("d")));
}

TEST(PDFLayoutConverterConvertTest, SizesTooSmallToRoundAreClampedToOneUnit)
{
    // 0.24 pt would be 0.48 half-points and a 0.24 pt line 4.8 twips; at 0.02 pt even the line rounds to 0.
    for (const double size : {0.24, 0.02}) {
        PDFLayoutConverter::TextLine line = handLine(QStringLiteral("x"), {font(QStringLiteral("Tiny"), size)},
                                                     {{0, PdfTextColor{}}});
        const QString box = PDFLayoutConverter::textBoxXML(line, 2001, {0, 0, 612, 792});
        EXPECT_TRUE(box.contains(QStringLiteral(R"(<w:sz w:val="1"/><w:szCs w:val="1"/>)"))) << size;
        // With the metrics from font() the line is as high as the size. 0.24 x 20 = 4.8 rounds to
        // 5, and 0.02 x 20 = 0.4 rounds to 0 and is raised to 1.
        const QString twips = QString::number(std::max<long long>(1, std::llround(size * 20)));
        EXPECT_TRUE(box.contains(QStringLiteral(R"(w:line=")") + twips + QStringLiteral(R"(" w:lineRule="exact")")))
            << box.toStdString();
    }
    // At 0.25 pt half-points round to 1 by themselves; 0.75 pt to 2 (1.5 away from zero).
    const PDFLayoutConverter::TextLine quarter =
        handLine(QStringLiteral("x"), {font(QStringLiteral("Tiny"), 0.75)}, {{0, PdfTextColor{}}});
    EXPECT_TRUE(PDFLayoutConverter::runXML(quarter).contains(QStringLiteral(R"(<w:sz w:val="2"/>)")));
}

TEST(PDFLayoutConverterConvertTest, TextBoxIsPlacedFromThePageTopAndSizedFromTheFont)
{
    // Replaces the metrics from font(), which would add up to exactly 10 pt; only with a different
    // sum can the test tell a height taken from the metrics from one taken from the point size.
    PdfTextFont lineFont = font(QStringLiteral("Boxed"), 10);
    lineFont.ascender = 9;
    lineFont.descender = -3;
    lineFont.leading = 2;
    const PDFLayoutConverter::TextLine line = handLine(QStringLiteral("x"), {lineFont}, {{0, PdfTextColor{}}});
    // Crop box from (10, 20) to (600, 800): left 100 - 10, top 800 - 203 - 9; line height 9 + 3 + 2 = 14 pt.
    const QString box = PDFLayoutConverter::textBoxXML(line, 2042, {10, 20, 600, 800});
    // The width is the line's 40 pt plus 8, the height 14 x 1.5 = 21.
    EXPECT_TRUE(box.startsWith(QStringLiteral(R"(<w:r><w:pict><v:rect id="_x0000_s2042" style="position:absolute;)"
                                              R"(margin-left:90.000pt;margin-top:588.000pt;width:48.000pt;)"
                                              R"(height:21.000pt;z-index:2042;)")))
        << box.toStdString();
    // Line spacing is in twentieths of a point: 14 x 20 = 280.
    EXPECT_TRUE(box.contains(QStringLiteral(R"(w:line="280" w:lineRule="exact")")));
}

TEST(PDFLayoutConverterConvertTest, BoxIsWideEnoughForTheTypesetText)
{
    std::vector<PDFLayoutConverter::TextLine> lines = linesOf(textPage("Hello world"));
    ASSERT_EQ(lines.size(), 1U);
    PDFLayoutConverter::TextLine line = lines[0];
    const double typeset = line.width;
    // Makes the line claim 20 pt less than its text needs. A box sized from this value alone would
    // be about 20 pt too narrow, far outside the tolerance below.
    line.width -= 20;
    const QString box = PDFLayoutConverter::textBoxXML(line, 2001, {0, 0, 612, 792});
    // The 7 skips the characters of ";width:", so the number starts here and runs to the next
    // "pt;". Text that is not a number turns into 0 and fails the comparison.
    const qsizetype start = box.indexOf(QStringLiteral(";width:")) + 7;
    const double width = box.mid(start, box.indexOf(QStringLiteral("pt;"), start) - start).toDouble();
    // The line was accepted because the typesetter sets it within 0.8 pt of the PDF's width.
    EXPECT_NEAR(width, typeset + 8, 0.8);
}

TEST(PDFLayoutConverterConvertTest, ProtectedRectangleCoversEveryFontsGlyphBox)
{
    // The two boxes share out the extremes: the first reaches furthest right and down, the second
    // furthest left and up. A rectangle made from one font alone would therefore be wrong on two
    // sides.
    PdfTextFont first = font(QStringLiteral("One"), 10);
    first.boundingBox = {-1, -4, 12, 8};
    PdfTextFont second = font(QStringLiteral("Two"), 10);
    second.boundingBox = {-3, -2, 9, 11};
    const PDFLayoutConverter::TextLine line =
        handLine(QStringLiteral("ab"), {first, second}, {{0, PdfTextColor{}}, {1, PdfTextColor{}}});
    // left 3, right 12, descent -4, ascent 11 around origin x 100, baseline 203 and width 40.
    EXPECT_EQ(PDFLayoutConverter::protectedRectangle(line), (PageRect{97, 199, 152, 214}));

    // A font whose glyphs stay inside its ascender, descender and origin adds nothing.
    const PDFLayoutConverter::TextLine plain = handLine(QStringLiteral("a"), {font(QStringLiteral("Plain"), 8)},
                                                        {{0, PdfTextColor{}}});
    // At 8 pt the ascender is 6 and the descender -2, so the rectangle runs from 203 - 2 = 201 to
    // 203 + 6 = 209, and from x 100 across the width of 40.
    EXPECT_EQ(PDFLayoutConverter::protectedRectangle(plain), (PageRect{100, 201, 140, 209}));
}

// Opens the PDF before the stop takes effect and calls convert directly, so the exception expected
// can only come from the conversion.
TEST(PDFLayoutConverterConvertTest, CancellationStopsBeforeTheFirstPage)
{
    const QByteArray pdf = textPage();
    const PdfObjectDocument document = PdfObjectDocument::fromData(pdf);
    const PdfPageTextReader text = PdfPageTextReader::fromData(pdf);
    std::stop_source source;
    source.request_stop();
    // convert has no parameter for a stop token; it learns of the request through this scope,
    // which must therefore be a named object that lasts until the call below.
    const CancellationScope scope(source.get_token());
    EXPECT_THROW(PDFLayoutConverter::convert(document, text, {0}, 72), CancellationError);
}

} // namespace
} // namespace sorvane
