/*
 * Builds a complete BMP in one zero-filled buffer: a 54-byte header block, then each row with its
 * bytes reordered from RGBA to blue, green, red. Header fields and row padding that are never
 * written stay zero. The fourth byte of every input pixel is ignored, so transparent pixels keep
 * whatever colour they store.
 */
#include "platform/image/ImageEncoderSet.h"

#include <QtEndian>

namespace sorvane {

namespace {

void putLittleEndian(char* at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

// 24 bits a pixel, rows bottom-up and padded to four bytes, 72 DPI stated.
std::optional<QByteArray> encodeBmp(const QImage& image)
{
    // Five pixels take 15 bytes, rounded up to 16.
    const std::int64_t rowBytes = (std::int64_t(image.width()) * 3 + 3) / 4 * 4;
    const std::int64_t dataSize = rowBytes * image.height();
    const std::int64_t fileSize = 54 + dataSize;
    // Tested before allocating, so an oversized picture costs no memory.
    if (fileSize > 0x7FFFFFFF)
        return std::nullopt;
    QByteArray output(qsizetype(fileSize), '\0');
    char* header = output.data();
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(header + 2, std::uint32_t(fileSize), 4);
    putLittleEndian(header + 10, 54, 4);
    putLittleEndian(header + 14, 40, 4);
    putLittleEndian(header + 18, std::uint32_t(image.width()), 4);
    putLittleEndian(header + 22, std::uint32_t(image.height()), 4);
    putLittleEndian(header + 26, 1, 2);
    putLittleEndian(header + 28, 24, 2);
    putLittleEndian(header + 34, std::uint32_t(dataSize), 4);
    putLittleEndian(header + 38, 2835, 4);
    putLittleEndian(header + 42, 2835, 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        // A positive height means bottom-up: of three rows, y = 0 lands two rows past the header.
        char* out = output.data() + 54 + rowBytes * (image.height() - 1 - y);
        for (int x = 0, width = image.width(); x < width; ++x) {
            out[x * 3] = char(in[x * 4 + 2]);
            out[x * 3 + 1] = char(in[x * 4 + 1]);
            out[x * 3 + 2] = char(in[x * 4]);
        }
    }
    return output;
}

} // namespace sorvane
