#pragma once

// The device-independent bitmap that BMP files and the bitmap entries of icons hold: its header, which the
// probes read for the picture's size, and its pixels. Internal to the image layer.
//
// The pixels are decoded here rather than by Qt's readers, which fill a bitmap cut short with black and call
// it read, widen 16-bit colours by a plain shift (so that white comes out 248, 248, 248) and drop the
// transparency mask of 24-bit icon entries.

#include <QByteArrayView>
#include <QImage>

#include <array>
#include <cstdint>
#include <optional>

namespace sorvane {

class ImageFileReader;

// Where a bitmap is: a BMP file's (after its file header, its pixels where the file header says), or an icon
// entry's (its stated height counts the transparency mask that follows the colours).
enum class DibContainer { bmpFile, iconEntry };

// How the pixels are stored; `unknown` for the codings read nowhere here (JPEG or PNG inside a bitmap, the
// Huffman and 24-bit run-length codings of the other lineage), whose pictures are named but not decoded.
enum class DibCompression { none, rle8, rle4, bitFields, unknown };

struct DibHeader {
    // The size of the header itself: 12 for the oldest, 40 and more for the later ones.
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    // The picture's own height, without an icon's mask.
    std::int64_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    DibCompression compression = DibCompression::none;
    // Red, green, blue and alpha, for 16- and 32-bit pixels.
    std::array<std::uint32_t, 4> masks{};
    int paletteEntries = 0;
    int paletteEntrySize = 4;
    // Where the palette starts, counted from the header's start (after the bit fields that follow a
    // 40-byte header).
    std::int64_t paletteOffset = 0;
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;

    // The bytes of one row of stored pixels, padded to four.
    std::int64_t rowBytes() const { return (width * bitsPerPixel + 31) / 32 * 4; }
    // The bytes of stored colours when uncompressed (an icon's mask comes after them); none for run-length
    // data.
    std::optional<std::int64_t> uncompressedBytes() const;
};

// The header at the start of `bytes` (which should hold the header and the 16 bytes after it); none when it
// is not one of the known headers or states no sane size or depth.
std::optional<DibHeader> readDibHeader(QByteArrayView bytes, DibContainer container);

// Decodes the bitmap whose header starts at `headerOffset` in the file and whose data ends at `end` (the end
// of the file, or of the icon entry), into straight RGBA8888. `pixelOffset` is where the pixels start (a BMP
// file states it; an icon's follow its palette). A null image when the data ends before the pixels do or is
// damaged.
QImage decodeDib(ImageFileReader& file, const DibHeader& header, DibContainer container, std::int64_t headerOffset,
                 std::optional<std::int64_t> pixelOffset, std::int64_t end);

} // namespace sorvane
