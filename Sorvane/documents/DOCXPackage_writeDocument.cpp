/*
 * Exports a rich text whose pictures the format writers do not handle themselves. writeDocument
 * clones the text, puts a unique token in place of each picture and swaps private system fonts for
 * Helvetica. It then has the writer for the chosen format produce its bytes from the clone. The
 * finished output is searched for the tokens, and htmlForm, rtfForm or wordForm puts the pictures
 * there in that format's own notation. The token in each ImagePart is the only link between the
 * two stages, so it has to come through the writer unchanged and in one piece.
 */
#include "documents/DOCXPackageRichText.h"

#include "documents/DocxWriter.h"
#include "documents/HtmlWriter.h"
#include "documents/PdfWriter.h"
#include "documents/RtfWriter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/Uuid.h"
#include "wordpackage/DOCXPackage.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>
#include <QImageWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

namespace sorvane::DOCXPackage {
namespace {

const QString& embeddedObjectSentence()
{
    static const QString sentence = QStringLiteral("This document contains an embedded object that cannot be "
                                                   "preserved in this format. Export that object as an image first.");
    return sentence;
}

// The picture an attachment shows: the text's own bitmap, which was decoded from its bytes, else its bytes
// decoded now. A picture that does not decode is refused with the decoder's reason after the sentence.
QImage pictureOf(const AttachmentRange& range)
{
    // The bitmap already held is preferred, so decoding happens only for an attachment whose image
    // resource was not found. The image returned is never null, and displaySize and the pixel
    // sizes rely on that.
    if (!range.shown.isNull())
        return range.shown;
    const DecodedPicture decoded = decodeAttachmentPicture(range.attachment.fileBytes);
    if (decoded.image.isNull())
        throw ConversionError(decoded.failure.isEmpty()
                ? embeddedObjectSentence()
                : embeddedObjectSentence() + QStringLiteral(" The picture could not be decoded (") + decoded.failure
                    + QStringLiteral(")."));
    return decoded.image;
}

// Rounds to the nearest whole number, halves away from zero, and prints plain digits. Passing the
// double straight to QString::number would switch to exponent form for large values: a width of
// 144 points is 1828800 EMU, which would come out as 1.8288e+06 and be no valid extent.
QString integerText(double value)
{
    return QString::number(static_cast<long long>(std::lround(value)));
}

QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A middle compression level: Qt's default spends three to four times as long on a photograph for a file
    // about five percent smaller.
    writer.setQuality(50);
    // Asked before writing so that a missing PNG encoder or an unusable device gets its own
    // message, apart from a failure while encoding.
    if (!writer.canWrite())
        throw ConversionError(QStringLiteral("An embedded image could not be prepared."));
    if (!writer.write(image))
        throw ConversionError(QStringLiteral("An embedded image could not be encoded."));
    return png;
}

// The picture file an output carries: the document's own file when it is a PNG or a JPEG, which RTF, HTML
// and Word all hold as they are (re-encoding them would cost most of the export's time and lose a JPEG's
// quality), any other picture encoded as PNG.
std::pair<QByteArray, PictureFileType> pictureFile(const QByteArray& bytes, const QImage& image)
{
    // The leading bytes decide, not any name or declared type. The lengths are given explicitly
    // and must match the signatures: eight bytes for PNG, three for JPEG, whose fourth byte varies
    // from file to file. The decoded image is used only when neither matches.
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1A\n", 8)))
        return {bytes, PictureFileType::png};
    if (bytes.startsWith(QByteArrayView("\xFF\xD8\xFF", 3)))
        return {bytes, PictureFileType::jpeg};
    return {encodePng(image), PictureFileType::png};
}

// This one string serves as file name ending, as Extension in the content types and, through
// mediaType, as the second half of the media type. Shortening "jpeg" to "jpg" here would therefore
// also produce "image/jpg", which is not the registered type.
QString fileExtension(PictureFileType type)
{
    return type == PictureFileType::jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
}

QString mediaType(PictureFileType type)
{
    return QStringLiteral("image/") + fileExtension(type);
}

// The size in points, from the first source that gives a usable one: the bounds, then the cell
// size, then the pixels. Both sides must be positive. With empty bounds and a cell of 100 by 0,
// the cell is not null and is picked first, but the second check then replaces it with the pixel
// size, so a 640 by 480 bitmap shows at 640 by 480 points.
QSizeF displaySize(const TextAttachment& attachment, const QImage& image)
{
    if (attachment.bounds.width() > 0 && attachment.bounds.height() > 0)
        return attachment.bounds;
    // A picture file carries no size in points of its own here; its pixels count as points.
    QSizeF size = !attachment.cellSize.isNull() ? attachment.cellSize : QSizeF(image.size());
    if (!(size.width() > 0 && size.height() > 0))
        size = QSizeF(image.size());
    return size;
}

// The character format of an attachment without what makes it one.
QTextCharFormat withoutAttachment(QTextCharFormat format)
{
    // properties() returns a map of its own, so clearing properties of the format inside the loop
    // does not disturb the iteration.
    for (const auto& [property, value] : format.properties().asKeyValueRange()) {
        (void)value;
        // Every property from UserProperty upwards goes, whatever it was set for, along with the
        // image properties. What remains is ordinary character formatting such as font and colour,
        // which the token then wears and which Word runs split around the picture inherit.
        if (property >= QTextFormat::UserProperty || property == QTextFormat::ObjectType
            || property == QTextFormat::ImageName || property == QTextFormat::ImageWidth
            || property == QTextFormat::ImageHeight || property == QTextFormat::ImageQuality
            || property == QTextFormat::ImageTitle || property == QTextFormat::ImageAltText)
            format.clearProperty(property);
    }
    format.setObjectType(QTextFormat::NoObject);
    return format;
}

// The document handed in is the clone with tokens in it, not the caller's text. The txt and pdf
// cases are reached only for a text without pictures, because writeDocument refuses the other
// combination first.
QByteArray platformWriter(QTextDocument& text, const DocumentAttributes& attributes, OutputFormat format)
{
    switch (format) {
    case OutputFormat::rtf:
        return RtfWriter::write(text, attributes);
    case OutputFormat::html:
        return HtmlWriter::write(text, attributes);
    case OutputFormat::docx:
        return DocxWriter::write(text, attributes);
    case OutputFormat::txt:
        return text.toPlainText().toUtf8();
    case OutputFormat::pdf:
        return DocumentConverter::pdfData(text, attributes);
    default:
        throw ConversionError(QStringLiteral("Embedded images are not supported in that output."));
    }
}

QByteArray htmlForm(const QByteArray& written, const std::vector<ImagePart>& images)
{
    QString html = QString::fromUtf8(written);
    // Decoding replaces invalid UTF-8 with substitute characters, so bytes that do not survive the
    // round trip were not valid. Checking here keeps such a substitution from passing silently
    // into the output.
    if (html.toUtf8() != written)
        throw ConversionError(QStringLiteral("The HTML writer returned an unreadable encoding."));
    // The picture travels inside the page as a base64 data URL, so the HTML needs no companion
    // files. Width and height are the display size rounded to whole numbers: 120.6 points becomes
    // 121.
    for (const ImagePart& image : images)
        html.replace(image.token, QStringLiteral("<img alt=\"Embedded image\" width=\"") + integerText(image.size.width())
                                      + QStringLiteral("\" height=\"") + integerText(image.size.height())
                                      + QStringLiteral("\" src=\"data:") + mediaType(image.fileType)
                                      + QStringLiteral(";base64,") + QString::fromLatin1(image.file.toBase64())
                                      + QStringLiteral("\">"));
    return html.toUtf8();
}

// Works on bytes throughout. The output must be pure ASCII, as RTF escapes everything else, so
// that a token's Latin-1 form can be searched for directly and byte offsets are character offsets.
QByteArray rtfForm(const QByteArray& written, const std::vector<ImagePart>& images)
{
    if (std::any_of(written.begin(), written.end(), [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }))
        throw ConversionError(QStringLiteral("The RTF writer returned an unreadable encoding."));
    // Each token stands once in the text the pictures are not yet in; finding them there and writing the output
    // once keeps a document of many pictures from being searched and moved once per picture.
    std::vector<std::pair<qsizetype, const ImagePart*>> places;
    for (const ImagePart& image : images)
        if (const qsizetype at = written.indexOf(image.token.toLatin1()); at >= 0)
            places.emplace_back(at, &image);
    // writeDocument collects the pictures from the end of the text to its start, so the offsets
    // usually arrive descending. The copying loop needs them ascending, since it takes the stretch
    // from the end of the last token up to the next one, whose length must not be negative.
    std::sort(places.begin(), places.end());
    qsizetype size = written.size();
    // Hex takes two characters per byte, and the constant leaves room for the control words. This
    // is only a reservation; the array still grows if the estimate is short.
    for (const auto& [at, image] : places)
        size += 2 * image->file.size() + 96;
    QByteArray rtf;
    rtf.reserve(size);
    qsizetype from = 0;
    for (const auto& [at, image] : places) {
        rtf.append(QByteArrayView(written).sliced(from, at - from));
        rtf.append(image->fileType == PictureFileType::jpeg ? "{\\pict\\jpegblip\\picw" : "{\\pict\\pngblip\\picw");
        // picw and pich take pixels, while the goal sizes are in twips, twenty to a point: a
        // picture 72 points wide gets \picwgoal1440. The line break at the end is needed, as it
        // closes the last control word. Without it the hex of a PNG, which starts with 89, would
        // run on from \pichgoal1440 and be read as part of the number.
        rtf.append(integerText(image->pixels.width()).toLatin1() + "\\pich"
                   + integerText(image->pixels.height()).toLatin1() + "\\picwgoal"
                   + integerText(image->size.width() * 20.0).toLatin1() + "\\pichgoal"
                   + integerText(image->size.height() * 20.0).toLatin1() + '\n');
        rtf.append(image->file.toHex());
        rtf.append('}');
        // Continues behind the token, which is thereby left out of the output.
        from = at + image->token.size();
    }
    rtf.append(QByteArrayView(written).sliced(from));
    return rtf;
}

const QLatin1String packageRelationshipsNamespace{"http://schemas.openxmlformats.org/package/2006/relationships"};
const QLatin1String imageRelationshipType{
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"};

// Builds a run holding one inline picture. The fragment is parsed on its own before it joins the
// document, so it must declare every namespace prefix it uses. The r:embed value has to equal the
// Id of the relationship wordForm adds for the same number. Extents are in EMU, 12700 to a point,
// so 72 points give 914400, and the same pair appears in wp:extent and a:ext. Numbers count from
// 1, which makes the first id 10000.
QString drawingRun(const ImagePart& image, int number)
{
    const QString cx = integerText(image.size.width() * 12700.0);
    const QString cy = integerText(image.size.height() * 12700.0);
    const QString id = QString::number(10000 + number - 1);
    const QString fileName = QStringLiteral("srn-image-") + QString::number(number) + u'.' + fileExtension(image.fileType);
    return QStringLiteral(
               "<w:r xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:drawing "
               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"")
           + cx + QStringLiteral("\" cy=\"") + cy + QStringLiteral("\"/><wp:docPr id=\"") + id
           + QStringLiteral("\" name=\"Embedded image ") + QString::number(number)
           + QStringLiteral("\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
                            "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"")
           + id + QStringLiteral("\" name=\"") + fileName
           + QStringLiteral("\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"srnImage")
           + QString::number(number)
           + QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
                            "y=\"0\"/><a:ext cx=\"")
           + cx + QStringLiteral("\" cy=\"") + cy
           + QStringLiteral("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
                            "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}

// Compares the end of the qualified name, so the prefix bound to the Word namespace does not
// matter.
bool isRunProperties(const XmlNode& node)
{
    return node.isElement() && node.name().endsWith(QLatin1String(":rPr"));
}

// Unpacks the written package, changes three of its XML parts, adds the picture files and packs it
// again. Each picture needs all of its pieces to agree: the drawing in document.xml, a
// relationship with the matching Id, the media part that relationship targets and a content type
// for its extension.
QByteArray wordForm(const QByteArray& written, const std::vector<ImagePart>& images)
{
    std::map<QString, QByteArray> parts = extractParts(written);
    const auto documentPart = parts.find(QStringLiteral("word/document.xml"));
    const auto typesPart = parts.find(QStringLiteral("[Content_Types].xml"));
    if (documentPart == parts.end() || typesPart == parts.end())
        throw ConversionError(QStringLiteral("The Word writer returned an incomplete document."));
    const auto relationshipsPart = parts.find(QStringLiteral("word/_rels/document.xml.rels"));
    // A document without relationships may come without this part, so an empty Relationships root
    // stands in for it and the pictures' entries have somewhere to go.
    const QByteArray relationshipsBytes =
        relationshipsPart != parts.end()
            ? relationshipsPart->second
            : QByteArray("<?xml version=\"1.0\"?><Relationships xmlns=\"") + packageRelationshipsNamespace.data()
                  + "\"/>";

    XmlDocument document = XmlDocument::parse(documentPart->second);
    XmlDocument relationships = XmlDocument::parse(relationshipsBytes);
    XmlDocument types = XmlDocument::parse(typesPart->second);

    for (size_t index = 0; index < images.size(); ++index) {
        checkCancellation();
        const ImagePart& image = images[index];
        const int number = static_cast<int>(index) + 1;
        const QString fileName = QStringLiteral("srn-image-") + QString::number(number) + u'.' + fileExtension(image.fileType);

        std::optional<XmlNode> place;
        // The text elements are queried afresh for every picture because placeDrawing replaces the
        // run it works on with copies. When two pictures stand side by side, both tokens can share
        // one text element, and the second is then found in one of the new runs.
        for (const XmlNode& text : document.select(QStringLiteral("//*[local-name()='t']"))) {
            const std::optional<XmlNode> run = text.parent();
            // placeDrawing dereferences both the parent and the grandparent of the text element
            // without checking, so only an element that has both qualifies here.
            if (text.text().contains(image.token) && run && run->isElement() && run->parent()
                && run->parent()->isElement()) {
                place = text;
                break;
            }
        }
        if (!place)
            throw ConversionError(QStringLiteral(
                "An embedded image could not be placed in the Word document. Your original has not changed."));
        placeDrawing(document, *place, image.token, document.parseElement(drawingRun(image, number).toUtf8()));

        if (std::optional<XmlNode> root = relationships.root())
            root->appendChild(relationships.parseElement(
                (QStringLiteral("<Relationship xmlns=\"") + packageRelationshipsNamespace + QStringLiteral("\" Id=\"srnImage")
                    + QString::number(number) + QStringLiteral("\" Type=\"") + imageRelationshipType
                    + QStringLiteral("\" Target=\"media/") + fileName + QStringLiteral("\"/>"))
                    .toUtf8()));
        // The relationship's target is relative to the word folder: media/srn-image-1.png there
        // names the part word/media/srn-image-1.png here. The two must be changed together.
        parts[QStringLiteral("word/media/") + fileName] = image.file;
    }

    for (const PictureFileType type : {PictureFileType::png, PictureFileType::jpeg}) {
        // An extension is declared only when a picture uses it and the writer has not declared it
        // already, since a second Default for the same extension would make the content types
        // invalid.
        if (std::none_of(images.begin(), images.end(), [type](const ImagePart& image) { return image.fileType == type; }))
            continue;
        const QString extension = fileExtension(type);
        if (types.select(QStringLiteral("//*[local-name()='Default' and @Extension='") + extension + QStringLiteral("']")).empty())
            if (std::optional<XmlNode> root = types.root())
                root->appendChild(types.parseElement(
                    (QStringLiteral("<Default xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\" "
                                    "Extension=\"")
                        + extension + QStringLiteral("\" ContentType=\"") + mediaType(type) + QStringLiteral("\"/>"))
                        .toUtf8()));
    }

    // Assigning through the index also creates the relationships part when the writer had produced
    // none.
    parts[QStringLiteral("word/document.xml")] = document.serialize();
    parts[QStringLiteral("word/_rels/document.xml.rels")] = relationships.serialize();
    parts[QStringLiteral("[Content_Types].xml")] = types.serialize();

    // A std::map is ordered by QString's operator<, which compares UTF-16 units; names are sorted by code
    // point, which differs only for names with characters beyond the basic plane.
    PartsList ordered;
    for (auto& [name, data] : parts)
        ordered.push_back({name, std::move(data)});
    // For example, a name with U+1F600 is stored with the surrogate D83D first, so UTF-16 order
    // puts it before one with U+FF5E, while code point order puts it after.
    std::sort(ordered.begin(), ordered.end(),
        [](const PackagePart& a, const PackagePart& b) { return a.name.toUcs4() < b.name.toUcs4(); });
    return makeArchive(ordered);
}

} // namespace

// Walks the blocks in document order, which includes those inside table cells, and so yields
// ascending positions. writeDocument depends on that order when it goes through the list
// backwards.
std::vector<AttachmentRange> collectAttachments(const QTextDocument& text)
{
    std::vector<AttachmentRange> ranges;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
            const QTextFragment fragment = iterator.fragment();
            if (const std::optional<TextAttachment> attachment = TextAttachment::fromFormat(fragment.charFormat())) {
                // The bitmap is looked up under the name in the image format. When no resource has
                // that name, the conversion gives a null image and pictureOf decodes the file
                // bytes instead.
                const QImage shown = text.resource(QTextDocument::ImageResource,
                                             QUrl(fragment.charFormat().toImageFormat().name()))
                                         .value<QImage>();
                // Each character of the fragment is one picture (Qt merges neighbours of equal format).
                for (int offset = 0; offset < fragment.length(); ++offset)
                    ranges.push_back({fragment.position() + offset, 1, *attachment, shown});
            }
        }
    return ranges;
}

// Positions refer to the document passed in and hold only until its text changes. Each replacement
// sets just family, PostScript name, size, weight and slant, so merging it leaves colour,
// underline and the rest of the run alone. Weight is reduced to bold or normal, in step with the
// four Helvetica faces.
std::vector<FontReplacement> replaceSystemFonts(const QTextDocument& text)
{
    std::vector<FontReplacement> replacements;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
            const QTextFragment fragment = iterator.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!CharacterFormat::family(format).startsWith(u'.'))
                continue;
            const bool bold = CharacterFormat::isBold(format);
            const bool italic = format.fontItalic();
            QTextCharFormat font;
            CharacterFormat::setFamily(font, QStringLiteral("Helvetica"));
            CharacterFormat::setPostScriptName(font, bold && italic ? QStringLiteral("Helvetica-BoldOblique")
                                                     : italic      ? QStringLiteral("Helvetica-Oblique")
                                                     : bold        ? QStringLiteral("Helvetica-Bold")
                                                                   : QStringLiteral("Helvetica"));
            font.setFontPointSize(CharacterFormat::pointSize(format));
            font.setFontWeight(bold ? QFont::Bold : QFont::Normal);
            font.setFontItalic(italic);
            replacements.push_back({fragment.position(), fragment.length(), font});
        }
    return replacements;
}

// The text element must sit in a run with a parent, and its text must contain the token. As an
// example, a run with properties, a tab, the text "abTOKENcd" and a break becomes a run with
// properties, tab and "ab", then the drawing, then a run with properties, "cd" and the break.
void placeDrawing(XmlDocument& document, const XmlNode& textElement, const QString& token, const XmlNode& drawing)
{
    XmlNode run = *textElement.parent();
    XmlNode paragraph = *run.parent();
    const QString text = textElement.text();
    const qsizetype at = text.indexOf(token);
    const QString before = text.left(at);
    const QString after = text.mid(at + token.size());

    XmlNode beforeRun = textRun(document, before, run);
    XmlNode afterRun = textRun(document, after, run);
    bool beforeHasContent = !before.isEmpty();
    bool afterHasContent = !after.isEmpty();
    // textRun put the text last (before) and first (after); the other children go around it.
    const std::vector<XmlNode> children = run.children();
    const auto found = std::find(children.begin(), children.end(), textElement);
    // The index just ahead of the text, or the end when there is none. With run properties and the
    // text "ab" the new run has two children, so insertion starts at 1, and each further child
    // goes in behind the previous one while the text stays last.
    int beforeInsert = static_cast<int>(beforeRun.children().size()) - (before.isEmpty() ? 0 : 1);
    for (auto child = children.begin(); child != found; ++child) {
        if (isRunProperties(*child))
            continue;
        beforeRun.insertChild(beforeInsert++, document.copy(*child));
        beforeHasContent = true;
    }
    for (auto child = found == children.end() ? found : found + 1; child != children.end(); ++child) {
        if (isRunProperties(*child))
            continue;
        afterRun.appendChild(document.copy(*child));
        afterHasContent = true;
    }

    // The position has to be read before detaching, as a node outside the tree has none. If the
    // run stood at index 3, the earlier part goes to 3, the drawing to 4 and the later part to 5;
    // a part left out moves the rest up by one.
    int index = run.indexInParent();
    run.detach();
    if (beforeHasContent)
        paragraph.insertChild(index++, beforeRun);
    paragraph.insertChild(index++, drawing);
    if (afterHasContent)
        paragraph.insertChild(index, afterRun);
}

// Run properties are copied first because Word expects them as the first child of a run. Empty
// text gives a run with no text element at all, which placeDrawing counts on when it works out
// where to insert.
XmlNode textRun(XmlDocument& document, const QString& text, const XmlNode& modelRun)
{
    XmlNode run = document.createElementLike(modelRun, QStringLiteral("r"));
    for (const XmlNode& child : modelRun.children())
        if (isRunProperties(child))
            run.appendChild(document.copy(child));
    if (!text.isEmpty()) {
        XmlNode textElement = document.createElementLike(modelRun, QStringLiteral("t"), text);
        // Without this attribute Word drops spaces at the ends of the text. Splitting "see TOKEN
        // here" leaves "see " and " here", and both of those spaces matter.
        textElement.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        run.appendChild(textElement);
    }
    return run;
}

void checkPictures(const QTextDocument& text)
{
    // Runs the same decoding step as the export and keeps only its exception, so the first picture
    // in text order that fails decides the refusal.
    for (const AttachmentRange& range : collectAttachments(text)) {
        checkCancellation();
        (void)pictureOf(range);
    }
}

QByteArray writeDocument(const QTextDocument& text, const DocumentAttributes& attributes, OutputFormat format)
{
    const std::unique_ptr<QTextDocument> copy(text.clone());
    const std::vector<AttachmentRange> attachments = collectAttachments(text);
    std::vector<ImagePart> images;
    // Goes from the last picture to the first because a token is longer than the single character
    // it replaces. With pictures at 5 and 9, replacing the one at 5 first would shift the other
    // away from 9, whereas backwards every position still to come stays valid in the clone.
    for (auto pair = attachments.rbegin(); pair != attachments.rend(); ++pair) {
        checkCancellation();
        const QImage image = pictureOf(*pair);
        ImagePart part;
        std::tie(part.file, part.fileType) = pictureFile(pair->attachment.fileBytes, image);
        part.token = QStringLiteral("SRNIMAGE") + Uuid::random().toHex();
        part.size = displaySize(pair->attachment, image);
        part.pixels = QSizeF(image.size());
        QTextCursor cursor(copy.get());
        cursor.setPosition(pair->position);
        cursor.setPosition(pair->position + pair->length, QTextCursor::KeepAnchor);
        // The format is read from the untouched original, where the position holds regardless of
        // what was already replaced. Inserting over the selection removes the picture character.
        cursor.insertText(part.token, withoutAttachment(CharacterFormat::at(text, pair->position)));
        images.push_back(std::move(part));
    }

    // Must come after the tokens are in, since the positions are taken from the clone and
    // inserting tokens would shift them. Tokens in a private system font are covered as well.
    for (const FontReplacement& replacement : replaceSystemFonts(*copy)) {
        QTextCursor cursor(copy.get());
        cursor.setPosition(replacement.position);
        cursor.setPosition(replacement.position + replacement.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(replacement.font);
    }

    // Checked before the writer runs; otherwise the tokens themselves would end up as visible text
    // in an output that has no step to replace them.
    if (!images.empty() && format != OutputFormat::rtf && format != OutputFormat::html && format != OutputFormat::docx)
        throw ConversionError(QStringLiteral("Embedded images are not supported in that output."));
    const QByteArray written = platformWriter(*copy, attributes, format);
    // Without pictures the writer's bytes are passed on untouched, so a Word package is not
    // unpacked and rebuilt for nothing.
    if (images.empty())
        return written;
    switch (format) {
    case OutputFormat::html:
        return htmlForm(written, images);
    case OutputFormat::rtf:
        return rtfForm(written, images);
    // Only docx can arrive here, as the check above has turned away every other format when there
    // are pictures.
    default:
        return wordForm(written, images);
    }
}

} // namespace sorvane::DOCXPackage
