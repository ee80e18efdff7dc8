#include "platform/image/ImageProbe.h"

#include "platform/image/ImageFileReader.h"

namespace sorvane {

namespace {

// Skips a chain of data sub-blocks; the offset after the terminator, or none when the file ends first.
std::optional<std::int64_t> skipSubBlocks(ImageFileReader& file, std::int64_t offset)
{
    while (true) {
        const QByteArrayView size = file.bytes(offset, 1);
        if (size.isEmpty())
            return std::nullopt;
        const int length = std::uint8_t(size[0]);
        offset += 1 + length;
        if (length == 0)
            return offset;
    }
}

} // namespace

// Every frame of a GIF is shown on the whole logical screen, so each frame has the screen's size.
std::optional<ImageProbe> probeGif(ImageFileReader& file)
{
    const QByteArray header = file.bytes(0, 13).toByteArray();
    const HeaderBytes fields(header);
    if (header.size() < 13 || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return std::nullopt;
    std::int64_t width = fields.u16(6);
    std::int64_t height = fields.u16(8);
    const int flags = std::uint8_t(header[10]);
    std::int64_t offset = 13;
    if (flags & 0x80)
        offset += 3 * (std::int64_t(1) << ((flags & 0x07) + 1));
    std::int64_t frameCount = 0;
    while (true) {
        const QByteArrayView introducer = file.bytes(offset, 1);
        if (introducer.isEmpty() || introducer[0] == 0x3B)
            break;
        if (introducer[0] == 0x21) {
            const auto next = skipSubBlocks(file, offset + 2);
            if (!next)
                break;
            offset = *next;
        } else if (introducer[0] == 0x2C) {
            const QByteArray descriptor = file.bytes(offset, 10).toByteArray();
            if (descriptor.size() < 10)
                break;
            // A frame counts once its descriptor is there; a frame cut short fails when it is decoded.
            ++frameCount;
            if (width == 0 || height == 0) {
                width = HeaderBytes(descriptor).u16(5);
                height = HeaderBytes(descriptor).u16(7);
            }
            const int localFlags = std::uint8_t(descriptor[9]);
            offset += 10;
            if (localFlags & 0x80)
                offset += 3 * (std::int64_t(1) << ((localFlags & 0x07) + 1));
            const auto next = skipSubBlocks(file, offset + 1); // after the LZW minimum code size
            if (!next)
                break;
            offset = *next;
        } else {
            break;
        }
    }
    ImageFrameInfo frame;
    frame.pixelWidth = width;
    frame.pixelHeight = height;
    return sharedFrameProbe(QStringLiteral("image/gif"), std::move(frame), frameCount);
}

} // namespace sorvane
