/*
 * Feeds Word packages, mostly built in memory, to readDocument and checks the text, pictures and
 * paragraph formats that come back, or the message of a refusal. A w:drawing names a relationship
 * id, the relationship names a part, and the part's bytes must end up in a TextAttachment.
 * attachmentsOf and shownPicture look at two sides of a picture: its stored bytes with their
 * bounds, and the bitmap that layout draws. Some tests also write the document out and read it
 * again.
 */
#include "documents/DOCXPackageRichText.h"

#include "documents/DocxReader.h"
#include "documents/RtfReader.h"
#include "DocumentTestFiles.h"
#include "PictureBuilder.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/xml/XmlDocument.h"
#include "TextTableCells.h"
#include "wordpackage/DOCXPackage.h"

#include <QFile>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QTextTable>

#include <gtest/gtest.h>

#include <stop_token>

namespace sorvane {
namespace {

using DOCXPackage::readDocument;

const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// A drawing of the picture with relationship id rId, with the extent given as attributes ("" for none).
QString drawing(const QString& id, const QString& extent = QStringLiteral("cx=\"127000\" cy=\"254000\""))
{
    // Extents are in EMU, 12700 to a point, so the default 127000 by 254000 means 10 by 20 points.
    // An empty extent drops wp:extent altogether instead of writing it without attributes. The
    // prefixes are declared by package, so this markup is well-formed only inside its body.
    return QStringLiteral("<w:drawing><wp:inline>")
        + (extent.isEmpty() ? QString() : QStringLiteral("<wp:extent ") + extent + QStringLiteral("/>"))
        + QStringLiteral("<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"") + id
        + QStringLiteral("\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>");
}

QString relationship(const QString& id, const QString& target, const QString& extra = QString())
{
    // The three values go in through a single arg call, which doesn't scan inserted text again, so
    // the percent sign in a target such as media/my%20image.png stays as it is. Nothing is
    // escaped: callers must pass text that is already valid inside an XML attribute.
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"%2\" %3/>")
        .arg(id, target, extra);
}

// A Word package: the body, its relationships (none when empty) and extra parts.
QByteArray package(const QString& body, const QString& relationships, const DOCXPackage::PartsList& extra = {})
{
    DOCXPackage::PartsList parts;
    DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), DOCXPackage::contentTypesXml());
    // The body is joined on after arg has filled in the namespace, so a percent sign in the body
    // can't be taken for a place marker.
    DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><w:document xmlns:w=\"%1\" "
                       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                       "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
                       "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>")
                .arg(wordNamespace)
            + body + QStringLiteral("</w:body></w:document>"));
    // Without relationships the part is left out, not written empty. The refusal for missing
    // relationships and the text-only tests depend on that difference.
    if (!relationships.isEmpty())
        DOCXPackage::appendPart(parts, QStringLiteral("word/_rels/document.xml.rels"),
            QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">")
                + relationships + QStringLiteral("</Relationships>"));
    parts.insert(parts.end(), extra.begin(), extra.end());
    return DOCXPackage::makeArchive(parts);
}

// Everything goes into one run of one paragraph, so text and drawings passed together also stay
// together in the block that is read back.
QString paragraph(const QString& runContent)
{
    return QStringLiteral("<w:p><w:r>") + runContent + QStringLiteral("</w:r></w:p>");
}

// An attachment with the document position of its placeholder character, U+FFFC. A picture alone
// in a table cell has the cell's first position.
struct Placed {
    int position;
    TextAttachment attachment;
};

std::vector<Placed> attachmentsOf(const QTextDocument& text)
{
    std::vector<Placed> found;
    // The tests index the result in reading order, so they rely on the ranges being reported in
    // that order.
    for (const DOCXPackage::AttachmentRange& range : DOCXPackage::collectAttachments(text))
        found.push_back({range.position, range.attachment});
    return found;
}

