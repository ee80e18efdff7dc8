#pragma once

// Builds TIFF files with libtiff itself, for the layouts the byte-by-byte builder does not write: tiles,
// separate planes, 16-bit samples, CMYK inks, associated alpha, embedded profiles and compression.

#include "ImageFixtureBuilder.h"

#include <QTemporaryDir>

#include <tiffio.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace sorvane::test {

struct TiffLayoutOptions {
    // Tile sides; 0 writes strips of rowsPerStrip rows.
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::uint32_t rowsPerStrip = 8;
    int bits = 8;
    bool separatePlanes = false;
    bool grey = false;
    // CMYK inks: the picture's red, green and blue carry the cyan, magenta and yellow inks, blackInk the black.
    bool cmyk = false;
    std::uint8_t blackInk = 0;
    // The alpha sample is stored; associated alpha stores premultiplied colour.
    bool alpha = true;
    bool associatedAlpha = false;
    std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    // Embedded as the file's ICC profile when not empty.
    QByteArray iccProfile = {};
};

// The picture's straight RGBA8888 pixels written in the layout (grey takes the red channel); a 16-bit
// layout of an RGBA64 picture takes its 16-bit samples as they stand.
inline QByteArray libtiffFile(const QImage& picture, const TiffLayoutOptions& layout)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const QImage deep = picture.format() == QImage::Format_RGBA64 ? picture : QImage();
    const QTemporaryDir folder;
    const QByteArray path = folder.filePath(QStringLiteral("written.tif")).toLocal8Bit();
    TIFF* tiff = TIFFOpen(path.constData(), "w");
    if (!tiff)
        throw std::runtime_error("libtiff could not open the fixture");
    const int colours = layout.grey ? 1 : layout.cmyk ? 4 : 3;
    const int samples = colours + (layout.alpha ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(rgba.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(rgba.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 layout.grey ? PHOTOMETRIC_MINISBLACK : layout.cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    if (layout.cmyk)
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (!layout.iccProfile.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(layout.iccProfile.size()), layout.iccProfile.constData());
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.alpha) {
        const std::uint16_t extra[] = {std::uint16_t(layout.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA
                                                                             : EXTRASAMPLE_UNASSALPHA)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const bool tiled = layout.tileWidth != 0;
    const std::uint32_t blockWidth = tiled ? layout.tileWidth : std::uint32_t(rgba.width());
    const std::uint32_t blockHeight = tiled ? layout.tileHeight : layout.rowsPerStrip;
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileHeight);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    const int bytes = layout.bits / 8;
    const int planes = layout.separatePlanes ? samples : 1;
    const int blockSamples = layout.separatePlanes ? 1 : samples;
    // A sample of the picture at full depth: 8-bit values scale to 16 bits by 257, exactly invertible.
    const auto sample = [&](int x, int y, int s) -> std::uint32_t {
        if (!deep.isNull() && bytes == 2 && !layout.cmyk)
            return reinterpret_cast<const std::uint16_t*>(deep.constScanLine(y))[x * 4 + (s >= colours ? 3 : s)];
        const uchar* pixel = rgba.constScanLine(y) + x * 4;
        const int alpha = pixel[3];
        std::uint32_t value = s >= colours ? std::uint32_t(alpha) : s == 3 ? layout.blackInk : pixel[s];
        if (s < colours && layout.alpha && layout.associatedAlpha)
            value = std::uint32_t((value * std::uint32_t(alpha) + 127) / 255);
        return bytes == 1 ? value : value * 257;
    };
    bool ok = true;
    for (int plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y0 = 0; y0 < std::uint32_t(rgba.height()); y0 += blockHeight) {
            for (std::uint32_t x0 = 0; x0 < std::uint32_t(rgba.width()); x0 += blockWidth) {
                const std::uint32_t rows =
                    tiled ? blockHeight : std::min<std::uint32_t>(blockHeight, std::uint32_t(rgba.height()) - y0);
                std::vector<uchar> block(std::size_t(blockWidth) * rows * blockSamples * bytes, 0);
                for (std::uint32_t r = 0; r < rows && y0 + r < std::uint32_t(rgba.height()); ++r) {
                    for (std::uint32_t c = 0; c < blockWidth && x0 + c < std::uint32_t(rgba.width()); ++c) {
                        for (int s = 0; s < blockSamples; ++s) {
                            const std::uint32_t value =
                                sample(int(x0 + c), int(y0 + r), layout.separatePlanes ? plane : s);
                            uchar* at = block.data() + ((std::size_t(r) * blockWidth + c) * blockSamples + s) * bytes;
                            if (bytes == 1) {
                                *at = uchar(value);
                            } else {
                                const auto wide = std::uint16_t(value);
                                std::memcpy(at, &wide, 2);
                            }
                        }
                    }
                }
                if (tiled)
                    ok = ok && TIFFWriteTile(tiff, block.data(), x0, y0, 0, std::uint16_t(plane)) >= 0;
                else
                    ok = ok && TIFFWriteEncodedStrip(tiff, TIFFComputeStrip(tiff, y0, std::uint16_t(plane)),
                                                     block.data(), tmsize_t(block.size())) >= 0;
            }
        }
    }
    ok = ok && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    QFile file(QString::fromLocal8Bit(path));
    if (!ok || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("libtiff could not write the fixture");
    return file.readAll();
}

// The offset of the value field of a tag's entry in the first directory of a little-endian TIFF.
inline qsizetype tiffEntryValueOffset(const QByteArray& tiff, std::uint16_t tag)
{
    const auto little = [&tiff](qsizetype at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | std::uint8_t(tiff[at + i]);
        return value;
    };
    const qsizetype directory = little(4, 4);
    const std::uint32_t count = little(directory, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype entry = directory + 2 + qsizetype(i) * 12;
        if (little(entry, 2) == tag)
            return entry + 8;
    }
    throw std::runtime_error("the fixture has no such tag");
}

} // namespace sorvane::test
