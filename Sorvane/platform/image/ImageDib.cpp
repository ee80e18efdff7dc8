/*
 * Reads the headers of device-independent bitmaps, as BMP files and icon entries hold them, and
 * turns their pixels into straight RGBA images. readDibHeader comes first and reduces the header
 * variants to one DibHeader with a positive size, a known depth, colour masks and a palette
 * position. decodeDib takes that header, locates palette and pixels, and either replays run-length
 * codes or converts the picture row by row. Icon entries then get their transparency from their
 * own alpha or from the mask stored behind the pixels.
 */
#include "platform/image/ImageDib.h"

#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageProbe.h"
#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace sorvane {

namespace {

// Copying the bytes through memory, rather than shifting them together, keeps the order red,
// green, blue, alpha on any machine, so the value can be stored straight into an RGBA8888 scan
// line.
std::uint32_t rgba(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
{
    const uchar bytes[4] = {uchar(red), uchar(green), uchar(blue), uchar(alpha)};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

constexpr std::uint32_t opaqueBlack = 0xFF000000u; // bytes 0, 0, 0, 255 on a little-endian machine

// Tells whether the set bits form one unbroken run. 0x03E0 shifts down to 0x1F, and 0x1F & 0x20 is
// 0, so it passes; 0x0A shifts to 5, and 5 & 6 is 4, so it fails. Zero passes because a channel
// may be absent, and it has to return early since a shift by 32 is undefined.
bool contiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// One channel of packed pixels: where it lies and how its values become 8 bits, by repeating their high bits
// (five bits of 31 become 255, as every other reader makes them, not 248).
class Channel {
public:
    Channel() = default;
    Channel(std::uint32_t mask, std::uint8_t absent) : m_mask(mask), m_absent(absent)
    {
        if (mask == 0)
            return;
        m_shift = std::countr_zero(mask);
        m_bits = std::popcount(mask);
        // Channels under eight bits get a table with an entry for each value, so the repetition
        // runs once per value and not per pixel. For five bits, 16 becomes 16 << 5 | 16 = 528 with
        // ten bits filled, and 528 >> 2 gives 132.
        if (m_bits < 8) {
            m_table.resize(std::size_t(1) << m_bits);
            for (std::uint32_t value = 0; value < m_table.size(); ++value) {
                std::uint32_t wide = 0;
                int filled = 0;
                while (filled < 8) {
                    wide = (wide << m_bits) | value;
                    filled += m_bits;
                }
                m_table[value] = std::uint8_t(wide >> (filled - 8));
            }
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        // A channel without a mask yields its fixed value: decodeDib passes 0 for the colours and
        // 255 for alpha, so pixels without alpha come out opaque.
        if (m_mask == 0)
            return m_absent;
        const std::uint32_t value = (pixel & m_mask) >> m_shift;
        return m_bits < 8 ? m_table[value] : std::uint8_t(value >> (m_bits - 8));
    }

private:
    std::uint32_t m_mask = 0;
    std::uint8_t m_absent = 0;
    int m_shift = 0;
    int m_bits = 0;
    std::vector<std::uint8_t> m_table;
};

struct PackedFormat {
    Channel red, green, blue, alpha;
};

} // namespace

// An empty result means the size cannot be told from the header, which holds for run-length data
// and unknown compression. decodeDib relies on this to choose its path. For an icon the height is
// already halved, so the mask is not counted.
std::optional<std::int64_t> DibHeader::uncompressedBytes() const
{
    if (compression != DibCompression::none && compression != DibCompression::bitFields)
        return std::nullopt;
    return rowBytes() * height;
}

namespace {

std::optional<DibHeader> readHeaderFields(QByteArrayView bytes, DibContainer container)
{
    if (bytes.size() < 12)
        return std::nullopt;
    const HeaderBytes fields(bytes);
    DibHeader header;
    header.headerSize = fields.u32(0);
    const std::uint32_t size = header.headerSize;
    std::uint32_t planes = 0;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::int64_t statedHeight = 0;
    if (size == 12) {
        header.width = fields.u16(4);
        statedHeight = fields.u16(6);
        planes = fields.u16(8);
        header.bitsPerPixel = int(fields.u16(10));
        header.paletteEntrySize = 3;
    } else if (size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124) {
        // The fields up to offset 36 are read below, so the view must hold at least the 40 bytes
        // that these longer headers share.
        if (bytes.size() < 40)
            return std::nullopt;
        header.width = fields.i32(4);
        statedHeight = fields.i32(8);
        planes = fields.u16(12);
        header.bitsPerPixel = int(fields.u16(14));
        compression = fields.u32(16);
        const std::int32_t xPerMetre = fields.i32(24);
        const std::int32_t yPerMetre = fields.i32(28);
        // Pixels per metre become dots per inch, so 3780 gives about 96. Zero means unstated and
        // leaves the header's own default.
        if (xPerMetre != 0)
            header.dpiWidth = xPerMetre * 0.0254;
        if (yPerMetre != 0)
            header.dpiHeight = yPerMetre * 0.0254;
        coloursUsed = fields.u32(32);
    } else {
        return std::nullopt;
    }
    const int bits = header.bitsPerPixel;
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (planes != 1 || !knownDepth)
        return std::nullopt;
    // A negative height marks rows stored from the top down. The value is held in 64 bits, so even
    // the smallest 32-bit height can be negated without overflow.
    if (statedHeight < 0) {
        header.topDown = true;
        statedHeight = -statedHeight;
    }
    // An icon states the height of its colour rows and mask rows together: a 32 by 32 icon says
    // 64.
    header.height = container == DibContainer::iconEntry ? statedHeight / 2 : statedHeight;
    if (header.width < 1 || header.height < 1)
        return std::nullopt;

    // The palette follows the header directly, unless separate masks push it further back below.
    header.paletteOffset = size;
    switch (compression) {
    case 0:
        header.compression = DibCompression::none;
        break;
    case 1:
    case 2:
        // Run-length data has no place for an icon's mask, and a run codes a byte (or a nibble) a pixel.
        header.compression = container == DibContainer::iconEntry || bits != (compression == 1 ? 8 : 4)
                                 ? DibCompression::unknown
                             : compression == 1 ? DibCompression::rle8
                                                : DibCompression::rle4;
        break;
    case 3: // bit fields (a Huffman code in the 64-byte header of the other lineage)
    case 6: // bit fields with alpha
        // An unsupported layout is marked unknown rather than refused, so the caller still gets
        // the size and depth; decodeDib then declines to decode it.
        if (size == 64 || (bits != 16 && bits != 32)) {
            header.compression = DibCompression::unknown;
            break;
        }
        header.compression = DibCompression::bitFields;
        if (size == 40) {
            // The masks follow the short header, before the palette.
            const int maskCount = compression == 6 ? 4 : 3;
            for (int i = 0; i < maskCount; ++i)
                header.masks[std::size_t(i)] = fields.u32(40 + 4 * i);
            header.paletteOffset = 40 + 4 * maskCount;
        } else {
            // Longer headers keep the masks inside themselves at the same offset 40. The fourth
            // one ends at byte 56, so a 52-byte header has only three.
            for (int i = 0; i < (size >= 56 ? 4 : 3); ++i)
                header.masks[std::size_t(i)] = fields.u32(40 + 4 * i);
        }
        // Channel takes a mask's width from its bit count, which is right only when the bits are
        // adjacent, so a mask with gaps makes the format unknown.
        for (const std::uint32_t mask : header.masks) {
            if (!contiguous(mask))
                header.compression = DibCompression::unknown;
        }
        break;
    default:
        header.compression = DibCompression::unknown;
        break;
    }
    // Plain pixels have no stated masks and use the customary layouts: five bits a channel at 16
    // bits, a byte a channel above. The alpha mask stays 0, so the top bits are not taken as
    // transparency.
    if (header.compression == DibCompression::none) {
        if (bits == 16)
            header.masks = {0x7C00, 0x03E0, 0x001F, 0};
        else if (bits >= 24)
            header.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    }
    // A count of zero means a full palette, and a larger count than the depth can address is cut
    // to it: at 4 bits, both 0 and 300 give 16 entries.
    if (bits <= 8) {
        const int largest = 1 << bits;
        header.paletteEntries = coloursUsed == 0 || coloursUsed > std::uint32_t(largest) ? largest : int(coloursUsed);
    }
    return header;
}

} // namespace

std::optional<DibHeader> readDibHeader(QByteArrayView bytes, DibContainer container)
{
    try {
        return readHeaderFields(bytes, container);
    } catch (const HeaderReadError&) {
        return std::nullopt; // a header cut short
    }
}

namespace {

// The palette as straight RGBA; entries past what the file holds are opaque black.
std::vector<std::uint32_t> readPalette(ImageFileReader& file, const DibHeader& header, std::int64_t at, int available)
{
    // All 256 entries exist whatever the header states, so any index of up to eight bits can be
    // looked up without a range check.
    std::vector<std::uint32_t> palette(256, opaqueBlack);
    const int entries = std::min(header.paletteEntries, available);
    const QByteArrayView bytes = file.bytes(at, std::int64_t(entries) * header.paletteEntrySize);
    // The bytes may come back shorter than asked, so only entries that lie wholly inside them are
    // taken. Each is stored blue, green, red; a fourth byte, where there is one, is skipped.
    for (int i = 0; i < entries && (i + 1) * header.paletteEntrySize <= bytes.size(); ++i) {
        const qsizetype entry = qsizetype(i) * header.paletteEntrySize;
        palette[std::size_t(i)] = rgba(std::uint8_t(bytes[entry + 2]), std::uint8_t(bytes[entry + 1]),
                                       std::uint8_t(bytes[entry]), 255);
    }
    return palette;
}

// Converts one stored row into width RGBA values. The palette serves depths up to 8 and the
// channel masks serve 16 and 32, while 24-bit pixels use neither. The caller must supply a
// complete input row, as nothing here checks its length.
void convertRow(const DibHeader& header, const PackedFormat& format, const std::vector<std::uint32_t>& palette,
                const uchar* in, std::uint32_t* out)
{
    const std::int64_t width = header.width;
    switch (header.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const int bits = header.bitsPerPixel;
        const int perByte = 8 / bits;
        const int mask = (1 << bits) - 1;
        for (std::int64_t x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 shifts by 4 and
            // pixel 1 by 0; at 1 bit, pixel 0 shifts by 7.
            const int shift = 8 - bits * int(x % perByte + 1);
            out[x] = palette[std::size_t((in[x / perByte] >> shift) & mask)];
        }
        break;
    }
    case 24:
        for (std::int64_t x = 0; x < width; ++x, in += 3)
            out[x] = rgba(in[2], in[1], in[0], 255);
        break;
    default: {
        const int bytes = header.bitsPerPixel / 8;
        for (std::int64_t x = 0; x < width; ++x, in += bytes) {
            // Pixels are stored low byte first. The top byte is widened before its shift, since
            // shifting it as an int could reach the sign bit.
            const std::uint32_t pixel = bytes == 2 ? std::uint32_t(in[0] | in[1] << 8)
                                                   : std::uint32_t(in[0] | in[1] << 8 | in[2] << 16)
                                                         | std::uint32_t(in[3]) << 24;
            out[x] = rgba(format.red(pixel), format.green(pixel), format.blue(pixel), format.alpha(pixel));
        }
        break;
    }
    }
}

// Run-length coded rows, each run a count and a value, escapes for the end of a row, of the picture and a
// jump. Pixels the data never sets stay transparent, as browsers show them.
bool decodeRunLengths(ImageFileCursor& data, std::int64_t end, const DibHeader& header,
                      const std::vector<std::uint32_t>& palette, QImage& image)
{
    const bool nibbles = header.compression == DibCompression::rle4;
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    std::int64_t x = 0;
    std::int64_t row = 0;
    // Writes one pixel and steps right. Positions outside the picture are dropped but still
    // counted, so runs and jumps that overshoot never write out of bounds. Here row counts in
    // stored order and is flipped only for the scan line.
    const auto put = [&](int index) {
        if (x < width && row < height) {
            const int y = int(header.topDown ? row : height - 1 - row);
            reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x] = palette[std::size_t(index)];
        }
        ++x;
    };
    const auto next = [&]() { return data.offset() < end ? data.next() : -1; };
    while (row < height) {
        const int count = next();
        const int value = next();
        // Once the end is reached next keeps returning -1, so a missing count shows up as a
        // missing value too and one test covers both.
        if (value < 0)
            return false;
        // A run repeats its value count times. With nibbles the two halves alternate: count 5 and
        // value 0x12 give 1, 2, 1, 2, 1.
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            const int right = next();
            const int down = next();
            if (down < 0)
                return false;
            x += right;
            row += down;
        } else {
            // Values from 3 up announce that many literal pixels. Five nibbles take (5 + 1) / 2 =
            // 3 bytes, an odd number, so one padding byte is read after them.
            const int bytes = nibbles ? (value + 1) / 2 : value;
            int byte = 0;
            for (int i = 0; i < value; ++i) {
                if (!nibbles || i % 2 == 0) {
                    byte = next();
                    if (byte < 0)
                        return false;
                }
                put(nibbles ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            // Absolute runs are padded to a whole number of 16-bit words.
            if (bytes % 2 && next() < 0)
                return false;
        }
    }
    // Data that fills the last row without an end-of-picture code is accepted as complete.
    return true;
}

} // namespace

// Decodes the picture that readDibHeader described, or returns a null image when it cannot.
// Offsets count from the start of the file, and end is the limit the pixel data must stay within.
// Without a pixelOffset the pixels are taken to follow the full palette.
QImage decodeDib(ImageFileReader& file, const DibHeader& header, DibContainer container, std::int64_t headerOffset,
                 std::optional<std::int64_t> pixelOffset, std::int64_t end)
{
    const std::int64_t paletteAt = headerOffset + header.paletteOffset;
    const std::int64_t paletteBytes = std::int64_t(header.paletteEntries) * header.paletteEntrySize;
    const std::int64_t pixelsAt = pixelOffset.value_or(paletteAt + paletteBytes);
    // A BMP file may hold fewer palette entries than it states, its pixels starting where it says.
    const int availableEntries = int(std::clamp<std::int64_t>((pixelsAt - paletteAt) / header.paletteEntrySize, 0,
                                                              header.paletteEntries));
    // An icon with a cut palette is refused, whereas a BMP file goes on with opaque black in place
    // of the missing entries.
    if (container == DibContainer::iconEntry && availableEntries < header.paletteEntries)
        return {};
    if (header.compression == DibCompression::unknown)
        return {};
    const std::optional<std::int64_t> needed = header.uncompressedBytes();
    // Pixels the file cannot hold are refused before their memory is spent.
    if (pixelsAt < 0 || pixelsAt > end || (needed && *needed > end - pixelsAt))
        return {};
    const std::vector<std::uint32_t> palette = readPalette(file, header, paletteAt, availableEntries);
    QImage image = PixelBufferPool::image(int(header.width), int(header.height), QImage::Format_RGBA8888);
    if (image.isNull())
        return {};

    // Unknown compression has already been turned away, so a missing size here means run-length
    // data. The image is cleared first because such data may skip pixels.
    if (!needed) {
        image.fill(Qt::transparent);
        ImageFileCursor data(file, pixelsAt);
        return decodeRunLengths(data, end, header, palette, image) ? image : QImage();
    }

    const bool icon = container == DibContainer::iconEntry;
    // Icons keep their colours' alpha in the fourth byte whatever their header says about bit fields.
    PackedFormat format{Channel(header.masks[0], 0), Channel(header.masks[1], 0), Channel(header.masks[2], 0),
                        Channel(icon && header.bitsPerPixel == 32 ? 0xFF000000u : header.masks[3], 255)};
    const std::int64_t rowBytes = header.rowBytes();
    bool anyAlpha = false;
    for (std::int64_t row = 0; row < header.height; ++row) {
        const QByteArrayView bytes = file.bytes(pixelsAt + row * rowBytes, rowBytes);
        if (bytes.size() < rowBytes)
            return {};
        const int y = int(header.topDown ? row : header.height - 1 - row);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        convertRow(header, format, palette, reinterpret_cast<const uchar*>(bytes.data()), out);
        // Notes whether any pixel of a 32-bit icon has alpha above zero, which decides below
        // whether the mask is used. The search ends at the first one found.
        if (icon && header.bitsPerPixel == 32 && !anyAlpha) {
            for (std::int64_t x = 0; x < header.width && !anyAlpha; ++x)
                anyAlpha = reinterpret_cast<const uchar*>(out + x)[3] != 0;
        }
    }
    if (!icon)
        return image;

    // An icon's mask: a set bit makes its pixel transparent. A 32-bit entry with alpha of its own ignores
    // it, as Windows does; one whose alpha is all zero was written for readers that only know the mask.
    // Some writers leave the mask's rows unpadded, or the mask out; without one every pixel shows.
    if (header.bitsPerPixel == 32 && anyAlpha)
        return image;
    // The mask follows the colour rows at one bit a pixel, normally padded to four bytes a row. A
    // 48-pixel row takes 8 bytes padded and 6 unpadded; the shorter form is tried only when the
    // padded mask does not fit before end.
    const std::int64_t maskAt = pixelsAt + rowBytes * header.height;
    std::int64_t maskRowBytes = (header.width + 31) / 32 * 4;
    if (maskRowBytes * header.height > end - maskAt)
        maskRowBytes = (header.width + 7) / 8;
    if (maskRowBytes * header.height > end - maskAt) {
        // Only a 32-bit entry whose alpha is all zero needs this, as it would otherwise be
        // invisible. Other depths keep the alpha that convertRow gave them.
        for (int y = 0; y < image.height() && header.bitsPerPixel == 32; ++y)
            for (int x = 0; x < image.width(); ++x)
                image.scanLine(y)[x * 4 + 3] = 255;
        return image;
    }
    for (std::int64_t row = 0; row < header.height; ++row) {
        const QByteArrayView bytes = file.bytes(maskAt + row * maskRowBytes, maskRowBytes);
        if (bytes.size() < maskRowBytes)
            return {};
        // Mask rows run in the same direction as the colour rows, so they are flipped the same
        // way.
        const int y = int(header.topDown ? row : header.height - 1 - row);
        uchar* out = image.scanLine(y);
        for (std::int64_t x = 0; x < header.width; ++x) {
            const bool transparent = (std::uint8_t(bytes[qsizetype(x / 8)]) >> (7 - x % 8)) & 1;
            // The mask replaces whatever alpha the pixel had and leaves its colour alone.
            out[x * 4 + 3] = transparent ? 0 : 255;
        }
    }
    return image;
}

} // namespace sorvane
