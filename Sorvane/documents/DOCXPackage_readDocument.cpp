#include "documents/DOCXPackageRichText.h"

#include "documents/DocxReader.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/Uuid.h"
#include "wordpackage/DOCXPackage.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace sorvane::DOCXPackage {
namespace {

constexpr double emuPerPoint = 12700;

QString legacyRefusal()
{
    return QStringLiteral("This Word document contains a legacy drawing or embedded object that cannot be preserved. "
                          "Export it from Word as PDF for exact appearance.");
}

// Shared by the checks in pictureOf that find no single embedded picture behind a drawing.
QString drawingRefusal()
{
    return QStringLiteral("This Word document contains a chart, linked image, or drawing that cannot be preserved. "
                          "Export it from Word as PDF for exact appearance.");
}

struct Picture {
    QString token;
    QByteArray bytes;
    // The bytes decoded, within the picture limit: the bitmap the attachment shows.
    QImage image;
    QSizeF size;
};

// The part a relationship target names: relative targets are percent-decoded (when they decode) and resolved
// against the main document's folder; absolute ones are taken as they stand.
QString partName(const QString& target)
{
    // Part names in the map have no leading slash, so "/word/media/a.png" becomes
    // "word/media/a.png".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString decoded = target;
    const QByteArray bytes = QByteArray::fromPercentEncoding(target.toUtf8());
    // Stateless makes a sequence cut off at the end count as an error, so such a target keeps its
    // undecoded form.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        decoded = text;
    // "media/a%20b.png" becomes "word/media/a b.png", and "../media/a.png" becomes "media/a.png".
    // The slash put in front for cleanPath is taken off again.
    return QDir::cleanPath(QStringLiteral("/word/") + decoded).mid(1);
}

// The EMU value of an extent attribute: the whole value a number, without surrounding spaces.
std::optional<double> emu(const XmlNode& extent, const char* name)
{
    // A missing, empty or padded value gives no result, and the caller then keeps the picture's
    // own measure for that side. The sign and finiteness of a parsed number are checked in
    // pictureOf.
    const std::optional<QString> value = extent.attribute(QLatin1String(name));
    if (!value || value->isEmpty() || value->trimmed() != *value)
        return std::nullopt;
    bool ok = false;
    const double number = value->toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// The pictures decoded so far, by part name: a part many drawings show is decoded once.
using DecodedParts = std::map<QString, QImage>;

Picture pictureOf(XmlDocument& document, XmlDocument& relationships, const XmlNode& drawing,
    const std::map<QString, QByteArray>& parts, DecodedParts& decoded)
{
    // A text box's text would go with the drawing the token replaces; it is refused like a legacy drawing.
    if (!document.select(QStringLiteral(".//*[local-name()='txbx' or local-name()='txbxContent']"), drawing).empty())
        throw ConversionError(legacyRefusal());
    const std::vector<XmlNode> blips = document.select(QStringLiteral(".//*[local-name()='blip']"), drawing);
    if (blips.size() != 1 || !blips.front().isElement())
        throw ConversionError(drawingRefusal());
    const std::vector<XmlNode> embeds = document.select(QStringLiteral("@*[local-name()='embed']"), blips.front());
    if (embeds.empty())
        throw ConversionError(drawingRefusal());
    // Only a picture becomes a picture: a shape filled with one, or a group holding one beside other shapes,
    // would lose its outline, its other shapes and their text.
    const std::vector<XmlNode> graphics = document.select(QStringLiteral(".//*[local-name()='graphicData']"), drawing);
    const std::vector<XmlNode> content = graphics.size() == 1 ? graphics.front().childElements() : std::vector<XmlNode>();
    if (content.size() != 1 || content.front().localName() != QLatin1String("pic")
        || document.select(QStringLiteral("ancestor::*[local-name()='pic']"), blips.front()).empty())
        throw ConversionError(legacyRefusal());
    const QString embed = embeds.front().text();

    std::optional<XmlNode> relationship;
    for (const XmlNode& node : relationships.select(QStringLiteral("//*[local-name()='Relationship']")))
        if (node.isElement() && node.attribute(QStringLiteral("Id")) == embed) {
            relationship = node;
            break;
        }
    if (!relationship || relationship->attribute(QStringLiteral("TargetMode")) == QLatin1String("External"))
        throw ConversionError(drawingRefusal());
    const std::optional<QString> target = relationship->attribute(QStringLiteral("Target"));
    if (!target)
        throw ConversionError(drawingRefusal());

    const auto part = parts.find(partName(*target));
    QImage image;
    if (part != parts.end()) {
        auto known = decoded.find(part->first);
        if (known == decoded.end())
            known = decoded.emplace(part->first, decodePicture(part->second)).first;
        image = known->second;
    }
    if (image.isNull())
        throw ConversionError(QStringLiteral("An embedded Word image is missing or unsupported."));

    const QSizeF own = naturalSize(image);
    double width = own.width() * emuPerPoint;
    double height = own.height() * emuPerPoint;
    const std::vector<XmlNode> extents = document.select(QStringLiteral(".//*[local-name()='extent']"), drawing);
    if (!extents.empty() && extents.front().isElement()) {
        width = emu(extents.front(), "cx").value_or(width);
        height = emu(extents.front(), "cy").value_or(height);
    }
    if (!std::isfinite(width) || width <= 0 || !std::isfinite(height) || height <= 0)
        throw ConversionError(QStringLiteral("An embedded Word image has invalid dimensions."));
    return Picture{QStringLiteral("SRNIMAGE") + Uuid::random().toHex(), part->second, image,
        QSizeF(width / emuPerPoint, height / emuPerPoint)};
}

} // namespace

QSizeF naturalSize(const QImage& image)
{
    const double xDpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 72.0;
    const double yDpi = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 72.0;
    return QSizeF(image.width() * 72.0 / xDpi, image.height() * 72.0 / yDpi);
}

namespace {

// Whether the reader's header states a size within the picture limit.
bool statesSizeWithinLimit(QImageReader& reader)
{
    const QSize size = reader.size();
    return size.isValid() && !size.isEmpty() && std::int64_t{size.width()} * size.height() <= largestPicturePixels;
}

} // namespace

QImage decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    if (!statesSizeWithinLimit(reader))
        return QImage();
    // PNG through the reader that keeps libpng's messages to itself.
    if (reader.format() == "png")
        return decodeAttachmentPicture(bytes).image;
    return reader.read();
}

