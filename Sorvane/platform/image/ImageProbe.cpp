#include "platform/image/ImageProbe.h"

#include "platform/image/ImageDib.h"
#include "platform/image/ImageFileReader.h"

#include <cstdlib>

namespace sorvane {

// A BMP is recognised by a whole, consistent header, not by its two-letter signature alone: many a text file
// starts with "BM".
std::optional<ImageProbe> probeBmp(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 14 + 124 + 16).toByteArray();
    if (header.size() < 26 || !header.startsWith("BM"))
        return std::nullopt;
    const HeaderBytes fields(header);
    const std::uint32_t dataOffset = fields.u32(10);
    const std::uint32_t infoSize = fields.u32(14);
    if (fields.u32(6) != 0 || dataOffset < 14 + infoSize || dataOffset >= file.size())
        return std::nullopt;
    const std::optional<DibHeader> bitmap = readDibHeader(QByteArrayView(header).sliced(14), DibContainer::bmpFile);
    if (!bitmap)
        return std::nullopt;
    ImageFrameInfo frame;
    frame.pixelWidth = bitmap->width;
    frame.pixelHeight = bitmap->height;
    frame.dpiWidth = bitmap->dpiWidth;
    frame.dpiHeight = bitmap->dpiHeight;
    return sharedFrameProbe(QStringLiteral("image/bmp"), std::move(frame));
}

std::optional<ImageProbe> probeWebp(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 12).toByteArray();
    if (header.size() < 12 || !header.startsWith("RIFF") || header.sliced(8, 4) != "WEBP")
        return std::nullopt;
    const std::int64_t end = std::min<std::int64_t>(file.size(), 8 + std::int64_t(HeaderBytes(header).u32(4)));
    ImageFrameInfo canvas;
    std::int64_t animationFrames = 0;
    bool sawImage = false;
    std::int64_t offset = 12;
    while (offset + 8 <= end) {
        const QByteArray chunk = file.bytes(offset, 8).toByteArray();
        if (chunk.size() < 8)
            break;
        const QByteArrayView type = QByteArrayView(chunk).sliced(0, 4);
        const std::int64_t length = HeaderBytes(chunk).u32(4);
        const std::int64_t dataOffset = offset + 8;
        if (type == "VP8X") {
            const QByteArray data = file.bytes(dataOffset, 10).toByteArray();
            if (data.size() < 10)
                return std::nullopt;
            canvas.pixelWidth = std::int64_t(HeaderBytes(data).u24(4)) + 1;
            canvas.pixelHeight = std::int64_t(HeaderBytes(data).u24(7)) + 1;
        } else if (type == "ANMF") {
            ++animationFrames;
        } else if (type == "ICCP") {
            canvas.iccProfile = file.bytes(dataOffset, length).toByteArray();
        } else if (type == "EXIF") {
            if (const auto exif = readExif(file.bytes(dataOffset, length)))
                canvas.orientation = exif->orientation;
        } else if ((type == "VP8 " || type == "VP8L") && !sawImage) {
            sawImage = true;
            const QByteArray data = file.bytes(dataOffset, 10).toByteArray();
            if (!canvas.pixelWidth && type == "VP8 " && data.size() >= 10) {
                canvas.pixelWidth = HeaderBytes(data).u16(6) & 0x3FFF;
                canvas.pixelHeight = HeaderBytes(data).u16(8) & 0x3FFF;
            } else if (!canvas.pixelWidth && type == "VP8L" && data.size() >= 5 && std::uint8_t(data[0]) == 0x2F) {
                const std::uint32_t bits = HeaderBytes(data).u32(1);
                canvas.pixelWidth = std::int64_t(bits & 0x3FFF) + 1;
                canvas.pixelHeight = std::int64_t((bits >> 14) & 0x3FFF) + 1;
            }
        }
        offset = dataOffset + length + (length & 1);
    }
    if (!canvas.pixelWidth)
        return std::nullopt;
    // An animation's frames are shown composited on the canvas, so each has the canvas's size.
    return sharedFrameProbe(QStringLiteral("image/webp"), std::move(canvas),
                            std::max<std::int64_t>(animationFrames, 1));
}