// Turns a refusal into its message, so that a table can compare it as text. The fixed text at the
// end marks a package that was read without an error and equals none of the expected messages. An
// exception that is no ConversionError passes through and fails the test.
QString readError(const QByteArray& bytes)
{
    try {
        (void)readDocument(bytes);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QStringLiteral("(read)");
}

// The two pictures differ in pixel size as well as in bytes, so a bitmap shown for the wrong one
// is noticed by its size alone.
const QByteArray png = test::buildPicture(20, 10, "PNG");
const QByteArray jpeg = test::buildPicture(16, 16, "JPEG");

DOCXPackage::PartsList media(const QString& name, const QByteArray& bytes)
{
    return {DOCXPackage::PackagePart{name, bytes}};
}

TEST(DOCXPackageReadDocument, TextOnlyIsTheReadersOwnResult)
{
    // This package has no relationships part. Since it holds no drawing either, that must not
    // count as an error.
    const QByteArray bytes = package(paragraph(QStringLiteral("<w:t>just text</w:t>")), QString());
    const AttributedDocument read = readDocument(bytes);
    EXPECT_EQ(read.text->toPlainText(), DocxReader::read(bytes).text->toPlainText());
    EXPECT_EQ(read.text->toPlainText(), QStringLiteral("just text"));
}

TEST(DOCXPackageReadDocument, PutsPicturesBackAsAttachmentsWithTheirBytesAndExtents)
{
    DOCXPackage::PartsList extra = media(QStringLiteral("word/media/a.png"), png);
    extra.push_back({QStringLiteral("word/media/b.jpeg"), jpeg});
    // Three placements in one paragraph: rId1 with the default extent, rId1 again with another
    // extent, and rId2 with none. The first target is relative to the folder of the document part,
    // the second starts at the package root.
    const QByteArray bytes = package(paragraph(QStringLiteral("<w:t xml:space=\"preserve\">see </w:t>") + drawing(QStringLiteral("rId1"))
                                         + QStringLiteral("<w:t xml:space=\"preserve\"> and </w:t>")
                                         + drawing(QStringLiteral("rId1"), QStringLiteral("cx=\"381000\" cy=\"127000\""))
                                         + QStringLiteral("<w:t>then</w:t>") + drawing(QStringLiteral("rId2"), QString())),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png"))
            + relationship(QStringLiteral("rId2"), QStringLiteral("/word/media/b.jpeg")),
        extra);
    const AttributedDocument read = readDocument(bytes);
    const QString text = read.text->toPlainText();
    // A picture turns into one U+FFFC exactly where its drawing stood. The spaces beside it must
    // survive too, which is why those text elements ask for xml:space="preserve".
    EXPECT_EQ(text, QStringLiteral("see \uFFFC and \uFFFCthen\uFFFC"));
    EXPECT_FALSE(text.contains(QStringLiteral("SRNIMAGE")));
    const std::vector<Placed> found = attachmentsOf(*read.text);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].attachment.fileBytes, png);
    EXPECT_EQ(found[0].attachment.bounds, QSizeF(10, 20));
    EXPECT_EQ(found[1].attachment.fileBytes, png);
    // 381000 / 12700 = 30 and 127000 / 12700 = 10. The extent belongs to the drawing and not to
    // the part, so the same bytes appear here at a second size.
    EXPECT_EQ(found[1].attachment.bounds, QSizeF(30, 10));
    EXPECT_EQ(found[2].attachment.fileBytes, jpeg);
    const QImage own = QImage::fromData(jpeg);
    // Without an extent the picture's own resolution decides the size. Dots per metre times 0.0254
    // gives dots per inch, and 72 is assumed when the picture states none. Sixteen pixels are then
    // 16 points at 72 dpi, or 12 points at 96 dpi.
    const double dpi = own.dotsPerMeterX() > 0 ? own.dotsPerMeterX() * 0.0254 : 72.0;
    EXPECT_NEAR(found[2].attachment.bounds.width(), 16 * 72.0 / dpi, 1e-6);
}

