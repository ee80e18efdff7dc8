/*
 * Checks how writeDocument turns a QTextDocument with embedded pictures into RTF, HTML and Word
 * packages, and when it refuses. The tests build a document, write it, then read the result back
 * with RtfReader, or with extractParts and XmlDocument, or match it as text. Pixel sizes come from
 * the encoded picture, while display sizes are points that each format converts to its own unit. A
 * token starting with SRNIMAGE marks a picture's place until placeDrawing swaps in the drawing, so
 * finished HTML and Word output must not contain one.
 */
#include "documents/DOCXPackageRichText.h"

#include "documents/RtfReader.h"
#include "PictureBuilder.h"
#include "platform/ConversionError.h"
#include "platform/text/AttributedDocument.h"
#include "platform/text/CharacterFormat.h"
#include "platform/xml/XmlDocument.h"
#include "wordpackage/DOCXPackage.h"

#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using DOCXPackage::writeDocument;

// Text with pictures between words: "first" [picture 1] "middle" [picture 2] ... "last".
std::unique_ptr<QTextDocument> textWithPictures(const std::vector<TextAttachment>& pictures)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    // One bold format goes to the words and the pictures alike, so the Word test can demand bold
    // run properties on each text run after the pictures have been cut in.
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("first "), bold);
    for (const TextAttachment& picture : pictures) {
        // The insertion has to leave the cursor behind the picture, because the next words go in
        // at the same cursor. One picture gives "first ", U+FFFC, " middle ", "last".
        picture.insert(cursor, bold);
        cursor.insertText(QStringLiteral(" middle "), bold);
    }
    cursor.insertText(QStringLiteral("last"), bold);
    return document;
}

// Width and height are the pixels of the encoded file; bounds and cell are display sizes in
// points. Left out, both are empty, which makes the writer fall back to the pixel size.
TextAttachment picture(int width, int height, QSizeF bounds = {}, QSizeF cell = {})
{
    return {.fileBytes = test::buildPicture(width, height), .bounds = bounds, .cellSize = cell};
}

// Gives the refusal's message, or an empty string when writing succeeds, so comparing with a full
// sentence also fails if nothing was thrown. Exceptions of other types pass through and fail the
// test.
QString writeError(const QTextDocument& document, OutputFormat format)
{
    try {
        writeDocument(document, {}, format);
    } catch (const ConversionError& error) {
        return error.message();
    }
    return QString();
}

TEST(DOCXPackageWriteDocument, WritesRtfPictureGroups)
{
    const auto document = textWithPictures({picture(12, 8, QSizeF(9, 6))});
    const QByteArray rtf = writeDocument(*document, {}, OutputFormat::rtf);
    // The goal sizes are twips, 20 to a point: bounds of 9 by 6 points give 180 and 120, while
    // picw and pich keep the 12 by 8 pixels. The capture takes lowercase hex without line breaks
    // up to the closing brace.
    const QRegularExpression group(QStringLiteral("\\{\\\\pict\\\\pngblip\\\\picw12\\\\pich8\\\\picwgoal180\\\\pichgoal120\n"
                                                  "([0-9a-f]+)\\}"));
    const QRegularExpressionMatch match = group.match(QString::fromLatin1(rtf));
    // Stops here on a mismatch, since the later checks compare against the captured hex.
    ASSERT_TRUE(match.hasMatch()) << rtf.constData();
    // The picture reads back with the very PNG bytes the group holds, between its words.
    const AttributedDocument back = RtfReader::read(rtf);
    // U+FFFC is the character that stands for an embedded object in a QTextDocument, so this fixes
    // the picture's position as well as its presence.
    EXPECT_EQ(back.text->toPlainText(), QStringLiteral("first \uFFFC middle last"));
    const std::vector<DOCXPackage::AttachmentRange> pictures = DOCXPackage::collectAttachments(*back.text);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].attachment.fileBytes.toHex(), match.captured(1).toLatin1());
    EXPECT_EQ(QImage::fromData(pictures[0].attachment.fileBytes).size(), QSize(12, 8));
    // The reader must undo the twips: 180 / 20 = 9 and 120 / 20 = 6.
    EXPECT_EQ(pictures[0].attachment.bounds, QSizeF(9, 6));
    // Writing what was read gives the same group again: the PNG survives the round trip byte for byte.
    const QByteArray again = writeDocument(*back.text, back.attributes, OutputFormat::rtf);
    // If the second output had no such group, captured(1) would be empty and differ from the first
    // hex, so no separate match check is needed.
    EXPECT_EQ(group.match(QString::fromLatin1(again)).captured(1), match.captured(1));
}

