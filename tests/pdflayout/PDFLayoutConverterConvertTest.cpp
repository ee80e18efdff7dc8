#include "PDFLayoutConverter.h"

#include "Cancellation.h"
#include "ConversionError.h"
#include "DOCXPackage.h"
#include "NumberFormat.h"
#include "PdfTools.h"
#include "TextPdfBuilder.h"
#include "pdf/PdfObjectDocument.h"
#include "pdf/PdfPageText.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace sorvane {
namespace {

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

QString noText(int number)
{
    return QStringLiteral("PDF page ") + QString::number(number)
           + QStringLiteral(" has no editable text. Choose appearance-only mode or use scanned text recognition with "
                            "editable text extraction.");
}

const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

struct Converted {
    QByteArray docx;
    QString error;
};

Converted convertPdf(const QByteArray& pdf, const std::vector<std::int64_t>& indices, double dpi = 72)
{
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
    TextPdfBuilder builder;
    builder.mediaBox = mediaBox;
    builder.extraPageEntries = pageEntries;
    QList<TextPdfBuilder::Line> lines;
    if (!text.isEmpty())
        lines.append({.x = 72, .y = 100, .size = 12, .text = text});
    return builder.build(lines);
}

// The pages joined in order into one PDF by qpdf.
QByteArray joined(PdfTools& tools, const QList<QByteArray>& pages)
{
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (qsizetype i = 0; i < pages.size(); ++i)
        arguments << tools.write(QStringLiteral("page-") + QString::number(i) + QStringLiteral(".pdf"), pages[i]);
    arguments << QStringLiteral("--") << tools.path(QStringLiteral("joined.pdf"));
    const test::ProgramRun result = PdfTools::run(QStringLiteral("/usr/bin/qpdf"), arguments);
    EXPECT_TRUE(result.outcome.isSuccess()) << result.standardError.toStdString();
    return tools.read(QStringLiteral("joined.pdf"));
}

std::vector<PDFLayoutConverter::TextLine> linesOf(const QByteArray& pdf, int page = 0)
{
    const std::optional<PdfPageText> text = PdfPageTextReader::fromData(pdf).pageText(page);
    EXPECT_TRUE(text);
    return text ? PDFLayoutConverter::extractTextLines(*text) : std::vector<PDFLayoutConverter::TextLine>{};
}

// The PNG's width and height from its header.
std::pair<int, int> pngSize(const QByteArray& png)
{
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    if (png.size() < 24)
        return {0, 0};
    const auto bigEndian = [&](int offset) {
        return (static_cast<uchar>(png[offset]) << 24) | (static_cast<uchar>(png[offset + 1]) << 16)
               | (static_cast<uchar>(png[offset + 2]) << 8) | static_cast<uchar>(png[offset + 3]);
    };
    return {bigEndian(16), bigEndian(20)};
}


// The entry names of a stored archive in the order of their local headers.
QStringList localHeaderNames(const QByteArray& zip)
{
    const auto little16 = [&](qsizetype offset) {
        return static_cast<qsizetype>(static_cast<uchar>(zip[offset]) | (static_cast<uchar>(zip[offset + 1]) << 8));
    };
    QStringList names;
    for (qsizetype position = 0; position + 30 <= zip.size() && zip.mid(position, 4) == "PK\x03\x04";) {
        const qsizetype nameLength = little16(position + 26);
        const qsizetype extraLength = little16(position + 28);
        names.append(QString::fromUtf8(zip.mid(position + 30, nameLength)));
        position += 30 + nameLength + extraLength + DOCXPackage::readUInt32LE(zip, position + 18);
    }
    return names;
}

std::map<QString, QByteArray> partsOf(const Converted& converted)
{
    EXPECT_EQ(converted.error, QString());
    return converted.docx.isEmpty() ? std::map<QString, QByteArray>{} : DOCXPackage::extractParts(converted.docx);
}

// The concatenated text of every w:t of a node.
QString textOf(XmlDocument& document, const XmlNode& node)
{
    QString text;
    for (const XmlNode& run : document.select(QStringLiteral(".//w:t"), node))
        text += run.text();
    return text;
}

QString points(double value)
{
    return formatFixedText(value, 3);
}

TEST(PDFLayoutConverterConvertTest, OneLinePageIsTheTemplateExactly)
{
    const QByteArray pdf = textPage("Hello world");
    const std::vector<PDFLayoutConverter::TextLine> lines = linesOf(pdf);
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

    const double height = std::max(line.font.ascender - line.font.descender + line.font.leading, line.font.pointSize);
    const QString family = PDFLayoutConverter::fontFamilyName(line.font);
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
    EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));

    EXPECT_EQ(QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels"))),
              QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                             R"(<Relationship Id="bg1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                             R"(relationships/image" Target="media/background-1.png"/></Relationships>)"));
    EXPECT_EQ(parts.at(QStringLiteral("[Content_Types].xml")), DOCXPackage::contentTypesXml().toUtf8());
    EXPECT_EQ(parts.at(QStringLiteral("_rels/.rels")), DOCXPackage::packageRelationshipsXml().toUtf8());
    // US Letter at 72 DPI is one pixel per point.
    EXPECT_EQ(pngSize(parts.at(QStringLiteral("word/media/background-1.png"))), std::make_pair(612, 792));
}