// The bitmap layout shows for the attachment at the position.
QImage shownPicture(const QTextDocument& text, int position)
{
    // QTextCursor takes a non-const document. The cast serves reading alone: the cursor is moved
    // and asked for a format but inserts nothing.
    QTextCursor cursor(const_cast<QTextDocument*>(&text));
    // charFormat describes the character before the cursor, so the cursor has to stand just behind
    // the placeholder. At position itself it would report the format of whatever comes before the
    // picture.
    cursor.setPosition(position + 1);
    const QString name = cursor.charFormat().toImageFormat().name();
    // The image name in the format doubles as the URL under which the document keeps the bitmap.
    return text.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
}

TEST(DOCXPackageReadDocument, ShowsEveryPictureDecodedOnceAndSharedByItsReferences)
{
    DOCXPackage::PartsList extra = media(QStringLiteral("word/media/a.png"), png);
    extra.push_back({QStringLiteral("word/media/b.jpeg"), jpeg});
    // The same bytes once more, in a part of their own.
    extra.push_back({QStringLiteral("word/media/c.png"), png});
    // Four drawings use three ids, and the three parts hold just two different contents: the order
    // shown is PNG, JPEG, PNG, and the PNG again from its second part.
    const QByteArray bytes = package(paragraph(drawing(QStringLiteral("rId1")) + drawing(QStringLiteral("rId2"))
                                         + drawing(QStringLiteral("rId1")) + drawing(QStringLiteral("rId3"))),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png"))
            + relationship(QStringLiteral("rId2"), QStringLiteral("media/b.jpeg"))
            + relationship(QStringLiteral("rId3"), QStringLiteral("media/c.png")),
        extra);
    const AttributedDocument read = readDocument(bytes);
    const std::vector<Placed> found = attachmentsOf(*read.text);
    ASSERT_EQ(found.size(), 4u);
    std::vector<QImage> shown;
    for (const Placed& placed : found)
        shown.push_back(shownPicture(*read.text, placed.position));
    // These sizes are pixels of the decoded picture. They don't follow the extent, which affects
    // only the attachment's bounds.
    EXPECT_EQ(shown[0].size(), QSize(20, 10));
    EXPECT_EQ(shown[1].size(), QSize(16, 16));
    // QImage compares unequal when the pixel formats differ, so the freshly decoded picture is
    // first brought to the format of the one shown.
    EXPECT_EQ(shown[0], QImage::fromData(png).convertToFormat(shown[0].format()));
    // One bitmap for the bytes, however many drawings or parts show them; the attachments keep the bytes.
    EXPECT_EQ(shown[2].constBits(), shown[0].constBits());
    // Equal addresses prove shared pixels where equal content would not. constBits is needed for
    // this, since bits would detach a shared image and return the address of a copy. This picture
    // comes from c.png, so sharing has to go by the bytes and not by the part's name.
    EXPECT_EQ(shown[3].constBits(), shown[0].constBits());
    EXPECT_NE(shown[1].constBits(), shown[0].constBits());
    EXPECT_EQ(found[3].attachment.fileBytes, png);
    EXPECT_EQ(found[1].attachment.fileBytes, jpeg);

    // Attachments other readers insert share the bitmap in the same way, within one document only.
    auto other = AttributedDocument::newText();
    QTextCursor cursor(other.get());
    for (const QByteArray& file : {png, jpeg, png})
        TextAttachment{.fileBytes = file, .bounds = {}, .cellSize = {}}.insert(cursor);
    std::vector<QImage> inserted;
    for (const Placed& placed : attachmentsOf(*other))
        inserted.push_back(shownPicture(*other, placed.position));
    ASSERT_EQ(inserted.size(), 3u);
    EXPECT_EQ(inserted[0].size(), QSize(20, 10));
    EXPECT_EQ(inserted[2].constBits(), inserted[0].constBits());
    EXPECT_NE(inserted[1].constBits(), inserted[0].constBits());
    // The same PNG gets a bitmap of its own in another document. The vectors still hold both
    // images, so the comparison can't be misled by memory that was freed and used again.
    EXPECT_NE(inserted[0].constBits(), shown[0].constBits());
}

