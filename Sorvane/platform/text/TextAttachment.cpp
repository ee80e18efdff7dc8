#include "platform/text/TextAttachment.h"

#include <QHash>
#include <QImage>
#include <QTextCursor>
#include <QThread>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <png.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace sorvane {
namespace {

// Properties of our own on the image format.
constexpr int fileBytesProperty = QTextFormat::UserProperty + 0x5301;
constexpr int cellSizeProperty = QTextFormat::UserProperty + 0x5302;
constexpr int isAttachmentProperty = QTextFormat::UserProperty + 0x5303;
// The bounds as the document gave them; the image format's own width and height are what layout shows.
constexpr int boundsProperty = QTextFormat::UserProperty + 0x5304;

QString newResourceName()
{
    // One atomic counter serves all documents and threads, so two attachments do not replace each
    // other's resource.
    static std::atomic<unsigned long long> counter{0};
    return QStringLiteral("srn-attachment:") + QString::number(++counter);
}

// The bitmaps decoded for a document's attachments, by the bytes they were decoded from. A document that
// refers to one picture many times then holds its bitmap once (QImage shares its pixels between copies);
// the bitmaps live as long as the document, as its resources do.
class DecodedPictures : public QObject {
public:
    explicit DecodedPictures(QTextDocument* document)
        : QObject(document)
    {
        setObjectName(objectNameOf());
    }

    static QString objectNameOf() { return QStringLiteral("srn-attachment-pictures"); }

    // The document's bitmaps; none for a document of another thread, which cannot take a child here.
    static DecodedPictures* of(QTextDocument& document)
    {
        if (document.thread() != QThread::currentThread())
            return nullptr;
        const auto children = document.findChildren<QObject*>(objectNameOf(), Qt::FindDirectChildrenOnly);
        for (QObject* child : children)
            if (auto* pictures = dynamic_cast<DecodedPictures*>(child))
                return pictures;
        return new DecodedPictures(&document);
    }

    QHash<QByteArray, QImage> images;
};

void insertAttachment(const TextAttachment& attachment, QTextCursor& cursor, const QTextCharFormat& format,
    const QImage* decoded)
{
    QTextImageFormat image;
    image.merge(format);
    const QString name = newResourceName();
    image.setName(name);
    image.setProperty(isAttachmentProperty, true);
    image.setProperty(fileBytesProperty, attachment.fileBytes);
    if (!attachment.cellSize.isEmpty())
        image.setProperty(cellSizeProperty, attachment.cellSize);
    if (!attachment.bounds.isEmpty())
        image.setProperty(boundsProperty, attachment.bounds);
    DecodedPictures* pictures = DecodedPictures::of(*cursor.document());
    QImage picture;
    if (pictures && pictures->images.contains(attachment.fileBytes)) {
        picture = pictures->images.value(attachment.fileBytes);
    } else {
        if (decoded)
            picture = *decoded;
        else
            picture = decodeAttachmentPicture(attachment.fileBytes).image;
        if (pictures)
            pictures->images.insert(attachment.fileBytes, picture);
    }
    QSizeF shown = attachment.bounds;
    if (shown.isEmpty() && !attachment.cellSize.isEmpty())
        shown = attachment.cellSize;
    if (shown.isEmpty() && !picture.isNull())
        shown = QSizeF(picture.size());
    if (!shown.isEmpty()) {
        image.setWidth(shown.width());
        image.setHeight(shown.height());
    }
    if (!picture.isNull())
        cursor.document()->addResource(QTextDocument::ImageResource, QUrl(name), picture);
    cursor.insertImage(image);
}

} // namespace

namespace {

// The bitmaps a picture may decode to: at most this many bytes of pixels.
constexpr std::int64_t largestPngPixelBytes = 256 * 1024 * 1024;

// The resolution a PNG states in its pHYs chunk (pixels per metre), which the simplified reader does not give.
void setResolutionFromPhys(QImage& image, const QByteArray& bytes)
{
    const auto u32 = [&bytes](qsizetype at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16)
            | (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    for (qsizetype at = 8; at + 8 <= bytes.size();) {
        const std::uint32_t length = u32(at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        if (type == "IDAT" || length > std::uint32_t(bytes.size()))
            return;
        if (type == "pHYs" && length == 9 && at + 8 + 9 <= bytes.size()) {
            const std::uint32_t x = u32(at + 8);
            const std::uint32_t y = u32(at + 12);
            if (bytes[at + 16] == 1 && x > 0 && y > 0 && x <= 0x7FFFFFFF && y <= 0x7FFFFFFF) {
                image.setDotsPerMeterX(static_cast<int>(x));
                image.setDotsPerMeterY(static_cast<int>(y));
            }
            return;
        }
        at += 12 + static_cast<qsizetype>(length);
    }
}

// PNG through libpng's simplified reader, which keeps its messages in the image record instead of printing
// them (Qt's PNG reader leaves libpng's errors to its default handler, which writes to standard error).
DecodedPicture decodePng(const QByteArray& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const auto failure = [&image](const char* fallback) {
        const QString message = QString::fromUtf8(image.message[0] ? image.message : fallback);
        png_image_free(&image);
        return DecodedPicture{QImage(), QStringLiteral("libpng: ") + message};
    };
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), static_cast<size_t>(bytes.size())))
        return failure("unreadable header");
    image.format = PNG_FORMAT_BGRA;
    if (std::int64_t{image.width} * image.height * 4 > largestPngPixelBytes) {
        png_image_free(&image);
        return DecodedPicture{QImage(), QStringLiteral("the picture is too large")};
    }
    QImage result(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32);
    if (result.isNull()) {
        png_image_free(&image);
        return DecodedPicture{QImage(), QStringLiteral("the picture is too large")};
    }
    if (!png_image_finish_read(&image, nullptr, result.bits(), static_cast<png_int_32>(result.bytesPerLine()), nullptr))
        return failure("unreadable data");
    png_image_free(&image);
    setResolutionFromPhys(result, bytes);
    return DecodedPicture{result, QString()};
}

} // namespace

DecodedPicture decodeAttachmentPicture(const QByteArray& bytes)
{
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.startsWith(pngSignature))
        return decodePng(bytes);
    QImage image;
    if (!image.loadFromData(bytes))
        return DecodedPicture{QImage(), QString()};
    return DecodedPicture{image, QString()};
}

std::optional<TextAttachment> TextAttachment::fromFormat(const QTextFormat& format)
{
    if (!format.isImageFormat() || !format.boolProperty(isAttachmentProperty))
        return std::nullopt;
    const QTextImageFormat image = format.toImageFormat();
    TextAttachment attachment;
    attachment.fileBytes = image.property(fileBytesProperty).toByteArray();
    attachment.bounds = image.property(boundsProperty).toSizeF();
    attachment.cellSize = image.property(cellSizeProperty).toSizeF();
    return attachment;
}

void TextAttachment::insert(QTextCursor& cursor) const
{
    insert(cursor, cursor.charFormat());
}

void TextAttachment::insert(QTextCursor& cursor, const QTextCharFormat& format) const
{
    insertAttachment(*this, cursor, format, nullptr);
}

void TextAttachment::insert(QTextCursor& cursor, const QTextCharFormat& format, const QImage& decoded) const
{
    insertAttachment(*this, cursor, format, &decoded);
}

} // namespace sorvane