// Each picture of an icon file is a frame, in directory order, of the size its own header states (a PNG's,
// or a bitmap's): the directory's bytes say at most 256 and are not what gets decoded.
std::optional<ImageProbe> probeIco(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 6).toByteArray();
    const HeaderBytes fields(header);
    if (header.size() < 6 || fields.u16(0) != 0)
        return std::nullopt;
    const std::uint32_t type = fields.u16(2);
    const std::uint32_t count = fields.u16(4);
    if ((type != 1 && type != 2) || count == 0)
        return std::nullopt;
    const QByteArray directory = file.bytes(6, std::int64_t(count) * 16).toByteArray();
    if (directory.size() < qsizetype(count) * 16)
        return std::nullopt;
    const HeaderBytes entries(directory);
    ImageProbe probe;
    probe.typeIdentifier = QStringLiteral("image/vnd.microsoft.icon");
    for (std::uint32_t i = 0; i < count; ++i) {
        const qsizetype at = qsizetype(i) * 16;
        const std::uint32_t size = entries.u32(at + 8);
        const std::uint32_t offset = entries.u32(at + 12);
        // The reserved byte is zero and the data lies inside the file, or this is not an icon at all.
        if (entries.u8(at + 3) != 0 || size == 0 || offset < 6 + count * 16 || offset + std::int64_t(size) > file.size())
            return std::nullopt;
        ImageFrameInfo frame;
        frame.dataOffset = offset;
        frame.dataSize = size;
        const QByteArrayView data = file.bytes(offset, std::min<std::int64_t>(size, 40 + 16));
        if (const std::optional<PngHeader> png = readEmbeddedPngHeader(data)) {
            frame.pixelWidth = png->width;
            frame.pixelHeight = png->height;
            frame.dataCanHoldPixels = size >= png->fewestDataBytes;
        } else if (const std::optional<DibHeader> bitmap = readDibHeader(data, DibContainer::iconEntry)) {
            frame.pixelWidth = bitmap->width;
            frame.pixelHeight = bitmap->height;
        }
        // An entry whose data has neither header states no size, and is refused as damaged when selected.
        probe.frames.push_back(std::move(frame));
    }
    return probe;
}