TEST(DOCXPackageReadDocument, ResolvesRelationshipTargetsToPartNames)
{
    struct Case {
        const char* target;
        const char* part;
    };
    // Targets resolve against word/, the folder of the document part, so ../media/a.png leads to
    // media/a.png, while a leading slash starts at the package root. Single dots drop out. Percent
    // escapes are decoded, so %20 becomes a space, but %FF alone is not valid UTF-8 and that name
    // is kept as written.
    for (const Case& c : {Case{"media/my%20image.png", "word/media/my image.png"}, Case{"../media/a.png", "media/a.png"},
             Case{"/word/media/b.jpeg", "word/media/b.jpeg"}, Case{"./media/./c.png", "word/media/c.png"},
             Case{"media/%FF.png", "word/media/%FF.png"}}) {
        SCOPED_TRACE(c.target);
        const QByteArray bytes = package(paragraph(drawing(QStringLiteral("rId1"))),
            relationship(QStringLiteral("rId1"), QString::fromUtf8(c.target)), media(QString::fromUtf8(c.part), png));
        // The document is gone at the end of this statement. The result stays usable because
        // Placed holds its attachment by value.
        const std::vector<Placed> found = attachmentsOf(*readDocument(bytes).text);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].attachment.fileBytes, png);
    }
}

