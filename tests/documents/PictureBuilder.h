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

// A PNG whose header states the size while its pixels are those of one: a small file that would cost a huge
// bitmap if it were decoded before its size is looked at.
inline QByteArray buildPictureClaimingSize(quint32 width, quint32 height)
{
    QByteArray bytes = buildPicture(1, 1, "PNG");
    const auto put32 = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, width);
    put32(20, height);
    // The header chunk's CRC-32 over its type and data.
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 12; i < 29; ++i) {
        crc ^= static_cast<quint8>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    return bytes;
}

} // namespace sorvane::test
