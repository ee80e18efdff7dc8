#pragma once

// Builds the pictures the converter tests read: files written by Qt's own writers, and files assembled byte by
// byte where the tests need what those writers never write (EXIF orientations, resolution units, several
// pages or frames, GIF disposal, animated WebP, headers that lie).

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace sorvane::test {

inline void putBig(QByteArray& out, std::uint32_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        out.append(char((std::uint64_t(value) >> (8 * i)) & 0xFF));
}

inline void putLittle(QByteArray& out, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(char((std::uint64_t(value) >> (8 * i)) & 0xFF));
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the fixture");
}

// Encodes with Qt's writer of the format ("png", "jpeg", "webp", "bmp", "tiff").
inline QByteArray encodeWithQt(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("Qt could not write the fixture");
    return bytes;
}

// A picture of four solid quadrants, so that where each corner went shows how it was turned.
struct Quadrants {
    QColor topLeft{255, 0, 0};
    QColor topRight{0, 255, 0};
    QColor bottomLeft{0, 0, 255};
    QColor bottomRight{255, 255, 0};
};

inline QImage quadrantImage(int width, int height, const Quadrants& colours = {})
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, colours.topLeft);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, colours.topRight);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, colours.bottomLeft);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, colours.bottomRight);
    return image;
}

// An EXIF block (big-endian TIFF structure) holding only an orientation.
inline QByteArray exifWithOrientation(int orientation)
{
    QByteArray exif("MM\0*", 4);
    putBig(exif, 8, 4);
    putBig(exif, 1, 2);
    putBig(exif, 274, 2);
    putBig(exif, 3, 2);
    putBig(exif, 1, 4);
    putBig(exif, std::uint32_t(orientation), 2);
    putBig(exif, 0, 2);
    putBig(exif, 0, 4);
    return exif;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    putBig(chunk, std::uint32_t(data.size()), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    putBig(chunk, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), 4);
    return chunk;
}

// Inserts a chunk right after IHDR.
inline QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data)
{
    const qsizetype afterHeader = 8 + 25;
    return png.left(afterHeader) + pngChunk(type, data) + png.mid(afterHeader);
}

inline QByteArray pngWithOrientation(const QImage& image, int orientation)
{
    return withPngChunk(encodeWithQt(image, "png"), "eXIf", exifWithOrientation(orientation));
}

// A MNG animation of the canvas's size, each frame an embedded PNG (written by Qt) shown in turn.
inline QByteArray mngFile(int width, int height, const std::vector<QImage>& frames)
{
    QByteArray header;
    putBig(header, std::uint32_t(width), 4);
    putBig(header, std::uint32_t(height), 4);
    putBig(header, 10, 4); // ticks a second
    putBig(header, 0, 4); // layer count unstated
    putBig(header, 0, 4); // frame count unstated
    putBig(header, 0, 4); // play time unstated
    putBig(header, 1, 4); // simplicity profile: valid, nothing else claimed
    QByteArray out = QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", header);
    for (const QImage& frame : frames)
        out += encodeWithQt(frame, "png").mid(8);
    return out + pngChunk("MEND", {});
}

// A frame of an animated PNG: its picture (written as 8-bit RGBA), where it lies, and how it is drawn and
// disposed of. sequence numbers and extents may be made to lie.
struct ApngFrame {
    QImage image;
    int left = 0, top = 0;
    // 0 none, 1 background, 2 previous.
    int disposal = 0;
    // 0 source, 1 over.
    int blending = 0;
    // The stated size when not the picture's own.
    int statedWidth = 0;
    int statedHeight = 0;
};

// The data of a PNG's image data chunks, joined.
inline QByteArray pngImageData(const QByteArray& png)
{
    QByteArray data;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | std::uint8_t(png[at + i]);
        if (png.mid(at + 4, 4) == "IDAT")
            data += png.mid(at + 8, length);
        at += 12 + qsizetype(length);
    }
    return data;
}

struct ApngOptions {
    // The default image shown by readers without animation, and not a frame, when set.
    QImage separateDefaultImage{};
    // Added to every sequence number from this one on (0 leaves them true).
    int sequenceSkipFrom = 0;
    // The frame count acTL states; 0 states the true one.
    std::uint32_t statedFrameCount = 0;
};

