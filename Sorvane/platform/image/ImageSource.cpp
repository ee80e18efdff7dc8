/*
 * Opens a picture by probing its headers once, then answers questions about type, frame count and
 * frame properties from that stored result. Pixels are read only in decodeFrame, which checks the
 * index, creates the format's decoder on first use and keeps it for later frames.
 */
#include "platform/image/ImageSource.h"

#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFormat.h"
#include "platform/image/ImageFrameDecoder.h"
#include "platform/image/ImageProbe.h"

namespace sorvane {

// Decoders such as TIFF's keep references to the reader and the probe, so both stay at a fixed
// heap address when the ImageSource moves. The decoder is declared last and so destroyed first.
struct ImageSource::Impl {
    std::unique_ptr<ImageFileReader> file;
    ImageProbe probe;
    std::unique_ptr<ImageFrameDecoder> decoder;
};

ImageSource::ImageSource(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ImageSource::ImageSource(ImageSource&&) noexcept = default;
ImageSource& ImageSource::operator=(ImageSource&&) noexcept = default;
ImageSource::~ImageSource() = default;

std::optional<ImageSource> ImageSource::open(const QString& path)
{
    std::optional<ImageFileReader> file = ImageFileReader::open(path);
    if (!file)
        return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->file = std::make_unique<ImageFileReader>(std::move(*file));
    std::optional<ImageProbe> probe = probeImage(*impl->file);
    if (!probe)
        return std::nullopt;
    impl->probe = std::move(*probe);
    return ImageSource(std::move(impl));
}

const QString& ImageSource::typeIdentifier() const
{
    return m_impl->probe.typeIdentifier;
}

std::int64_t ImageSource::frameCount() const
{
    return m_impl->probe.frameCount;
}

std::optional<ImageFrameProperties> ImageSource::frameProperties(std::int64_t index) const
{
    if (index < 0 || index >= frameCount())
        return std::nullopt;
    // The cast copies only the public properties, leaving out probe details such as the ICC
    // profile.
    return static_cast<const ImageFrameProperties&>(m_impl->probe.frame(index));
}

bool ImageSource::framesBuildOnEarlierOnes() const
{
    return m_impl->probe.format->framesBuildOnEarlierOnes;
}

QImage ImageSource::decodeFrame(std::int64_t index, const ColorProfile& target)
{
    const std::optional<ImageFrameProperties> properties = frameProperties(index);
    // A header claiming far more pixels than its file could hold is refused before their memory is spent.
    if (!properties || !m_impl->probe.frame(index).dataCanHoldPixels)
        return {};
    // A decoder that could not be made is tried again on the next call.
    if (!m_impl->decoder)
        m_impl->decoder = m_impl->probe.format->makeDecoder(*m_impl->file, m_impl->probe);
    if (!m_impl->decoder)
        return {};
    // An empty stated width or height never equals the image's, so a frame whose header gives no
    // size yields a null image.
    QImage image = m_impl->decoder->decode(index, target);
    // Headers can lie; a frame is only what its header promised.
    if (image.isNull() || image.format() != QImage::Format_RGBA8888 || image.width() != properties->pixelWidth
        || image.height() != properties->pixelHeight)
        return {};
    return image;
}

} // namespace sorvane
