#pragma once

#include <QObject>
#include <QTextObjectInterface>

namespace sorvane {

// The size Qt's text layout gives a picture in a line: exactly its format's width and height, in points. Qt's
// own picture handler scales them by the paint device's resolution against 96 dots per inch, which on a
// device of points shrinks every picture to three quarters, and rounds them to whole units.
class PdfPictureSizes final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    // Pictures are drawn by the PDF writer from the line's positions; the layout draws nothing.
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

} // namespace sorvane