TEST(DOCXPackageReadDocument, RefusesWhatItCannotCarryOver)
{
    // Expected for w:object, w:pict and w:altChunk, and for a drawing that holds a text box or a
    // shape, even when a usable picture sits beside it: keeping the picture alone would lose the
    // rest without notice.
    const QString legacy = QStringLiteral("This Word document contains a legacy drawing or embedded object that cannot be "
                                          "preserved. Export it from Word as PDF for exact appearance.");
    // Expected when a drawing doesn't lead to exactly one embedded picture: it has no blip or two,
    // links instead of embedding, or names a relationship that is unknown, external or without a
    // target.
    const QString refusal = QStringLiteral("This Word document contains a chart, linked image, or drawing that cannot be "
                                           "preserved. Export it from Word as PDF for exact appearance.");
    // Expected when the relationship is in order but its part yields no picture: the part is
    // absent, its bytes don't decode, or it claims 100000 by 100000 pixels, about 40 GB at four
    // bytes a pixel.
    const QString missing = QStringLiteral("An embedded Word image is missing or unsupported.");
    // Expected for an extent that is zero, negative or infinite. The text inf is read as a number
    // and refused here, whereas text that is no number falls back to the picture's own size.
    const QString dimensions = QStringLiteral("An embedded Word image has invalid dimensions.");
    const QString rels = relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png"));
    const DOCXPackage::PartsList picture = media(QStringLiteral("word/media/a.png"), png);
    // The sound drawing, used where the fault lies elsewhere in the package, and placed before
    // w:object to show that a good picture doesn't save the document.
    const QString good = paragraph(drawing(QStringLiteral("rId1")));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // A row is meant to fail for one reason, so the rest of its package is kept in order. The
    // chart, for example, has a positive extent, so its size can't be what is refused. altChunk
    // comes without relationships and must still get the legacy message, not the one about missing
    // relationships.
    const Case cases[]{
        {"object", package(good + paragraph(QStringLiteral("<w:object/>")), rels, picture), legacy},
        {"pict", package(paragraph(QStringLiteral("<w:pict><v:shape/></w:pict>")), rels, picture), legacy},
        {"altChunk", package(QStringLiteral("<w:altChunk r:id=\"rId9\"/>"), QString()), legacy},
        {"no relationships", package(good, QString(), picture),
            QStringLiteral("The Word document's image relationships are missing.")},
        {"chart", package(paragraph(QStringLiteral("<w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/></wp:inline></w:drawing>")), rels, picture), refusal},
        {"two blips", package(paragraph(QStringLiteral("<w:drawing><a:blip r:embed=\"rId1\"/><a:blip r:embed=\"rId1\"/></w:drawing>")), rels, picture), refusal},
        {"linked", package(paragraph(QStringLiteral("<w:drawing><a:blip r:link=\"rId1\"/></w:drawing>")), rels, picture), refusal},
        {"unknown id", package(paragraph(drawing(QStringLiteral("rId7"))), rels, picture), refusal},
        {"external", package(good, relationship(QStringLiteral("rId1"), QStringLiteral("http://example.invalid/a.png"),
                                      QStringLiteral("TargetMode=\"External\"")), picture), refusal},
        {"no target", package(good, QStringLiteral("<Relationship Id=\"rId1\"/>"), picture), refusal},
        {"absent part", package(good, rels), missing},
        {"not a picture", package(good, rels, media(QStringLiteral("word/media/a.png"), "not a picture")), missing},
        {"zero width", package(paragraph(drawing(QStringLiteral("rId1"), QStringLiteral("cx=\"0\" cy=\"5\""))), rels, picture), dimensions},
        {"negative height", package(paragraph(drawing(QStringLiteral("rId1"), QStringLiteral("cx=\"5\" cy=\"-1\""))), rels, picture), dimensions},
        {"infinite", package(paragraph(drawing(QStringLiteral("rId1"), QStringLiteral("cx=\"inf\" cy=\"5\""))), rels, picture), dimensions},
        {"no document", DOCXPackage::makeArchive(picture), QStringLiteral("The Word document is incomplete.")},
        // Drawings whose text or shapes the picture would not carry.
        {"a text box", package(paragraph(QStringLiteral("<w:drawing><wp:inline><a:graphic><a:graphicData><a:wsp><a:txbx>"
                                   "<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></a:txbx></a:wsp>"
                                   "</a:graphicData></a:graphic></wp:inline></w:drawing>")), rels, picture), legacy},
        {"a text box beside a picture", package(paragraph(QStringLiteral("<w:drawing><wp:anchor><a:graphic><a:graphicData><a:wgp>"
                                   "<pic:pic><pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic>"
                                   "<a:wsp><a:txbx><w:txbxContent/></a:txbx></a:wsp></a:wgp></a:graphicData></a:graphic>"
                                   "</wp:anchor></w:drawing>")), rels, picture), legacy},
        {"a shape filled with a picture", package(paragraph(QStringLiteral("<w:drawing><wp:inline><a:graphic><a:graphicData>"
                                   "<a:wsp><a:spPr><a:blipFill><a:blip r:embed=\"rId1\"/></a:blipFill></a:spPr></a:wsp>"
                                   "</a:graphicData></a:graphic></wp:inline></w:drawing>")), rels, picture), legacy},
        {"a group holding a picture and a shape", package(paragraph(QStringLiteral("<w:drawing><wp:inline><a:graphic><a:graphicData>"
                                   "<a:wgp><pic:pic><pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic><a:wsp/></a:wgp>"
                                   "</a:graphicData></a:graphic></wp:inline></w:drawing>")), rels, picture), legacy},
        {"a picture claiming a huge bitmap", package(good, rels,
                                   media(QStringLiteral("word/media/a.png"), test::buildPictureClaimingSize(100000, 100000))), missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.bytes), c.expected) << c.name;
}