TEST(DOCXPackageWriteDocument, WritesHtmlImagesWithRoundedPointSizes)
{
    // The fractions round in different directions: 100.5 becomes 101 and 40.4 becomes 40. The 20
    // by 8 pixels differ from both, so a mix-up of pixel and display size would show.
    const auto document = textWithPictures({picture(20, 8, QSizeF(100.5, 40.4))});
    const QString html = QString::fromUtf8(writeDocument(*document, {}, OutputFormat::html));
    const QRegularExpressionMatch image = QRegularExpression(
        QStringLiteral("<img alt=\"Embedded image\" width=\"101\" height=\"40\" src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">"))
                                              .match(html);
    ASSERT_TRUE(image.hasMatch()) << html.toStdString();
    // Only the display size is rounded; the embedded PNG keeps its own pixels.
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(image.captured(1).toLatin1())).size(), QSize(20, 8));
    EXPECT_FALSE(html.contains(QStringLiteral("SRNIMAGE")));
}

TEST(DOCXPackageWriteDocument, TakesTheDisplaySizeFromBoundsCellOrPixels)
{
    struct Case {
        const char* name;
        TextAttachment attachment;
        const char* size;
    };
    // The order of preference is bounds, then cell, then pixels. Each source has its own numbers,
    // so the size in the HTML tells which one was used; the first case sets both bounds and cell
    // to show that bounds win.
    const Case cases[] = {
        {"bounds", picture(30, 20, QSizeF(15, 10), QSizeF(60, 40)), "width=\"15\" height=\"10\""},
        {"cell when the bounds are empty", picture(30, 20, QSizeF(), QSizeF(60, 40)), "width=\"60\" height=\"40\""},
        {"pixels as points without either", picture(30, 20), "width=\"30\" height=\"20\""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto document = textWithPictures({testCase.attachment});
        EXPECT_TRUE(writeDocument(*document, {}, OutputFormat::html).contains(testCase.size));
    }
}

TEST(DOCXPackageWriteDocument, PlacesWordDrawingsCountedFromTheLastPicture)
{
    // The pictures differ in pixels (4, 6, 8) and in points (10, 20, 30), so each can be
    // recognised in the package whatever its number.
    const auto document =
        textWithPictures({picture(4, 4, QSizeF(10, 10)), picture(6, 6, QSizeF(20, 20)), picture(8, 8, QSizeF(30, 30))});
    const QByteArray package = writeDocument(*document, {}, OutputFormat::docx);
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(package);
    // Numbers start at 1. The assertion comes first because at() below throws for a part that is
    // not there.
    for (int number = 1; number <= 3; ++number)
        ASSERT_TRUE(parts.contains(QStringLiteral("word/media/srn-image-") + QString::number(number) + QStringLiteral(".png")));
    // The last picture (8 by 8) is number 1, the first (4 by 4) number 3.
    EXPECT_EQ(QImage::fromData(parts.at(QStringLiteral("word/media/srn-image-1.png"))).size(), QSize(8, 8));
    EXPECT_EQ(QImage::fromData(parts.at(QStringLiteral("word/media/srn-image-3.png"))).size(), QSize(4, 4));

    XmlDocument main = XmlDocument::parse(parts.at(QStringLiteral("word/document.xml")));
    const std::vector<XmlNode> properties = main.select(QStringLiteral("//*[local-name()='docPr']"));
    ASSERT_EQ(properties.size(), 3u);
    // In text order: the first picture is number 3 with drawing id 10002.
    EXPECT_EQ(properties[0].attribute(QStringLiteral("id")), QStringLiteral("10002"));
    EXPECT_EQ(properties[0].attribute(QStringLiteral("name")), QStringLiteral("Embedded image 3"));
    // Drawing ids are 9999 plus the picture number: number 3 has 10002 and number 1, last in the
    // text, has 10000.
    EXPECT_EQ(properties[2].attribute(QStringLiteral("id")), QStringLiteral("10000"));
    const std::vector<XmlNode> extents = main.select(QStringLiteral("//*[local-name()='extent']"));
    // Extents are in EMU, 12700 to a point: 10 points give 127000 here, and 30 points give 381000
    // for the last picture.
    EXPECT_EQ(extents[0].attribute(QStringLiteral("cx")), QStringLiteral("127000"));
    EXPECT_EQ(extents[2].attribute(QStringLiteral("cy")), QStringLiteral("381000"));
    const std::vector<XmlNode> blips = main.select(QStringLiteral("//*[local-name()='blip']"));
    // The attribute is looked up by namespace, not by prefix. Its value must equal a relationship
    // Id, which leads from the drawing to the picture file.
    EXPECT_EQ(blips[0].attribute(QStringLiteral("embed"),
                  QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships")),
        QStringLiteral("srnImage3"));
    // A token left in a text run would show up as stray words in Word.
    EXPECT_TRUE(main.select(QStringLiteral("//*[local-name()='t' and contains(., 'SRNIMAGE')]")).empty());
    // The text runs keep their bold run properties.
    for (const XmlNode& text : main.select(QStringLiteral("//*[local-name()='t']")))
        EXPECT_FALSE(main.select(QStringLiteral("../*[local-name()='rPr']/*[local-name()='b']"), text).empty());

    XmlDocument relationships = XmlDocument::parse(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    const std::vector<XmlNode> image = relationships.select(QStringLiteral("//*[@Id='srnImage2']"));
    ASSERT_EQ(image.size(), 1u);
    // Targets are relative to the folder of word/document.xml, so this one means
    // word/media/srn-image-2.png.
    EXPECT_EQ(image[0].attribute(QStringLiteral("Target")), QStringLiteral("media/srn-image-2.png"));
    EXPECT_EQ(image[0].attribute(QStringLiteral("Type")),
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"));
    XmlDocument types = XmlDocument::parse(parts.at(QStringLiteral("[Content_Types].xml")));
    // Three PNG pictures share one Default entry, because a package may declare each extension
    // only once.
    EXPECT_EQ(types.select(QStringLiteral("//*[local-name()='Default' and @Extension='png']")).size(), 1u);

    // Parts in code-point order.
    const std::vector<QString> names = [&] {
        std::vector<QString> list;
        for (const auto& part : DOCXPackage::extractParts(package))
            list.push_back(part.first);
        return list;
    }();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(DOCXPackageWriteDocument, SplitsARunAroundATokenKeepingItsOtherChildren)
{
    // A run as another writer might make it: a tab, then text holding the token, then a break.
    const QString token = QStringLiteral("SRNIMAGE0123456789ABCDEF0123456789ABCDEF");
    // The namespace declaration is needed for the w prefix to parse. The run holds content on both
    // sides of the token so that the split has something to keep in each half.
    XmlDocument document = XmlDocument::parse(
        QStringLiteral("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                       "<w:p><w:r><w:rPr><w:i/></w:rPr><w:tab/><w:t>before %1 after</w:t><w:br/></w:r></w:p>"
                       "</w:body></w:document>")
            .arg(token)
            .toUtf8());
    const XmlNode run = document.select(QStringLiteral("//*[local-name()='r']"))[0];
    // textRun takes only the formatting of the given run: the result has the w:rPr and one text
    // element, without the tab or the break.
    const XmlNode made = DOCXPackage::textRun(document, QStringLiteral("text"), run);
    EXPECT_EQ(made.name(), QStringLiteral("w:r"));
    ASSERT_EQ(made.childElements().size(), 2u);
    EXPECT_EQ(made.childElements()[0].name(), QStringLiteral("w:rPr"));
    EXPECT_EQ(made.childElements()[1].text(), QStringLiteral("text"));

    const XmlNode text = document.select(QStringLiteral("//*[local-name()='t']"))[0];
    // The drawing's run is parsed on its own, so it has to declare the w prefix again.
    DOCXPackage::placeDrawing(document, text, token,
        document.parseElement("<w:r xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:drawing/></w:r>"));
    const std::vector<XmlNode> runs = document.select(QStringLiteral("//*[local-name()='p']/*"));
    // One run has become three: text before, drawing, text after. The count also shows that the
    // run made by textRun above was not added to the paragraph.
    ASSERT_EQ(runs.size(), 3u);
    // Lists a run's children by name and adds the content for text elements, as in "w:rPr w:tab
    // w:t=before ". The trailing space there belongs to the text, not to the join.
    const auto namesOf = [](const XmlNode& node) {
        QStringList names;
        for (const XmlNode& child : node.childElements())
            names.append(child.name() + (child.localName() == QLatin1String("t") ? u'=' + child.text() : QString()));
        return names.join(u' ');
    };
    // Children ahead of the token stay in the first half and those behind it go to the last, while
    // the run properties appear in both. Otherwise the tab or break would move or the second half
    // would lose its italics.
    EXPECT_EQ(namesOf(runs[0]), QStringLiteral("w:rPr w:tab w:t=before "));
    EXPECT_EQ(namesOf(runs[1]), QStringLiteral("w:drawing"));
    EXPECT_EQ(namesOf(runs[2]), QStringLiteral("w:rPr w:t= after w:br"));
    // The second half starts with a space, and without xml:space="preserve" a reader may drop it
    // and join the words to the picture.
    EXPECT_EQ(runs[2].childElements()[1].attribute(QStringLiteral("space"), QStringLiteral("http://www.w3.org/XML/1998/namespace")),
        QStringLiteral("preserve"));
}

TEST(DOCXPackageWriteDocument, ReplacesPrivateSystemFontsWithHelvetica)
{
    auto document = AttributedDocument::newText();
    QTextCursor cursor(document.get());
    QTextCharFormat system;
    // The leading dot marks a private system family, which other machines cannot look up by name.
    CharacterFormat::setFamily(system, QStringLiteral(".SFNS-Regular"));
    system.setFontPointSize(13);
    system.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("system "), system);
    QTextCharFormat ordinary;
    CharacterFormat::setFamily(ordinary, QStringLiteral("Times New Roman"));
    cursor.insertText(QStringLiteral("ordinary"), ordinary);
    const std::vector<DOCXPackage::FontReplacement> replacements = DOCXPackage::replaceSystemFonts(*document);
    // Just the system font range is reported; Times New Roman stays as it is.
    ASSERT_EQ(replacements.size(), 1u);
    // The weight carries over into the face name, hence Helvetica-Bold rather than plain
    // Helvetica.
    EXPECT_EQ(CharacterFormat::postScriptName(replacements[0].font), QStringLiteral("Helvetica-Bold"));
    EXPECT_EQ(replacements[0].font.fontPointSize(), 13);
    const QByteArray rtf = writeDocument(*document, {}, OutputFormat::rtf);
    EXPECT_FALSE(rtf.contains(".SFNS"));
    const AttributedDocument back = RtfReader::read(rtf);
    // The first fragment of the first block is the "system " text, since the format changes at
    // "ordinary".
    const QTextCharFormat first = back.text->begin().begin().fragment().charFormat();
    EXPECT_EQ(CharacterFormat::family(first), QStringLiteral("Helvetica"));
    EXPECT_EQ(first.fontPointSize(), 13);
    EXPECT_TRUE(CharacterFormat::isBold(first));
    EXPECT_TRUE(back.text->toPlainText().endsWith(QStringLiteral("ordinary")));
}

TEST(DOCXPackageWriteDocument, RefusesWhatItCannotCarry)
{
    // These bytes are present but do not decode as a picture, while the next document's attachment
    // has no bytes at all. Both must give the same refusal.
    const auto broken = textWithPictures({TextAttachment{.fileBytes = "not a picture", .bounds = {}, .cellSize = {}}});
    EXPECT_EQ(writeError(*broken, OutputFormat::rtf),
        QStringLiteral("This document contains an embedded object that cannot be preserved in this format. Export "
                       "that object as an image first."));
    const auto empty = textWithPictures({TextAttachment{}});
    EXPECT_EQ(writeError(*empty, OutputFormat::docx),
        QStringLiteral("This document contains an embedded object that cannot be preserved in this format. Export "
                       "that object as an image first."));
    // This picture is sound, so here the format itself is the reason for refusing, with a message
    // of its own.
    const auto pictures = textWithPictures({picture(4, 4)});
    for (const OutputFormat format : {OutputFormat::txt, OutputFormat::pdf})
        EXPECT_EQ(writeError(*pictures, format), QStringLiteral("Embedded images are not supported in that output."));
}

TEST(DOCXPackageWriteDocument, TextWithoutPicturesIsTheWritersOwnOutput)
{
    auto document = AttributedDocument::newText();
    QTextCursor(document.get()).insertText(QStringLiteral("just text"));
    const QByteArray rtf = writeDocument(*document, {}, OutputFormat::rtf);
    EXPECT_EQ(RtfReader::read(rtf).text->toPlainText(), QStringLiteral("just text"));
    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(writeDocument(*document, {}, OutputFormat::docx));
    EXPECT_FALSE(parts.contains(QStringLiteral("word/media/srn-image-1.png")));
    // The parts a package needs even without pictures. Each must exist before at() reads it, and
    // each must be well-formed XML.
    for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
             "word/settings.xml", "word/_rels/document.xml.rels"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(parts.contains(QString::fromLatin1(name)));
        EXPECT_NO_THROW(XmlDocument::parse(parts.at(QString::fromLatin1(name))));
    }
}

TEST(DOCXPackageWriteDocument, CarriesPngAndJpegFilesThroughAsTheyAre)
{
    // The exact bytes are kept to be searched for in the outputs: re-encoding, even without
    // visible change, would fail the comparisons.
    const QByteArray png = test::buildPicture(12, 8, "PNG", QColor(10, 200, 30));
    const QByteArray jpeg = test::buildPicture(16, 10, "JPEG", QColor(200, 20, 30));
    // A BMP is no file the outputs carry; it is encoded as PNG.
    const QByteArray bmp = test::buildPicture(6, 4, "BMP");
    // Bounds equal the pixel sizes, so the RTF goals are 20 times the pixels: 12 by 8 gives 240
    // and 160, 16 by 10 gives 320 and 200.
    const auto document = textWithPictures({{.fileBytes = png, .bounds = QSizeF(12, 8), .cellSize = {}},
        {.fileBytes = jpeg, .bounds = QSizeF(16, 10), .cellSize = {}},
        {.fileBytes = bmp, .bounds = QSizeF(6, 4), .cellSize = {}}});

    const QString rtf = QString::fromLatin1(writeDocument(*document, {}, OutputFormat::rtf));
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\pict\\pngblip\\picw12\\pich8\\picwgoal240\\pichgoal160\n")
                             + QString::fromLatin1(png.toHex()) + u'}'));
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\pict\\jpegblip\\picw16\\pich10\\picwgoal320\\pichgoal200\n")
                             + QString::fromLatin1(jpeg.toHex()) + u'}'));
    // The BMP's own bytes must be absent, and exactly one PNG group of 6 by 4 pixels stands in for
    // it.
    EXPECT_FALSE(rtf.contains(QString::fromLatin1(bmp.toHex())));
    EXPECT_EQ(rtf.count(QStringLiteral("\\pngblip\\picw6\\pich4")), 1);

    const QString html = QString::fromUtf8(writeDocument(*document, {}, OutputFormat::html));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,") + QString::fromLatin1(png.toBase64()) + u'"'));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()) + u'"'));

    const std::map<QString, QByteArray> parts = DOCXPackage::extractParts(writeDocument(*document, {}, OutputFormat::docx));
    // The list of pictures runs from the last one in the text: the JPEG is the second.
    EXPECT_EQ(parts.at(QStringLiteral("word/media/srn-image-3.png")), png);
    // The numbering runs across file types, and the extension follows the carried format.
    EXPECT_EQ(parts.at(QStringLiteral("word/media/srn-image-2.jpeg")), jpeg);
    EXPECT_EQ(QImage::fromData(parts.at(QStringLiteral("word/media/srn-image-1.png"))).size(), QSize(6, 4));
    const QString types = QString::fromUtf8(parts.at(QStringLiteral("[Content_Types].xml")));
    // The [^>]* keeps the match inside one element, so the extension and the content type must
    // belong together.
    EXPECT_TRUE(types.contains(QRegularExpression(QStringLiteral("Extension=\"jpeg\"[^>]*ContentType=\"image/jpeg\""))));
    EXPECT_TRUE(types.contains(QRegularExpression(QStringLiteral("Extension=\"png\"[^>]*ContentType=\"image/png\""))));
    const QString relationships = QString::fromUtf8(parts.at(QStringLiteral("word/_rels/document.xml.rels")));
    EXPECT_TRUE(relationships.contains(QStringLiteral("Target=\"media/srn-image-2.jpeg\"")));
}

} // namespace
} // namespace sorvane
