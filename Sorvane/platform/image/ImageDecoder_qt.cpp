#include "platform/image/ColorProfile.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFormat.h"
#include "platform/image/ImageFrameDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QImageReader>

namespace sorvane {

QImage toStraightRgba(QImage image)
{
    if (image.isNull())
        return image;
    if (image.format() != QImage::Format_RGBA8888)
        image = image.convertToFormat(QImage::Format_RGBA8888);
    // The colour space tag is ours to apply, from the profile the probe read.
    image.setColorSpace(QColorSpace());
    return image;
}

void convertDecodedColours(QImage& rgba, const QColorSpace& stated, QByteArrayView iccProfile,
                           const ColorProfile& target)
{
    if (iccProfile.isEmpty() && stated.isValid() && stated != QColorSpace(QColorSpace::SRgb)) {
        rgba.setColorSpace(stated);
        rgba.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        rgba.setColorSpace(QColorSpace());
    } else {
        target.convertFromEmbedded(rgba, iccProfile);
    }
}

QImage readPngInMemory(QByteArray png)
{
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(1024);
    return reader.read();
}

namespace {

bool hasDeepSamples(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
        return true;
    default:
        return false;
    }
}

} // namespace

QImage toTargetRgba(QImage decoded, QByteArrayView iccProfile, const ColorProfile& target)
{
    const QColorSpace stated = decoded.colorSpace();
    if (hasDeepSamples(decoded)) {
        // Sixteen bits a channel are converted at their full depth and rounded to eight once.
        QImage deep = decoded.convertToFormat(QImage::Format_RGBA64);
        if (deep.isNull())
            return {};
        deep.setColorSpace(QColorSpace());
        if (const std::optional<ColorProfile::DeepConversion> conversion = target.deepConversionFrom(iccProfile)) {
            QImage rgba(deep.size(), QImage::Format_RGBA8888);
            if (rgba.isNull())
                return {};
            for (int y = 0; y < deep.height(); ++y)
                conversion->convertRow(reinterpret_cast<const std::uint16_t*>(deep.constScanLine(y)), rgba.scanLine(y),
                                       deep.width());
            return rgba;
        }
        if (iccProfile.isEmpty() && stated.isValid() && stated != QColorSpace(QColorSpace::SRgb)) {
            deep.setColorSpace(stated);
            deep.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        }
        return toStraightRgba(std::move(deep));
    }
    QImage rgba = toStraightRgba(std::move(decoded));
    if (!rgba.isNull())
        convertDecodedColours(rgba, stated, iccProfile, target);
    return rgba;
}

namespace {

// The picture file as Qt's readers see it: read by offset through the descriptor the probe opened, never
// opened again by its name. A name is text to Qt, and a name that is not UTF-8 would reach the system as the
// name of another file, or of none.
class FileReaderDevice final : public QIODevice {
public:
    explicit FileReaderDevice(const ImageFileReader& file) : m_file(file) {}

    // Unbuffered, so that the device's position is where the next read begins.
    bool open() { return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_file.readInto(pos(), data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const ImageFileReader& m_file;
};

// Qt's readers, told the type the probe found rather than left to guess. Frames of a GIF or MNG come out composited
// on the logical screen with each frame's disposal applied; they can only be read in order, so the reader is
// kept between calls and opened again only for an earlier frame.
class QtDecoder final : public ImageFrameDecoder {
public:
    QtDecoder(const ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        // Qt's MNG reader cannot jump either.
        const bool sequential = m_probe.format->framesBuildOnEarlierOnes;
        if (!m_reader || (sequential && index < m_nextFrame)) {
            if (!openReader())
                return {};
        }
        QImage image;
        if (sequential) {
            while (m_nextFrame <= index) {
                image = m_reader->read();
                ++m_nextFrame;
                if (image.isNull()) {
                    m_reader.reset();
                    return {};
                }
            }
        } else {
            if (index > 0 && !m_reader->jumpToImage(int(index)))
                return {};
            if (index == 0 && m_probe.frameCount > 1 && !m_reader->jumpToImage(0))
                return {};
            image = m_reader->read();
        }
        return toTargetRgba(std::move(image), m_probe.frame(index).iccProfile, target);
    }

private:
    bool openReader()
    {
        m_reader.reset();
        m_device = std::make_unique<FileReaderDevice>(m_file);
        if (!m_device->open())
            return false;
        m_reader = std::make_unique<QImageReader>(m_device.get(), QByteArray(m_probe.format->qtReaderName));
        m_reader->setDecideFormatFromContent(false);
        m_reader->setAutoTransform(false);
        // Sizes were checked against the conversion's own limits before decoding; Qt's smaller default limit
        // would refuse a picture the limits allow (100 megapixels at 16 bits a channel is 800 MB).
        m_reader->setAllocationLimit(1024);
        m_nextFrame = 0;
        return true;
    }

    const ImageFileReader& m_file;
    const ImageProbe& m_probe;
    std::unique_ptr<FileReaderDevice> m_device;
    std::unique_ptr<QImageReader> m_reader;
    std::int64_t m_nextFrame = 0;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeQtDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<QtDecoder>(file, probe);
}

} // namespace sorvane
