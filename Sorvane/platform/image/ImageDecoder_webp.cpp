/*
 * Decodes WebP pictures into straight RGBA images in the caller's target colours. Each decode call
 * makes sure the file's bytes are in memory, sends them down a still or an animated path, and
 * converts the result from the frame's ICC profile. The still path keeps nothing between calls,
 * while the animated path carries its decoder, canvas size and next frame number over to the next
 * one.
 */
#include "platform/image/ColorProfile.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"

#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace sorvane {

namespace {

struct AnimationDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Animated WebP frames come out of libwebp's animation decoder already composited on the canvas, with each
// frame's blending and disposal applied, as a viewer shows them. The decoder only runs forwards, so it is kept
// between calls and started again only for an earlier frame.
class WebpDecoder final : public ImageFrameDecoder {
public:
    WebpDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (m_data.isEmpty())
            m_data = m_file.readAll();
        if (m_data.isEmpty())
            return {};
        // A file with one frame can still carry the animation flag, so the bitstream is asked as
        // well as the probe's count.
        QImage image = m_probe.frameCount > 1 || isAnimation() ? animationFrame(index) : stillImage();
        if (!image.isNull())
            target.convertFromEmbedded(image, m_probe.frame(index).iccProfile);
        return image;
    }

private:
    bool isAnimation() const
    {
        WebPBitstreamFeatures features{};
        return WebPGetFeatures(reinterpret_cast<const uint8_t*>(m_data.constData()), size_t(m_data.size()), &features)
                   == VP8_STATUS_OK
               && features.has_animation;
    }

    QImage stillImage() const
    {
        int width = 0;
        int height = 0;
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_data.constData());
        if (!WebPGetInfo(bytes, size_t(m_data.size()), &width, &height))
            return {};
        QImage image(width, height, QImage::Format_RGBA8888);
        if (image.isNull())
            return {};
        if (!WebPDecodeRGBAInto(bytes, size_t(m_data.size()), image.bits(), size_t(image.sizeInBytes()),
                                int(image.bytesPerLine())))
            return {};
        return image;
    }

    QImage animationFrame(std::int64_t index)
    {
        // After frame 4 m_nextFrame is 5: asking for 7 decodes 5, 6 and 7, while asking for 4
        // again starts over from frame 0.
        if (!m_animation || index < m_nextFrame) {
            WebPAnimDecoderOptions options{};
            if (!WebPAnimDecoderOptionsInit(&options))
                return {};
            options.color_mode = MODE_RGBA;
            options.use_threads = 0;
            WebPData data{reinterpret_cast<const uint8_t*>(m_data.constData()), size_t(m_data.size())};
            m_animation.reset(WebPAnimDecoderNew(&data, &options));
            m_nextFrame = 0;
            if (!m_animation || !WebPAnimDecoderGetInfo(m_animation.get(), &m_info))
                return {};
        }
        uint8_t* canvas = nullptr;
        while (m_nextFrame <= index) {
            int timestamp = 0;
            if (!WebPAnimDecoderHasMoreFrames(m_animation.get())
                || !WebPAnimDecoderGetNext(m_animation.get(), &canvas, &timestamp)) {
                // Dropping the decoder makes the next call start afresh instead of going on from a
                // failed position.
                m_animation.reset();
                return {};
            }
            ++m_nextFrame;
        }
        QImage image(int(m_info.canvas_width), int(m_info.canvas_height), QImage::Format_RGBA8888);
        if (image.isNull())
            return {};
        // The canvas belongs to the decoder and is overwritten by the next frame, so its tightly
        // packed rows are copied into an image of our own.
        const std::size_t rowBytes = std::size_t(m_info.canvas_width) * 4;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), canvas + std::size_t(y) * rowBytes, rowBytes);
        return image;
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
    // The animation decoder reads from these bytes without copying them, so they must stay
    // unchanged while it lives. Being declared first, they are also destroyed after it.
    QByteArray m_data;
    std::unique_ptr<WebPAnimDecoder, AnimationDecoderDeleter> m_animation;
    WebPAnimInfo m_info{};
    std::int64_t m_nextFrame = 0;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeWebpDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<WebpDecoder>(file, probe);
}

} // namespace sorvane