inline QByteArray apngFile(int width, int height, const std::vector<ApngFrame>& frames, const ApngOptions& options = {})
{
    const auto rgba = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGBA8888); };
    QByteArray header;
    putBig(header, std::uint32_t(width), 4);
    putBig(header, std::uint32_t(height), 4);
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    QByteArray out = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    QByteArray control;
    putBig(control, options.statedFrameCount ? options.statedFrameCount : std::uint32_t(frames.size()), 4);
    putBig(control, 0, 4);
    out += pngChunk("acTL", control);
    std::uint32_t sequence = 0;
    const auto nextSequence = [&sequence, &options] {
        const std::uint32_t value = sequence++;
        return options.sequenceSkipFrom != 0 && value >= std::uint32_t(options.sequenceSkipFrom) ? value + 1 : value;
    };
    const bool separate = !options.separateDefaultImage.isNull();
    if (separate)
        out += pngChunk("IDAT", pngImageData(encodeWithQt(rgba(options.separateDefaultImage), "png")));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ApngFrame& frame = frames[i];
        QByteArray fctl;
        putBig(fctl, nextSequence(), 4);
        putBig(fctl, std::uint32_t(frame.statedWidth ? frame.statedWidth : frame.image.width()), 4);
        putBig(fctl, std::uint32_t(frame.statedHeight ? frame.statedHeight : frame.image.height()), 4);
        putBig(fctl, std::uint32_t(frame.left), 4);
        putBig(fctl, std::uint32_t(frame.top), 4);
        putBig(fctl, 1, 2);
        putBig(fctl, 10, 2);
        fctl.append(char(frame.disposal));
        fctl.append(char(frame.blending));
        out += pngChunk("fcTL", fctl);
        const QByteArray data = pngImageData(encodeWithQt(rgba(frame.image), "png"));
        if (i == 0 && !separate) {
            out += pngChunk("IDAT", data);
        } else {
            QByteArray fdat;
            putBig(fdat, nextSequence(), 4);
            out += pngChunk("fdAT", fdat + data);
        }
    }
    return out + pngChunk("IEND", {});
}

// A PNG whose header states a size its data does not hold.
inline QByteArray pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    QByteArray header;
    putBig(header, width, 4);
    putBig(header, height, 4);
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IEND", {});
}

