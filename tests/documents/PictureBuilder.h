#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <stdexcept>

namespace sorvane::test {

// A picture file of the size in one colour, encoded in the format ("PNG", "JPEG").
inline QByteArray buildPicture(int width, int height, const char* format = "PNG", QColor color = QColor(200, 30, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot encode a test picture");
    return bytes;
}

} // namespace sorvane::test