TEST(DOCXPackageReadDocument, APicturesParagraphKeepsItsParagraphFormat)
{
    const QByteArray bytes = package(QStringLiteral("<w:p><w:r><w:t>before</w:t></w:r></w:p>"
                                                    "<w:p><w:pPr><w:jc w:val=\"center\"/><w:ind w:left=\"720\"/>"
                                                    "<w:spacing w:before=\"240\"/></w:pPr><w:r>")
            + drawing(QStringLiteral("rId1")) + QStringLiteral("</w:r><w:r><w:t>caption</w:t></w:r></w:p>"),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")), media(QStringLiteral("word/media/a.png"), png));
    const AttributedDocument read = readDocument(bytes);
    // The block after the plain first paragraph. Having a neighbour with default formatting in
    // front shows that the picture's paragraph doesn't take over that format when the picture is
    // put in.
    const QTextBlock block = read.text->begin().next();
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(block.text(), QStringLiteral("\uFFFCcaption"));
    EXPECT_EQ(block.blockFormat().alignment(), Qt::AlignHCenter);
    // Word gives indents and spacing in twentieths of a point: 720 / 20 = 36 here, and 240 / 20 =
    // 12 for the top margin.
    EXPECT_DOUBLE_EQ(block.blockFormat().leftMargin(), 36);
    EXPECT_DOUBLE_EQ(block.blockFormat().topMargin(), 12);

    // And so it does through a Word document and an RTF document written from it and read again.
    for (const OutputFormat format : {OutputFormat::docx, OutputFormat::rtf}) {
        const QByteArray output = DOCXPackage::writeDocument(*read.text, read.attributes, format);
        // The output is read by the reader of its own format, so a value has to survive both the
        // writing and the reading to pass.
        const AttributedDocument again = format == OutputFormat::docx ? readDocument(output) : RtfReader::read(output);
        const QTextBlock written = again.text->begin().next();
        ASSERT_TRUE(written.isValid());
        EXPECT_EQ(written.text(), QStringLiteral("\uFFFCcaption")) << rawValue(format).toStdString();
        EXPECT_EQ(written.blockFormat().alignment(), Qt::AlignHCenter) << rawValue(format).toStdString();
        EXPECT_DOUBLE_EQ(written.blockFormat().leftMargin(), 36) << rawValue(format).toStdString();
    }
}

TEST(DOCXPackageReadDocument, AParagraphHoldingOnlyAPictureKeepsItsParagraphFormat)
{
    // The picture is the paragraph's whole content, and the paragraph is the document's first. No
    // text run beside it can carry the format, and no block stands before it.
    const QByteArray bytes = package(QStringLiteral("<w:p><w:pPr><w:jc w:val=\"right\"/><w:ind w:left=\"360\"/></w:pPr><w:r>")
            + drawing(QStringLiteral("rId1")) + QStringLiteral("</w:r></w:p><w:p><w:r><w:t>after</w:t></w:r></w:p>"),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")), media(QStringLiteral("word/media/a.png"), png));
    const AttributedDocument read = readDocument(bytes);
    EXPECT_EQ(read.text->begin().text(), QString(QChar(0xFFFC)));
    EXPECT_EQ(read.text->begin().blockFormat().alignment(), Qt::AlignRight);
    // 360 twentieths of a point are 18 points.
    EXPECT_DOUBLE_EQ(read.text->begin().blockFormat().leftMargin(), 18);
    for (const OutputFormat format : {OutputFormat::docx, OutputFormat::rtf}) {
        const QByteArray output = DOCXPackage::writeDocument(*read.text, read.attributes, format);
        const AttributedDocument again = format == OutputFormat::docx ? readDocument(output) : RtfReader::read(output);
        EXPECT_EQ(again.text->begin().text(), QString(QChar(0xFFFC))) << rawValue(format).toStdString();
        EXPECT_EQ(again.text->begin().blockFormat().alignment(), Qt::AlignRight) << rawValue(format).toStdString();
        EXPECT_DOUBLE_EQ(again.text->begin().blockFormat().leftMargin(), 18) << rawValue(format).toStdString();
    }
}

TEST(DOCXPackageReadDocument, APictureInATableCellStaysInItsCell)
{
    const QByteArray bytes = package(QStringLiteral("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>left</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r>")
            + drawing(QStringLiteral("rId1")) + QStringLiteral("</w:r></w:p></w:tc></w:tr></w:tbl>"),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")), media(QStringLiteral("word/media/a.png"), png));
    const AttributedDocument read = readDocument(bytes);
    QTextTable* table = test::onlyTable(*read.text);
    // Fatal, since the checks below dereference the table.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(test::cellText(*table, 0, 0), QStringLiteral("left"));
    EXPECT_EQ(test::cellText(*table, 0, 1), QString(QChar(0xFFFC)));
    const std::vector<Placed> found = attachmentsOf(*read.text);
    ASSERT_EQ(found.size(), 1u);
    // Ties the attachment to the second cell itself. Its text alone would show a placeholder but
    // not that this attachment is the one standing there.
    EXPECT_EQ(found[0].position, table->cellAt(0, 1).firstPosition());
    EXPECT_EQ(found[0].attachment.fileBytes, png);
    EXPECT_EQ(found[0].attachment.bounds, QSizeF(10, 20));
}

TEST(DOCXPackageReadDocument, ExtentsThatAreNoNumberFallBackToThePicturesSize)
{
    // The leading space makes the first value unusable, just as the letter does the second. Had
    // the space been skipped, the width would be 127000 / 12700 = 10 points; the expected size
    // comes from the 20 by 10 pixels instead.
    const QByteArray bytes = package(paragraph(drawing(QStringLiteral("rId1"), QStringLiteral("cx=\" 127000\" cy=\"x\""))),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")), media(QStringLiteral("word/media/a.png"), png));
    const std::vector<Placed> found = attachmentsOf(*readDocument(bytes).text);
    ASSERT_EQ(found.size(), 1u);
    const QImage own = QImage::fromData(png);
    // The same conversion as for a picture without an extent: at 72 dpi the result is 20 by 10
    // points, at 96 dpi 15 by 7.5.
    const double dpi = own.dotsPerMeterX() > 0 ? own.dotsPerMeterX() * 0.0254 : 72.0;
    EXPECT_NEAR(found[0].attachment.bounds.width(), 20 * 72.0 / dpi, 1e-6);
    EXPECT_NEAR(found[0].attachment.bounds.height(), 10 * 72.0 / dpi, 1e-6);
}

TEST(DOCXPackageReadDocument, ExaminesOnlyTheMainDocumentPart)
{
    DOCXPackage::PartsList extra = media(QStringLiteral("word/media/a.png"), png);
    // Neither this header nor the picture part is referred to from the body, and there is no
    // relationships part. The read must succeed on the main part alone.
    extra.push_back({QStringLiteral("word/header1.xml"), "<w:hdr xmlns:w=\"urn:x\"><w:object/><w:drawing/></w:hdr>"});
    const QByteArray bytes = package(paragraph(QStringLiteral("<w:t>body</w:t>")), QString(), extra);
    EXPECT_EQ(readDocument(bytes).text->toPlainText(), QStringLiteral("body"));
}

TEST(DOCXPackageReadDocument, PassesOnParserFailuresAndCancellation)
{
    DOCXPackage::PartsList parts;
    DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"),
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><d>&x;</d>"));
    // The document type declares an external entity, which the parser has to refuse. The error
    // must arrive as XmlError, not turned into one of the messages about pictures.
    EXPECT_THROW((void)readDocument(DOCXPackage::makeArchive(parts)), XmlError);

    // A good package with a picture, so that the stop request is the one thing that can make the
    // read throw.
    const QByteArray bytes = package(paragraph(drawing(QStringLiteral("rId1"))),
        relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")), media(QStringLiteral("word/media/a.png"), png));
    std::stop_source stop;
    // The stop is requested before the scope begins, so the read finds it already set and the test
    // needs no second thread or timing.
    stop.request_stop();
    CancellationScope scope(stop.get_token());
    EXPECT_THROW((void)readDocument(bytes), CancellationError);
}

TEST(DOCXPackageReadDocument, ReadsTheReportFixtureWithItsPicture)
{
    QFile file(test::fixturePath(QStringLiteral("documents/report.docx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const AttributedDocument read = readDocument(bytes);
    EXPECT_TRUE(read.text->toPlainText().contains(QStringLiteral("Large red closing remark.")));
    // The archive is unpacked separately from the read, which gives the picture's bytes as stored.
    // The attachment must equal them byte for byte, so a picture that was decoded and encoded
    // again would fail.
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(bytes);
    const std::vector<Placed> found = attachmentsOf(*read.text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attachment.fileBytes, parts.at(QStringLiteral("word/media/image1.png")));
    // Guards against both sides of the comparison above being wrong in the same way, such as both
    // empty. The escape ends before the P, which is no hexadecimal digit.
    EXPECT_TRUE(found[0].attachment.fileBytes.startsWith("\x89PNG"));
}

} // namespace
} // namespace sorvane
