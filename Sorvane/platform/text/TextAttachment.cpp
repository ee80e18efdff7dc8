/*
 * Keeps a picture in a QTextDocument as one image character whose format carries the file bytes
 * and sizes as user properties, and reads them back from such a format. Inserting builds the
 * format, registers the decoded picture as a resource under a fresh name, then places the
 * character. Reading goes by a marker property, so an image without it is no attachment.
 */
#include "text/TextAttachment.h"

#include <QImage>
#include <QTextCursor>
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
    // One atomic counter serves all documents and threads, so two attachments do not replace each
    // other's resource.
    static std::atomic<unsigned long long> counter{0};
    return QStringLiteral("srn-attachment:") + QString::number(++counter);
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
    QTextImageFormat image;
    // Merged first, so that the name, marker and bytes set below win over the same properties in
    // the given format.
    image.merge(format);
    const QString name = newResourceName();
    image.setName(name);
    image.setProperty(isAttachmentProperty, true);
    image.setProperty(fileBytesProperty, fileBytes);
    if (!cellSize.isEmpty())
        image.setProperty(cellSizeProperty, cellSize);
    if (!bounds.isEmpty())
        image.setProperty(boundsProperty, bounds);
    QImage picture;
    picture.loadFromData(fileBytes);
    // Bounds win over the cell size, and that over the picture's pixel size: without bounds, an
    // 800 by 600 picture in a 40 by 30 cell shows at 40 by 30.
    QSizeF shown = bounds;
    if (shown.isEmpty() && !cellSize.isEmpty())
        shown = cellSize;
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

} // namespace sorvane