inline QByteArray jpegWithExifOrientation(const QImage& image, int orientation)
{
    const QByteArray jpeg = encodeWithQt(image.convertToFormat(QImage::Format_RGB32), "jpeg", 95);
    QByteArray segment("\xFF\xE1", 2);
    const QByteArray body = QByteArray("Exif\0\0", 6) + exifWithOrientation(orientation);
    putBig(segment, std::uint32_t(body.size() + 2), 2);
    segment += body;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A baseline TIFF of uncompressed RGB pages, each with optional resolution tags and orientation.
struct TiffPage {
    QImage image;
    // Rational resolution numerator/denominator; a zero denominator leaves the tags out.
    std::uint32_t resolutionNumerator = 0;
    std::uint32_t resolutionDenominator = 0;
    std::uint16_t resolutionUnit = 2;
    std::uint16_t orientation = 0; // 0 leaves the tag out
};

// BigTIFF (big = true) stores the same directories with eight-byte offsets and counts.
inline QByteArray tiffFile(const std::vector<TiffPage>& pages, bool big = false)
{
    const int offsetSize = big ? 8 : 4;
    QByteArray out = big ? QByteArray("II+\0\x08\0\0\0", 8) : QByteArray("II*\0", 4);
    putLittle(out, 0, offsetSize); // patched to the first directory
    std::vector<qsizetype> nextPointers{big ? 8 : 4};
    for (const TiffPage& page : pages) {
        const QImage rgb = page.image.convertToFormat(QImage::Format_RGB888);
        const qsizetype stripOffset = out.size();
        for (int y = 0; y < rgb.height(); ++y)
            out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        const std::uint32_t stripBytes = std::uint32_t(rgb.width() * 3 * rgb.height());
        if (out.size() % 2)
            out.append('\0');
        const qsizetype bitsOffset = out.size();
        putLittle(out, 8, 2);
        putLittle(out, 8, 2);
        putLittle(out, 8, 2);
        out.append(2, '\0');
        const qsizetype resolutionOffset = out.size();
        putLittle(out, page.resolutionNumerator, 4);
        putLittle(out, page.resolutionDenominator, 4);

        struct Entry {
            std::uint16_t tag, type;
            std::uint32_t count, value;
        };
        std::vector<Entry> entries{{256, 4, 1, std::uint32_t(rgb.width())},
                                   {257, 4, 1, std::uint32_t(rgb.height())},
                                   {258, 3, 3, std::uint32_t(bitsOffset)},
                                   {259, 3, 1, 1},
                                   {262, 3, 1, 2},
                                   {273, 4, 1, std::uint32_t(stripOffset)}};
        if (page.orientation != 0)
            entries.push_back({274, 3, 1, page.orientation});
        entries.push_back({277, 3, 1, 3});
        entries.push_back({278, 4, 1, std::uint32_t(rgb.height())});
        entries.push_back({279, 4, 1, stripBytes});
        if (page.resolutionDenominator != 0) {
            entries.push_back({282, 5, 1, std::uint32_t(resolutionOffset)});
            entries.push_back({283, 5, 1, std::uint32_t(resolutionOffset)});
            entries.push_back({296, 3, 1, page.resolutionUnit});
        }
        const qsizetype directory = out.size();
        const std::uint32_t directoryOffset = std::uint32_t(directory);
        for (int i = 0; i < 4; ++i)
            out[nextPointers.back() + i] = char((directoryOffset >> (8 * i)) & 0xFF);
        putLittle(out, std::uint32_t(entries.size()), big ? 8 : 2);
        for (const Entry& entry : entries) {
            putLittle(out, entry.tag, 2);
            putLittle(out, entry.type, 2);
            putLittle(out, entry.count, offsetSize);
            if (big && entry.tag == 258) {
                // Values of up to eight bytes lie in a BigTIFF entry itself.
                for (int i = 0; i < 3; ++i)
                    putLittle(out, 8, 2);
                out.append(2, '\0');
                continue;
            }
            if (big && entry.type == 5) {
                putLittle(out, page.resolutionNumerator, 4);
                putLittle(out, page.resolutionDenominator, 4);
                continue;
            }
            // A single short sits at the start of the value field; the field's rest is zero.
            const int valueSize = entry.type == 3 && entry.count == 1 ? 2 : 4;
            putLittle(out, entry.value, valueSize);
            out.append(offsetSize - valueSize, '\0');
        }
        nextPointers.push_back(out.size());
        putLittle(out, 0, offsetSize);
    }
    return out;
}

// An uncompressed true-colour TGA of the format's second version: 32-bit BGRA rows from the top, and the
// footer that marks the version.
inline QByteArray tgaFile(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray out;
    out.append(char(0)); // no image identifier
    out.append(char(0)); // no colour map
    out.append(char(2)); // uncompressed true colour
    out.append(5, '\0'); // colour map specification
    putLittle(out, 0, 2);
    putLittle(out, 0, 2);
    putLittle(out, std::uint32_t(argb.width()), 2);
    putLittle(out, std::uint32_t(argb.height()), 2);
    out.append(char(32));
    out.append(char(0x28)); // eight alpha bits, first row at the top
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            out.append(char(qBlue(pixel)));
            out.append(char(qGreen(pixel)));
            out.append(char(qRed(pixel)));
            out.append(char(qAlpha(pixel)));
        }
    }
    putLittle(out, 0, 4); // no extension area
    putLittle(out, 0, 4); // no developer directory
    out.append("TRUEVISION-XFILE.", 17);
    out.append('\0');
    return out;
}

// An icon family of the blocks of several families (each written by Qt with one icon), in order.
inline QByteArray icnsFamily(const std::vector<QImage>& icons)
{
    QByteArray blocks;
    for (const QImage& icon : icons) {
        const QByteArray family = encodeWithQt(icon, "icns");
        qsizetype offset = 8;
        while (offset + 8 <= family.size()) {
            const qsizetype length = qsizetype(std::uint8_t(family[offset + 4])) << 24
                                     | qsizetype(std::uint8_t(family[offset + 5])) << 16
                                     | qsizetype(std::uint8_t(family[offset + 6])) << 8
                                     | qsizetype(std::uint8_t(family[offset + 7]));
            if (family.mid(offset, 4) != "TOC ")
                blocks += family.mid(offset, length);
            offset += length;
        }
    }
    QByteArray out("icns");
    putBig(out, std::uint32_t(8 + blocks.size()), 4);
    return out + blocks;
}

// GIF frames drawn from a four-colour palette (0 white, 1 red, 2 green, 3 blue).
struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    int colourIndex = 0;
    // 0 unspecified, 1 leave in place, 2 restore to background, 3 restore to previous.
    int disposal = 1;
};

// The LZW data of a frame of one colour, written with a clear code before every two literals so that every
// code stays three bits wide: large, but valid for every decoder.
inline QByteArray gifFrameData(int pixelCount, int colourIndex)
{
    std::vector<int> codes;
    for (int i = 0; i < pixelCount; ++i) {
        if (i % 2 == 0)
            codes.push_back(4); // clear
        codes.push_back(colourIndex);
    }
    codes.push_back(5); // end of information
    QByteArray packed;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const int code : codes) {
        bits |= std::uint32_t(code) << bitCount;
        bitCount += 3;
        while (bitCount >= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    if (bitCount > 0)
        packed.append(char(bits & 0xFF));
    QByteArray data(1, char(2)); // minimum code size
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        data.append(char(block.size()));
        data += block;
    }
    data.append('\0');
    return data;
}

