// BMP files and icons: their bitmaps decoded by the one bitmap reader, an icon's PNG pictures by Qt's PNG
// reader.

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageDib.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"


namespace sorvane {

namespace {

// Reads the single picture of a BMP file. The target profile is ignored, so the colours are
// returned as decodeDib gives them.
class BmpDecoder final : public ImageFrameDecoder {
public:
    explicit BmpDecoder(ImageFileReader& file) : m_file(file) {}

    QImage decode(std::int64_t index, const ColorProfile&) override
    {
        if (index != 0)
            return {};
        const QByteArray header = m_file.bytes(0, 14 + 124 + 16).toByteArray();
        const std::optional<DibHeader> bitmap = readDibHeader(QByteArrayView(header).sliced(14), DibContainer::bmpFile);
        if (header.size() < 14 || !bitmap)
            return {};
        // The file header's field at byte 10 says where the pixels start, and the data may run to
        // the end of the file.
        return decodeDib(m_file, *bitmap, DibContainer::bmpFile, 14, HeaderBytes(header).u32(10), m_file.size());
    }

private:
    // Held by reference, so the reader must outlive the decoder.
    ImageFileReader& m_file;
};

class IcoDecoder final : public ImageFrameDecoder {
public:
    IcoDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        const ImageFrameInfo& frame = m_probe.frame(index);
        const std::int64_t offset = frame.dataOffset;
        const std::int64_t size = frame.dataSize;
        // An icon entry holds either a whole PNG or a bare bitmap; the eight-byte PNG signature
        // decides which. Only the PNG path uses the target profile.
        if (m_file.bytes(offset, 8) == QByteArrayView("\x89PNG\r\n\x1a\n", 8))
            return decodePng(m_file.read(offset, size), target);
        // Asks for no more than the entry holds: a 44-byte entry is read for 44 bytes, not 56.
        const std::optional<DibHeader> bitmap =
            readDibHeader(m_file.bytes(offset, std::min<std::int64_t>(size, 40 + 16)), DibContainer::iconEntry);
        if (!bitmap)
            return {};
        // An icon's bitmap has no file header to state a pixel offset, hence nullopt. The limit is
        // the entry's end: offset 22 and size 1128 give 1150.
        return decodeDib(m_file, *bitmap, DibContainer::iconEntry, offset, std::nullopt, offset + size);
    }

private:
    static QImage decodePng(QByteArray png, const ColorProfile& target)
    {
        return toTargetRgba(readPngInMemory(std::move(png)), {}, target);
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeBmpDecoder(ImageFileReader& file, const ImageProbe&)
{
    return std::make_unique<BmpDecoder>(file);
}

std::unique_ptr<ImageFrameDecoder> makeIcoDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<IcoDecoder>(file, probe);
}

} // namespace sorvane