TEST(PDFLayoutConverterConvertTest, SelectedPagesAreNumberedByTheirOrdinals)
{
    PdfTools tools;
    QList<QByteArray> pages;
    for (int number = 1; number <= 10; ++number)
        pages.append(number == 9 ? textPage({}) : textPage("Page " + QByteArray::number(number)));
    const QByteArray pdf = joined(tools, pages);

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
    EXPECT_EQ(convertPdf(pdf, {8, 4}).error, noText(9));
}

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
    const std::vector<XmlNode> last = document.select(QStringLiteral("/w:document/w:body/w:sectPr"));
    ASSERT_EQ(breaks.size(), 2U);
    ASSERT_EQ(last.size(), 1U);
    const std::vector<XmlNode> sizes = document.select(QStringLiteral("//w:sectPr/w:pgSz"));
    ASSERT_EQ(sizes.size(), 3U);
    const QStringList expected{QStringLiteral("12240x15840"), QStringLiteral("16840x11910"), QStringLiteral("6005x8000")};
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i].attribute(QStringLiteral("w"), wordNamespace).value_or(QString()) + u'x'
                      + sizes[i].attribute(QStringLiteral("h"), wordNamespace).value_or(QString()),
                  expected[static_cast<qsizetype>(i)]);
    const std::vector<XmlNode> margins = document.select(QStringLiteral("//w:sectPr/w:pgMar[@w:top='0' and @w:left='0']"));
    EXPECT_EQ(margins.size(), 3U);

    // Shape numbers run on across the pages; each box holds its page's line.
    const QString xml = QString::fromUtf8(parts.at(QStringLiteral("word/document.xml")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(id="_x0000_s2001")")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(id="_x0000_s2003")")));
    EXPECT_TRUE(xml.contains(QStringLiteral("z-index:2003;")));
    EXPECT_FALSE(xml.contains(QStringLiteral("_x0000_s2004")));
    const std::vector<XmlNode> boxes = document.select(QStringLiteral("//w:txbxContent"));
    ASSERT_EQ(boxes.size(), 3U);
    EXPECT_EQ(textOf(document, boxes[0]), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(textOf(document, boxes[2]), QStringLiteral("Page 3 of 3"));
    // The second page's picture spans the whole page: 842 x 595.5 pt.
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<wp:extent cx="10693400" cy="7562850"/>)")));
    EXPECT_EQ(pngSize(parts.at(QStringLiteral("word/media/background-3.png"))), std::make_pair(301, 400));

    // The package passes the archive tool's own test.
    const QString path = tools.write(QStringLiteral("layout.docx"), converted.docx);
    const test::ProgramRun unzip = PdfTools::run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-t"), path});
    EXPECT_TRUE(unzip.outcome.isSuccess()) << unzip.standardOutput.toStdString();
    EXPECT_TRUE(unzip.standardOutput.contains("No errors detected")) << unzip.standardOutput.toStdString();
}

} // namespace
} // namespace sorvane