inline QByteArray gifFile(int width, int height, const std::vector<GifFrame>& frames)
{
    QByteArray out("GIF89a", 6);
    putLittle(out, std::uint32_t(width), 2);
    putLittle(out, std::uint32_t(height), 2);
    out.append(char(0x81)); // global colour table of 4 entries
    out.append('\0');       // background colour index
    out.append('\0');
    out += QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 12);
    for (const GifFrame& frame : frames) {
        out += QByteArray("\x21\xF9\x04", 3);
        out.append(char(frame.disposal << 2));
        out += QByteArray("\x0A\x00\x00\x00", 4); // delay 10, no transparency, terminator
        out.append(',');
        putLittle(out, std::uint32_t(frame.left), 2);
        putLittle(out, std::uint32_t(frame.top), 2);
        putLittle(out, std::uint32_t(frame.width), 2);
        putLittle(out, std::uint32_t(frame.height), 2);
        out.append('\0');
        out += gifFrameData(frame.width * frame.height, frame.colourIndex);
    }
    out.append(';');
    return out;
}

// A frame of an animated WebP: a lossless still written by Qt, placed on the canvas.
struct WebpFrame {
    QImage image;
    int left = 0, top = 0; // even
    bool disposeToBackground = false;
    bool blend = true;
};

inline QByteArray riffChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk(type, 4);
    putLittle(chunk, std::uint32_t(data.size()), 4);
    chunk += data;
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

// The image chunks ("ALPH", "VP8 ", "VP8L") of a still WebP, without its RIFF header and VP8X chunk.
inline QByteArray webpImageChunks(const QByteArray& still)
{
    QByteArray chunks;
    for (qsizetype at = 12; at + 8 <= still.size();) {
        const QByteArray type = still.mid(at, 4);
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | std::uint8_t(still[at + 4 + i]);
        const qsizetype total = 8 + qsizetype(length) + (length % 2);
        if (type == "ALPH" || type == "VP8 " || type == "VP8L")
            chunks += still.mid(at, total);
        at += total;
    }
    return chunks;
}

inline QByteArray animatedWebp(int width, int height, const std::vector<WebpFrame>& frames)
{
    QByteArray vp8x;
    vp8x.append(char(0x10 | 0x02)); // alpha and animation
    vp8x.append(3, '\0');
    putLittle(vp8x, std::uint32_t(width - 1), 3);
    putLittle(vp8x, std::uint32_t(height - 1), 3);
    QByteArray anim;
    putLittle(anim, 0, 4); // background: transparent
    putLittle(anim, 0, 2); // loop forever
    QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) + riffChunk("ANIM", anim);
    for (const WebpFrame& frame : frames) {
        QByteArray anmf;
        putLittle(anmf, std::uint32_t(frame.left / 2), 3);
        putLittle(anmf, std::uint32_t(frame.top / 2), 3);
        putLittle(anmf, std::uint32_t(frame.image.width() - 1), 3);
        putLittle(anmf, std::uint32_t(frame.image.height() - 1), 3);
        putLittle(anmf, 100, 3);
        anmf.append(char((frame.blend ? 0 : 0x02) | (frame.disposeToBackground ? 0x01 : 0)));
        anmf += webpImageChunks(encodeWithQt(frame.image, "webp", 100));
        body += riffChunk("ANMF", anmf);
    }
    QByteArray out("RIFF", 4);
    putLittle(out, std::uint32_t(body.size()), 4);
    return out + body;
}

// A 16-bit BMP of the picture's colours cut to five bits a channel (six for green in the 565 layout), which
// Qt's writer never writes.
enum class Bmp16Layout { rgb555, rgb565 };

