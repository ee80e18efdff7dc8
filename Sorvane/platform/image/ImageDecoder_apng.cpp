// Animated PNG: Debian's libpng and Qt's reader know only the default image, so the frames are read here. Each
// frame's data is handed to Qt's PNG reader as a PNG of its own (the file's header with the frame's size, the
// chunks that give its samples their meaning, and the frame's data as one image data chunk), then drawn on the
// canvas with the frame's blending and the previous frame's disposal applied, as a viewer shows it.

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"


#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

namespace sorvane {

namespace {

enum class Disposal : std::uint8_t { none = 0, background = 1, previous = 2 };
enum class Blending : std::uint8_t { source = 0, over = 1 };

struct ApngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    Disposal disposal = Disposal::none;
    Blending blending = Blending::source;
    // Where the pieces of the frame's compressed data lie in the file.
    std::vector<std::pair<qsizetype, qsizetype>> data;
};

// The chunks before the image data that say what the samples mean; every frame's PNG carries them.
bool describesSamples(QByteArrayView type)
{
    return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP"
           || type == "sBIT";
}

void appendChunk(QByteArray& png, const char* type, QByteArrayView data)
{
    const auto putBig = [&png](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((value >> shift) & 0xFF));
    };
    putBig(std::uint32_t(data.size()));
    const qsizetype bodyStart = png.size();
    png.append(type, 4);
    png.append(data.data(), data.size());
    putBig(std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(png.constData() + bodyStart), uInt(png.size() - bodyStart))));
}

class ApngDecoder final : public ImageFrameDecoder {
public:
    ApngDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (!m_parsed) {
            m_parsed = true;
            m_data = m_file.readAll();
            readChunks();
        }
        // Frames from the first damaged one on (a frame outside the canvas, a lying sequence number, missing
        // data) are not read.
        if (index < 0 || index >= std::int64_t(m_frames.size()))
            return {};
        if (m_canvas.isNull() || index < m_nextFrame) {
            m_canvas = QImage(int(m_canvasWidth), int(m_canvasHeight), QImage::Format_RGBA8888);
            if (m_canvas.isNull())
                return {};
            m_canvas.fill(Qt::transparent);
            m_nextFrame = 0;
        }
        while (m_nextFrame <= index) {
            if (!drawNextFrame()) {
                m_canvas = QImage();
                return {};
            }
        }
        QImage frame = m_canvas.copy();
        if (!frame.isNull())
            convertDecodedColours(frame, m_stated, m_probe.frame(index).iccProfile, target);
        return frame;
    }