// Only the binary Netpbm variants: the textual ones are text files to every other reader.
std::optional<ImageProbe> probePnm(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 512).toByteArray();
    if (header.size() < 3 || header[0] != 'P' || header[1] < '4' || header[1] > '6')
        return std::nullopt;
    qsizetype at = 2;
    std::int64_t numbers[2] = {0, 0};
    for (std::int64_t& number : numbers) {
        while (at < header.size()) {
            const char c = header[at];
            if (c == '#') {
                while (at < header.size() && header[at] != '\n')
                    ++at;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at;
            } else {
                break;
            }
        }
        qsizetype digits = 0;
        while (at < header.size() && header[at] >= '0' && header[at] <= '9' && digits < 9) {
            number = number * 10 + (header[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    }
    ImageFrameInfo frame;
    frame.pixelWidth = numbers[0];
    frame.pixelHeight = numbers[1];
    return sharedFrameProbe(header[1] == '4'   ? QStringLiteral("image/x-portable-bitmap")
                            : header[1] == '5' ? QStringLiteral("image/x-portable-graymap")
                                               : QStringLiteral("image/x-portable-pixmap"),
                            std::move(frame));
}

namespace {

// The type has room for the terminating zero of its literal, but comparisons take the first four
// characters.
struct IcnsIconType {
    char type[5];
    int width;
    int height;
};

// The icon blocks Qt's reader shows as pictures, with their sizes; masks and the table of contents are not
// pictures of their own.
constexpr IcnsIconType icnsIconTypes[] = {
    {"ICON", 32, 32},    {"ICN#", 32, 32}, {"icm#", 16, 12}, {"icm4", 16, 12}, {"icm8", 16, 12}, {"ics#", 16, 16},
    {"ics4", 16, 16},    {"ics8", 16, 16}, {"is32", 16, 16}, {"icl4", 32, 32}, {"icl8", 32, 32}, {"il32", 32, 32},
    {"ich#", 48, 48},    {"ich4", 48, 48}, {"ich8", 48, 48}, {"ih32", 48, 48}, {"it32", 128, 128},
    {"icp4", 16, 16},    {"icp5", 32, 32}, {"icp6", 64, 64}, {"ic07", 128, 128}, {"ic08", 256, 256},
    {"ic09", 512, 512},  {"ic10", 1024, 1024}, {"ic11", 32, 32}, {"ic12", 64, 64}, {"ic13", 256, 256},
    {"ic14", 512, 512},
};

// The size of a picture held in an icon family's block as a PNG or a JPEG 2000 file: the size its own header
// states, which is what gets decoded; none for the other blocks, whose type fixes their size.
std::optional<std::pair<std::int64_t, std::int64_t>> embeddedSize(ImageFileReader& file, std::int64_t offset,
                                                                 std::int64_t length, bool& canHoldPixels)
{
    const QByteArrayView data = file.bytes(offset, std::min<std::int64_t>(length, 256));
    if (const std::optional<PngHeader> png = readEmbeddedPngHeader(data)) {
        canHoldPixels = length >= png->fewestDataBytes;
        return std::pair(png->width, png->height);
    }
    // A JPEG 2000 file: its signature box, then boxes up to the header box, whose image header box states
    // the height and width.
    if (!data.startsWith(QByteArrayView("\0\0\0\x0CjP  \r\n\x87\n", 12)))
        return std::nullopt;
    const HeaderBytes fields(data);
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const std::uint32_t boxLength = fields.u32BigEndian(at);
        const QByteArrayView type = data.sliced(at + 4, 4);
        if (type == "jp2h") {
            if (at + 8 + 16 <= data.size() && data.sliced(at + 12, 4) == "ihdr")
                return std::pair(std::int64_t(fields.u32BigEndian(at + 20)), std::int64_t(fields.u32BigEndian(at + 16)));
            return std::nullopt;
        }
        if (boxLength < 8)
            return std::nullopt;
        at += boxLength;
    }
    return std::nullopt;
}

} // namespace

// Every icon block of an icon family is a frame, in file order; its type names its size, unless it holds a
// PNG or JPEG 2000 file, whose own header does.
std::optional<ImageProbe> probeIcns(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 8).toByteArray();
    if (header.size() < 8 || !header.startsWith("icns"))
        return std::nullopt;
    const std::int64_t end = HeaderBytes(header).u32BigEndian(4);
    if (end < 8 || end > file.size())
        return std::nullopt;
    ImageProbe probe;
    probe.typeIdentifier = QStringLiteral("image/x-icns");
    std::int64_t offset = 8;
    // Real families hold a few dozen blocks; a file of millions of empty blocks is not taken for one.
    for (int blocks = 0; offset + 8 <= end; ++blocks) {
        if (blocks == 4096)
            return std::nullopt;
        const QByteArray block = file.bytes(offset, 8).toByteArray();
        const std::int64_t length = HeaderBytes(block).u32BigEndian(4);
        // A block holds at least its own header and ends inside the family, or the family is damaged.
        if (length < 8 || offset + length > end)
            return std::nullopt;
        for (const IcnsIconType& icon : icnsIconTypes) {
            if (QByteArrayView(block).first(4) == QByteArrayView(icon.type, 4)) {
                ImageFrameInfo frame;
                frame.pixelWidth = icon.width;
                frame.pixelHeight = icon.height;
                if (const auto size = embeddedSize(file, offset + 8, length - 8, frame.dataCanHoldPixels)) {
                    frame.pixelWidth = size->first;
                    frame.pixelHeight = size->second;
                }
                probe.frames.push_back(std::move(frame));
                break;
            }
        }
        offset += length;
    }
    if (probe.frames.empty())
        return std::nullopt;
    return probe;
}

} // namespace sorvane