inline QByteArray bmp16File(const QImage& image, Bmp16Layout layout)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const bool wide = layout == Bmp16Layout::rgb565;
    const int rowBytes = (rgb.width() * 2 + 3) / 4 * 4;
    QByteArray pixels;
    for (int y = rgb.height() - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = rgb.pixel(x, y);
            const std::uint32_t value = wide ? (std::uint32_t(qRed(pixel) >> 3) << 11 | std::uint32_t(qGreen(pixel) >> 2) << 5
                                                | std::uint32_t(qBlue(pixel) >> 3))
                                             : (std::uint32_t(qRed(pixel) >> 3) << 10 | std::uint32_t(qGreen(pixel) >> 3) << 5
                                                | std::uint32_t(qBlue(pixel) >> 3));
            putLittle(row, value, 2);
        }
        row.append(rowBytes - row.size(), '\0');
        pixels += row;
    }
    QByteArray info;
    putLittle(info, 40, 4);
    putLittle(info, std::uint32_t(rgb.width()), 4);
    putLittle(info, std::uint32_t(rgb.height()), 4);
    putLittle(info, 1, 2);
    putLittle(info, 16, 2);
    putLittle(info, wide ? 3 : 0, 4); // bit fields, or the plain 555 layout
    putLittle(info, std::uint32_t(pixels.size()), 4);
    putLittle(info, 2835, 4);
    putLittle(info, 2835, 4);
    putLittle(info, 0, 4);
    putLittle(info, 0, 4);
    if (wide) {
        putLittle(info, 0xF800, 4);
        putLittle(info, 0x07E0, 4);
        putLittle(info, 0x001F, 4);
    }
    QByteArray out("BM");
    putLittle(out, std::uint32_t(14 + info.size() + pixels.size()), 4);
    putLittle(out, 0, 4);
    putLittle(out, std::uint32_t(14 + info.size()), 4);
    return out + info + pixels;
}

// One picture of an icon file: its data (a PNG, or a bitmap with its mask) and the size its directory entry
// states, which need not be the data's own (0 states 256).
struct IcoEntry {
    QByteArray data;
    int statedWidth = 0;
    int statedHeight = 0;
};

// A 24-bit bitmap entry of an icon: the picture's colours, and a mask that hides every pixel whose alpha is
// below half.
inline IcoEntry icoBitmapEntry(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = rgba.width();
    const int height = rgba.height();
    QByteArray data;
    putLittle(data, 40, 4);
    putLittle(data, std::uint32_t(width), 4);
    putLittle(data, std::uint32_t(height * 2), 4); // the colours and the mask
    putLittle(data, 1, 2);
    putLittle(data, 24, 2);
    data.append(24, '\0');
    const int colourRow = (width * 3 + 3) / 4 * 4;
    const int maskRow = (width + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QColor colour = rgba.pixelColor(x, y);
            row.append(char(colour.blue()));
            row.append(char(colour.green()));
            row.append(char(colour.red()));
        }
        row.append(colourRow - row.size(), '\0');
        data += row;
    }
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < width; ++x) {
            if (rgba.pixelColor(x, y).alpha() < 128)
                row[x / 8] = char(std::uint8_t(row[x / 8]) | (0x80 >> (x % 8)));
        }
        data += row;
    }
    return {data, width, height};
}

inline QByteArray icoFile(const std::vector<IcoEntry>& entries)
{
    QByteArray out;
    putLittle(out, 0, 2);
    putLittle(out, 1, 2);
    putLittle(out, std::uint32_t(entries.size()), 2);
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    QByteArray data;
    for (const IcoEntry& entry : entries) {
        out.append(char(entry.statedWidth & 0xFF));
        out.append(char(entry.statedHeight & 0xFF));
        out.append(2, '\0');
        putLittle(out, 1, 2);
        putLittle(out, 32, 2);
        putLittle(out, std::uint32_t(entry.data.size()), 4);
        putLittle(out, offset + std::uint32_t(data.size()), 4);
        data += entry.data;
    }
    return out + data;
}

// An icon family of the given blocks (type and data) in order.
inline QByteArray icnsFile(const std::vector<std::pair<const char*, QByteArray>>& blocks)
{
    QByteArray body;
    for (const auto& [type, data] : blocks) {
        body += QByteArray(type, 4);
        putBig(body, std::uint32_t(8 + data.size()), 4);
        body += data;
    }
    QByteArray out("icns");
    putBig(out, std::uint32_t(8 + body.size()), 4);
    return out + body;
}

// A small JPEG whose frame header claims another size than its data holds.
inline QByteArray jpegClaimingSize(int width, int height)
{
    QByteArray jpeg = encodeWithQt(quadrantImage(16, 16).convertToFormat(QImage::Format_RGB32), "jpeg", 50);
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const int marker = std::uint8_t(jpeg[at + 1]);
        const int length = std::uint8_t(jpeg[at + 2]) * 256 + std::uint8_t(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            jpeg[at + 5] = char(height >> 8);
            jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8);
            jpeg[at + 8] = char(width & 0xFF);
            return jpeg;
        }
        at += 2 + length;
    }
    throw std::runtime_error("Qt's JPEG has no frame header");
}

} // namespace sorvane::test