private:
    // Lists the frames in file order, up to the first that breaks the format's rules; a frame is listed only
    // with data.
    void readChunks()
    {
        try {
            collectFrames();
        } catch (const HeaderReadError&) {
            // The frames before the chunk that ends early are whole; the one it belongs to is not.
            if (!m_frames.empty())
                m_frames.pop_back();
        }
        if (!m_frames.empty() && m_frames.back().data.empty())
            m_frames.pop_back();
    }

    void collectFrames()
    {
        std::uint32_t nextSequence = 0;
        bool sawImageData = false;
        // Whether the default image is the first frame: its control chunk comes before the image data.
        bool defaultImageIsFrame = false;
        const qsizetype size = m_data.size();
        const auto big = [this](qsizetype at) { return HeaderBytes(m_data).u32BigEndian(at); };
        // Drops the frame being collected (its data is not all there) and stops.
        const auto damaged = [this] {
            if (!m_frames.empty())
                m_frames.pop_back();
        };
        for (qsizetype offset = 8; offset + 12 <= size;) {
            const qsizetype length = qsizetype(big(offset));
            const QByteArrayView type = QByteArrayView(m_data).sliced(offset + 4, 4);
            const qsizetype data = offset + 8;
            if (length > size - data - 4)
                return damaged();
            const QByteArrayView body = QByteArrayView(m_data).sliced(data, length);
            if (type == "IEND") {
                break;
            } else if (type == "IHDR" && length == 13) {
                m_header = body.toByteArray();
                m_canvasWidth = big(data);
                m_canvasHeight = big(data + 4);
            } else if (!sawImageData && describesSamples(type)) {
                m_describing.append(m_data.sliced(offset, 12 + length));
            } else if (type == "fcTL") {
                // The frames before a damaged control chunk are whole.
                if (length != 26 || big(data) != nextSequence++ || m_header.isEmpty())
                    return;
                ApngFrame frame;
                frame.width = big(data + 4);
                frame.height = big(data + 8);
                frame.left = big(data + 12);
                frame.top = big(data + 16);
                const int disposal = std::uint8_t(body[24]);
                const int blending = std::uint8_t(body[25]);
                const bool inside = frame.width >= 1 && frame.height >= 1
                                    && std::uint64_t(frame.left) + frame.width <= m_canvasWidth
                                    && std::uint64_t(frame.top) + frame.height <= m_canvasHeight;
                // The default image, when it is a frame, fills the canvas.
                const bool wholeCanvas = frame.left == 0 && frame.top == 0 && frame.width == m_canvasWidth
                                         && frame.height == m_canvasHeight;
                if (!inside || disposal > 2 || blending > 1 || (!sawImageData && !wholeCanvas))
                    return;
                // A frame without data is damage, not an empty frame.
                if (!m_frames.empty() && m_frames.back().data.empty())
                    return;
                frame.disposal = Disposal(disposal);
                frame.blending = Blending(blending);
                if (!sawImageData)
                    defaultImageIsFrame = true;
                if (std::int64_t(m_frames.size()) == m_probe.frameCount)
                    break;
                m_frames.push_back(std::move(frame));
            } else if (type == "IDAT") {
                sawImageData = true;
                if (defaultImageIsFrame && m_frames.size() == 1)
                    m_frames.back().data.emplace_back(data, length);
            } else if (type == "fdAT") {
                if (length < 4 || big(data) != nextSequence++)
                    return damaged();
                // Frame data belongs to the frame its control chunk began, never to the default image.
                if (m_frames.empty() || !sawImageData || (defaultImageIsFrame && m_frames.size() == 1))
                    return damaged();
                m_frames.back().data.emplace_back(data + 4, length - 4);
            }
            offset = data + length + 4;
        }
    }

    // The frame's pixels as straight RGBA, through Qt's PNG reader; a null image when they cannot be read.
    QImage decodeFramePixels(const ApngFrame& frame)
    {
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        QByteArray header = m_header;
        for (int i = 0; i < 4; ++i) {
            header[i] = char((frame.width >> (24 - 8 * i)) & 0xFF);
            header[4 + i] = char((frame.height >> (24 - 8 * i)) & 0xFF);
        }
        appendChunk(png, "IHDR", header);
        png.append(m_describing);
        QByteArray compressed;
        for (const auto& [at, length] : frame.data)
            compressed.append(m_data.constData() + at, length);
        appendChunk(png, "IDAT", compressed);
        appendChunk(png, "IEND", {});
        // The frame lies inside the canvas, whose size the conversion's limits have allowed.
        QImage pixels = readPngInMemory(std::move(png));
        if (!m_statedRead) {
            m_statedRead = true;
            m_stated = pixels.colorSpace();
        }
        pixels = toStraightRgba(std::move(pixels));
        if (pixels.width() != int(frame.width) || pixels.height() != int(frame.height))
            return {};
        return pixels;
    }

    bool drawNextFrame()
    {
        const ApngFrame& frame = m_frames[std::size_t(m_nextFrame)];
        if (m_nextFrame > 0)
            dispose(m_frames[std::size_t(m_nextFrame - 1)], m_nextFrame == 1);
        const QImage pixels = decodeFramePixels(frame);
        if (pixels.isNull())
            return false;
        const QRect area(int(frame.left), int(frame.top), int(frame.width), int(frame.height));
        if (frame.disposal == Disposal::previous && m_nextFrame > 0)
            m_saved = m_canvas.copy(area);
        for (int y = 0; y < area.height(); ++y) {
            const uchar* in = pixels.constScanLine(y);
            uchar* out = m_canvas.scanLine(area.top() + y) + std::size_t(area.left()) * 4;
            if (frame.blending == Blending::source) {
                std::memcpy(out, in, std::size_t(area.width()) * 4);
                continue;
            }
            for (int x = 0; x < area.width(); ++x, in += 4, out += 4)
                blendOver(in, out);
        }
        ++m_nextFrame;
        return true;
    }

    // Undoes what the previous frame left according to its disposal; the first frame's "previous" has no
    // earlier canvas to go back to and clears instead.
    void dispose(const ApngFrame& frame, bool first)
    {
        const QRect area(int(frame.left), int(frame.top), int(frame.width), int(frame.height));
        if (frame.disposal == Disposal::none)
            return;
        const bool restore = frame.disposal == Disposal::previous && !first && !m_saved.isNull();
        for (int y = 0; y < area.height(); ++y) {
            uchar* out = m_canvas.scanLine(area.top() + y) + std::size_t(area.left()) * 4;
            if (restore)
                std::memcpy(out, m_saved.constScanLine(y), std::size_t(area.width()) * 4);
            else
                std::memset(out, 0, std::size_t(area.width()) * 4);
        }
    }

    // Straight-alpha "over": the colours are weighted by their alphas and the result divided by its own.
    static void blendOver(const uchar* source, uchar* destination)
    {
        const std::uint32_t sourceAlpha = source[3];
        if (sourceAlpha == 255) {
            std::memcpy(destination, source, 4);
            return;
        }
        if (sourceAlpha == 0)
            return;
        const std::uint32_t destinationWeight = destination[3] * (255 - sourceAlpha);
        const std::uint32_t total = sourceAlpha * 255 + destinationWeight;
        for (int c = 0; c < 3; ++c)
            destination[c] =
                uchar((source[c] * sourceAlpha * 255 + destination[c] * destinationWeight + total / 2) / total);
        destination[3] = uchar((total + 127) / 255);
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
    bool m_parsed = false;
    QByteArray m_data;
    QByteArray m_header;
    QByteArray m_describing;
    std::uint32_t m_canvasWidth = 0;
    std::uint32_t m_canvasHeight = 0;
    std::vector<ApngFrame> m_frames;
    bool m_statedRead = false;
    QColorSpace m_stated;
    QImage m_canvas;
    QImage m_saved;
    std::int64_t m_nextFrame = 0;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeApngDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<ApngDecoder>(file, probe);
}

} // namespace sorvane
