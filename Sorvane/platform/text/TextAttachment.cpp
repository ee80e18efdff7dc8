#include "platform/text/TextAttachment.h"

#include <QHash>
#include <QImage>
#include <QTextCursor>
#include <QThread>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <atomic>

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
            picture.loadFromData(attachment.fileBytes);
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
