/*
 * Gives the text layout a picture's size in its line, taken from the format first and worked out
 * from the bitmap where a side is missing.
 */
#include "documents/PdfPictureSizes.h"

#include <QImage>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

namespace sorvane {

QSizeF PdfPictureSizes::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    const QTextImageFormat image = format.toImageFormat();
    QSizeF size(image.width(), image.height());
    if (size.width() > 0 && size.height() > 0)
        return size;
    // A picture without a size of its own shows its pixels as points.
    const QImage bitmap = document->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    if (bitmap.isNull())
        return QSizeF(0, 0);
    // A missing side follows the bitmap's proportions: width 100 for 400 by 200 pixels gives a
    // height of 50.
    if (size.width() > 0)
        return QSizeF(size.width(), size.width() * bitmap.height() / bitmap.width());
    if (size.height() > 0)
        return QSizeF(size.height() * bitmap.width() / bitmap.height(), size.height());
    return QSizeF(bitmap.size());
}

} // namespace sorvane
