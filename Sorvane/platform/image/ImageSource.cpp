#include "platform/image/ImageSource.h"

#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"
#include "platform/image/ImageProbe.h"

namespace sorvane {

struct ImageSource::Impl {
    QString path;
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
    impl->path = path;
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
    return static_cast<const ImageFrameProperties&>(m_impl->probe.frame(index));
}

bool ImageSource::framesBuildOnEarlierOnes() const
{
    switch (m_impl->probe.container) {
    case ImageContainer::gif:
    case ImageContainer::webp:
    case ImageContainer::mng:
    case ImageContainer::apng:
        return true;
    default:
        return false;
    }
}

QImage ImageSource::decodeFrame(std::int64_t index, const ColorProfile& target)
{
    const std::optional<ImageFrameProperties> properties = frameProperties(index);
    if (!properties)
        return {};
    if (!m_impl->decoder) {
        switch (m_impl->probe.container) {
        case ImageContainer::jpeg:
            m_impl->decoder = makeJpegDecoder(*m_impl->file, m_impl->probe);
            break;
        case ImageContainer::webp:
            m_impl->decoder = makeWebpDecoder(*m_impl->file, m_impl->probe);
            break;
        case ImageContainer::heif:
            m_impl->decoder = makeHeifDecoder(*m_impl->file, m_impl->probe);
            break;
        case ImageContainer::apng:
            m_impl->decoder = makeApngDecoder(*m_impl->file, m_impl->probe);
            break;
        case ImageContainer::tiff:
            m_impl->decoder = makeTiffDecoder(*m_impl->file, m_impl->probe, m_impl->path);
            break;
        default:
            m_impl->decoder = makeQtDecoder(m_impl->path, m_impl->probe);
            break;
        }
    }
    if (!m_impl->decoder)
        return {};
    QImage image = m_impl->decoder->decode(index, target);
    // Headers can lie; a frame is only what its header promised.
    if (image.isNull() || image.format() != QImage::Format_RGBA8888 || image.width() != properties->pixelWidth
        || image.height() != properties->pixelHeight)
        return {};
    return image;
}

} // namespace sorvane
