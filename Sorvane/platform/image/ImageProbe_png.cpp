#include "platform/image/ImageProbe.h"

#include "platform/image/ImageFileReader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr qsizetype largestProfile = 16 * 1024 * 1024;

// An embedded profile is deflated; it is inflated with a bound so that a hostile chunk cannot grow unbounded.
QByteArray inflateProfile(QByteArrayView compressed)
{
    // Zeroed fields make zlib use its default allocators. Once inflateInit succeeds, each way out
    // of the loop must reach inflateEnd, or the stream's memory leaks.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray output;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        output.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each buffer, so the output passes the limit by at most 16 KiB before it is
        // dropped. A profile of exactly 16 MiB is still accepted.
        if (output.size() > largestProfile) {
            status = Z_DATA_ERROR;
            break;
        }
        // Input used up with room left in the buffer means the stream was cut short. With a full
        // buffer, more output may be pending, so the loop goes round again.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    // A partial profile is never returned: without the end of the stream the result is empty, as
    // for a picture with no profile.
    return status == Z_STREAM_END ? output : QByteArray();
}

} // namespace

namespace {

// Either kind of PNG: an animation when it states frames and holds their control chunks, else the still
// picture every animated PNG also is.
std::optional<ImageProbe> readPng(ImageFileReader& file, bool& animated)
{
    if (file.bytes(0, 8) != QByteArrayView("\x89PNG\r\n\x1a\n", 8))
        return std::nullopt;
    ImageFrameInfo frame;
    bool sawHeader = false;
    // An animation states its frame count before the image data; its frames are counted by their control
    // chunks, which follow through the rest of the file.
    std::int64_t statedFrames = 0;
    std::int64_t frameControls = 0;
    bool pastImageData = false;
    std::int64_t offset = 8;
    while (offset + 8 <= file.size()) {
        const QByteArray head = file.bytes(offset, 8).toByteArray();
        if (head.size() < 8)
            break;
        const std::int64_t length = HeaderBytes(head).u32BigEndian(0);
        const QByteArrayView type = QByteArrayView(head).sliced(4, 4);
        if (!sawHeader && type != "IHDR")
            return std::nullopt;
        if (type == "IEND" || (type == "IDAT" && statedFrames == 0))
            break;
        if (type == "IDAT")
            pastImageData = true;
        if (type == "fcTL")
            ++frameControls;
        const bool wanted = !pastImageData && (type == "IHDR" || type == "pHYs" || type == "iCCP" || type == "eXIf"
                                               || type == "acTL");
        QByteArrayView data;
        if (wanted) {
            data = file.bytes(offset + 8, length);
            if (data.size() < length)
                break;
        }
        if (type == "IHDR" && data.size() >= 8) {
            sawHeader = true;
            frame.pixelWidth = HeaderBytes(data).u32BigEndian(0);
            frame.pixelHeight = HeaderBytes(data).u32BigEndian(4);
            if (const std::optional<PngHeader> stated = readPngHeader(data))
                frame.dataCanHoldPixels = file.size() >= stated->fewestDataBytes;
        } else if (type == "pHYs" && data.size() >= 9) {
            // Unit 1 is the metre; unit 0 states only the aspect ratio.
            if (data[8] == 1) {
                frame.dpiWidth = HeaderBytes(data).u32BigEndian(0) * 0.0254;
                frame.dpiHeight = HeaderBytes(data).u32BigEndian(4) * 0.0254;
            }
        } else if (type == "iCCP") {
            const qsizetype nameEnd = data.indexOf('\0');
            if (nameEnd > 0 && nameEnd + 2 <= data.size() && data[nameEnd + 1] == 0)
                frame.iccProfile = inflateProfile(data.sliced(nameEnd + 2));
        } else if (type == "eXIf") {
            if (const auto exif = readExif(data))
                frame.orientation = exif->orientation;
        } else if (type == "acTL" && data.size() >= 8) {
            statedFrames = HeaderBytes(data).u32BigEndian(0);
        }
        offset += 12 + length;
    }
    if (!sawHeader)
        return std::nullopt;
    // The frames both the count and the file hold; an animation of none is read as the still picture it also is.
    const std::int64_t frames = std::min(statedFrames, frameControls);
    animated = frames >= 1;
    // An animation's frames are drawn on the canvas from their own, smaller data.
    if (animated) {
        frame.dataCanHoldPixels = true;
        return sharedFrameProbe(QStringLiteral("image/png"), std::move(frame), frames);
    }
    return sharedFrameProbe(QStringLiteral("image/png"), std::move(frame));
}

} // namespace

std::optional<PngHeader> readPngHeader(QByteArrayView headerData)
{
    if (headerData.size() < 13)
        return std::nullopt;
    const HeaderBytes fields(headerData);
    PngHeader header;
    header.width = fields.u32BigEndian(0);
    header.height = fields.u32BigEndian(4);
    const int depth = fields.u8(8);
    int channels = 0;
    switch (fields.u8(9)) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return std::nullopt;
    }
    // Every row starts with its filter byte; an interlaced picture has more of them, never fewer.
    const double rowBytes = 1 + std::ceil(double(header.width) * channels * depth / 8);
    header.fewestDataBytes = std::int64_t(std::min(rowBytes * double(header.height) / 1032, 1e18));
    return header;
}

std::optional<PngHeader> readEmbeddedPngHeader(QByteArrayView png)
{
    if (png.size() < 8 + 8 + 13 || png.first(8) != QByteArrayView("\x89PNG\r\n\x1a\n", 8)
        || png.sliced(12, 4) != "IHDR")
        return std::nullopt;
    return readPngHeader(png.sliced(16, 13));
}

std::optional<ImageProbe> probePng(ImageFileReader& file)
{
    bool animated = false;
    std::optional<ImageProbe> probe = readPng(file, animated);
    return animated ? std::nullopt : probe;
}

std::optional<ImageProbe> probeAnimatedPng(ImageFileReader& file)
{
    bool animated = false;
    std::optional<ImageProbe> probe = readPng(file, animated);
    return animated ? probe : std::nullopt;
}

// An animation's frames are its embedded images (PNG or JNG), shown in turn on the canvas the header states, so
// each has the canvas's size. Chunks are walked without reading their data.
std::optional<ImageProbe> probeMng(ImageFileReader& file)
{
    if (file.bytes(0, 8) != QByteArrayView("\x8aMNG\r\n\x1a\n", 8))
        return std::nullopt;
    const QByteArray header = file.bytes(8, 16).toByteArray();
    const HeaderBytes fields(header);
    if (header.size() < 16 || QByteArrayView(header).sliced(4, 4) != "MHDR" || fields.u32BigEndian(0) != 28)
        return std::nullopt;
    ImageFrameInfo canvas;
    canvas.pixelWidth = fields.u32BigEndian(8);
    canvas.pixelHeight = fields.u32BigEndian(12);
    std::int64_t frameCount = 0;
    std::int64_t offset = 8 + 12 + 28;
    while (offset + 8 <= file.size()) {
        const QByteArray head = file.bytes(offset, 8).toByteArray();
        if (head.size() < 8)
            break;
        const QByteArrayView type = QByteArrayView(head).sliced(4, 4);
        if (type == "MEND")
            break;
        if (type == "IHDR" || type == "JHDR")
            ++frameCount;
        offset += 12 + std::int64_t(HeaderBytes(head).u32BigEndian(0));
    }
    if (frameCount < 1)
        return std::nullopt;
    return sharedFrameProbe(QStringLiteral("video/x-mng"), std::move(canvas), frameCount);
}

} // namespace sorvane