AttributedDocument readDocument(QByteArrayView bytes)
{
    std::map<QString, QByteArray> parts = extractParts(bytes);
    const auto main = parts.find(QString(mainDocumentPartName));
    if (main == parts.end())
        throw ConversionError(QStringLiteral("The Word document is incomplete."));
    XmlDocument document = XmlDocument::parse(main->second);
    if (!document.select(QStringLiteral("//*[local-name()='object' or local-name()='pict' or local-name()='altChunk']")).empty())
        throw ConversionError(legacyRefusal());
    // Our Word reader reads the parts the package was validated and unpacked into, which are exactly what it
    // would unpack from the original bytes, or from the package rebuilt from them, itself.
    const std::vector<XmlNode> drawings = document.select(QStringLiteral("//*[local-name()='drawing']"));
    if (drawings.empty())
        return DocxReader::read(parts);

    const auto relationshipsPart = parts.find(QString(documentRelationshipsPartName));
    if (relationshipsPart == parts.end())
        throw ConversionError(QStringLiteral("The Word document's image relationships are missing."));
    XmlDocument relationships = XmlDocument::parse(relationshipsPart->second);

    std::vector<Picture> pictures;
    DecodedParts decoded;
    for (const XmlNode& drawing : drawings) {
        checkCancellation();
        pictures.push_back(pictureOf(document, relationships, drawing, parts, decoded));
        const std::optional<XmlNode> parent = drawing.parent();
        if (!parent || !parent->isElement())
            throw ConversionError(QStringLiteral("The Word drawing structure is invalid."));
        const int index = drawing.indexInParent();
        XmlNode copy = drawing;
        copy.detach();
        XmlNode parentNode = *parent;
        parentNode.insertChild(index, document.createElementLike(parentNode, QStringLiteral("t"), pictures.back().token));
    }

    main->second = document.serialize();
    AttributedDocument result = DocxReader::read(parts);

    for (const Picture& picture : pictures) {
        QTextCursor found = result.text->find(picture.token, 0, QTextDocument::FindCaseSensitively);
        if (found.isNull())
            throw ConversionError(QStringLiteral("An embedded Word image could not be placed with its text."));
        const QTextCharFormat format = found.charFormat();
        found.removeSelectedText();
        // The attachment shows the bitmap decoded (within the limit) above, rather than decoding the bytes
        // again.
        TextAttachment{.fileBytes = picture.bytes, .bounds = picture.size, .cellSize = picture.size}.insert(
            found, format, picture.image);
    }
    return result;
}

} // namespace sorvane::DOCXPackage
