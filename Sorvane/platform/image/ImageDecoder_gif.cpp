// GIF frames composited on the logical screen as browsers show them. The screen starts transparent (no
// browser paints the header's background colour), a frame's transparent entry leaves what lies under it, a
// frame disposed of "to background" leaves its rectangle transparent, and one disposed of "to previous" gives
// back what lay there before it. A frame whose data ends before its pixels do is not decoded.

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"

#include <QRect>

#include <array>
#include <cstring>
#include <vector>

namespace sorvane {

namespace {

enum class Disposal { keep, background, previous };

// The bytes of a chain of data sub-blocks, in order; ends at the empty block that closes the chain.
class SubBlocks {
public:
    explicit SubBlocks(ImageFileCursor& cursor) : m_cursor(cursor) {}

    // The next data byte; -1 once the chain is closed or the file ends.
    int next()
    {
        while (m_left == 0) {
            if (m_closed)
                return -1;
            const int size = m_cursor.next();
            if (size <= 0) {
                m_closed = true;
                m_truncated = size < 0;
                return -1;
            }
            m_left = size;
        }
        const int byte = m_cursor.next();
        if (byte < 0) {
            m_closed = true;
            m_truncated = true;
            return -1;
        }
        --m_left;
        return byte;
    }

    // Reads past the rest of the chain; false when the file ends inside it.
    bool skipRest()
    {
        while (next() >= 0) {
        }
        return !m_truncated;
    }

private:
    ImageFileCursor& m_cursor;
    int m_left = 0;
    bool m_closed = false;
    bool m_truncated = false;
};

// The colours of a palette as straight RGBA, with the transparent entry (if any) cleared.
using Palette = std::array<std::uint32_t, 256>;

std::uint32_t rgba(int red, int green, int blue, int alpha)
{
    const uchar bytes[4] = {uchar(red), uchar(green), uchar(blue), uchar(alpha)};
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

bool readPalette(ImageFileCursor& cursor, int entries, Palette& palette)
{
    // Entries the table does not have show as opaque black, as an index past a short table does in browsers.
    palette.fill(rgba(0, 0, 0, 255));
    for (int i = 0; i < entries; ++i) {
        const int red = cursor.next();
        const int green = cursor.next();
        const int blue = cursor.next();
        if (blue < 0)
            return false;
        palette[std::size_t(i)] = rgba(red, green, blue, 255);
    }
    return true;
}

// The pixels of one frame in the order the file stores them, written onto the canvas row by row (rows of an
// interlaced frame in its four passes), clipped to the canvas, transparent entries left out.
class FramePainter {
public:
    FramePainter(QImage& canvas, const QRect& frame, bool interlaced, const Palette& palette, int transparent)
        : m_canvas(canvas), m_frame(frame), m_interlaced(interlaced), m_palette(palette), m_transparent(transparent)
    {
        startRow();
    }

    bool complete() const { return m_done; }

    void put(int index)
    {
        if (m_done)
            return;
        if (m_row && index != m_transparent && m_x >= m_clipLeft && m_x < m_clipRight)
            m_row[m_x] = m_palette[std::size_t(index)];
        if (++m_x == m_frame.width()) {
            m_x = 0;
            nextRow();
        }
    }

private:
    void nextRow()
    {
        static constexpr int passStart[4] = {0, 4, 2, 1};
        static constexpr int passStep[4] = {8, 8, 4, 2};
        if (++m_rowsDone == m_frame.height()) {
            m_done = true;
            return;
        }
        if (!m_interlaced) {
            ++m_y;
        } else {
            m_y += passStep[m_pass];
            while (m_y >= m_frame.height()) {
                if (++m_pass == 4) {
                    m_done = true;
                    return;
                }
                m_y = passStart[m_pass];
            }
        }
        startRow();
    }

    void startRow()
    {
        const int y = m_frame.top() + m_y;
        m_row = nullptr;
        if (y >= 0 && y < m_canvas.height()) {
            m_row = reinterpret_cast<std::uint32_t*>(m_canvas.scanLine(y)) + m_frame.left();
            m_clipLeft = std::max(0, -m_frame.left());
            m_clipRight = std::min(m_frame.width(), m_canvas.width() - m_frame.left());
        }
    }

    QImage& m_canvas;
    QRect m_frame;
    bool m_interlaced;
    const Palette& m_palette;
    int m_transparent;
    int m_x = 0;
    int m_y = 0;
    int m_pass = 0;
    int m_rowsDone = 0;
    int m_clipLeft = 0;
    int m_clipRight = 0;
    std::uint32_t* m_row = nullptr;
    bool m_done = false;
};

// LZW-decodes a frame's data into the painter; false when the data is damaged or ends before the frame's
// last pixel.
bool decodeLzw(SubBlocks& data, int minimumCodeSize, FramePainter& painter)
{
    if (minimumCodeSize < 1 || minimumCodeSize > 8)
        return false;
    constexpr int largestCodes = 4096;
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::vector<std::uint16_t> prefix(largestCodes);
    std::vector<std::uint8_t> suffix(largestCodes);
    std::vector<std::uint8_t> first(largestCodes);
    std::vector<std::uint8_t> stack(largestCodes);
    for (int code = 0; code < clear; ++code) {
        suffix[std::size_t(code)] = std::uint8_t(code);
        first[std::size_t(code)] = std::uint8_t(code);
    }
    int codeSize = minimumCodeSize + 1;
    int nextCode = clear + 2;
    int previous = -1;
    std::uint32_t bits = 0;
    int bitCount = 0;
    // Emits the string of a code (its entries are all below nextCode), first symbol first.
    const auto emit = [&](int code) {
        int depth = 0;
        while (code >= clear) {
            stack[std::size_t(depth++)] = suffix[std::size_t(code)];
            code = prefix[std::size_t(code)];
        }
        painter.put(code);
        while (depth > 0)
            painter.put(stack[std::size_t(--depth)]);
    };
    while (!painter.complete()) {
        while (bitCount < codeSize) {
            const int byte = data.next();
            if (byte < 0)
                return false;
            bits |= std::uint32_t(byte) << bitCount;
            bitCount += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minimumCodeSize + 1;
            nextCode = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end)
            return false;
        if (previous < 0) {
            if (code >= clear)
                return false;
            emit(code);
            previous = code;
            continue;
        }
        int firstSymbol;
        if (code < nextCode) {
            emit(code);
            firstSymbol = first[std::size_t(code)];
        } else if (code == nextCode && nextCode < largestCodes) {
            firstSymbol = first[std::size_t(previous)];
            emit(previous);
            painter.put(firstSymbol);
        } else {
            return false;
        }
        if (nextCode < largestCodes) {
            prefix[std::size_t(nextCode)] = std::uint16_t(previous);
            suffix[std::size_t(nextCode)] = std::uint8_t(firstSymbol);
            first[std::size_t(nextCode)] = first[std::size_t(previous)];
            ++nextCode;
            if (nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    return true;
}

class GifDecoder final : public ImageFrameDecoder {
public:
    GifDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe), m_cursor(file, 0) {}


    QImage decode(std::int64_t index, const ColorProfile&) override
    {
        if (m_canvas.isNull() || index < m_nextFrame) {
            if (!start())
                return {};
        }
        while (m_nextFrame <= index) {
            if (!drawNextFrame()) {
                m_canvas = QImage();
                return {};
            }
        }
        return m_canvas.copy();
    }

private:
    bool start()
    {
        const ImageFrameInfo& frame = m_probe.frame(0);
        m_canvas = QImage(int(frame.pixelWidth.value_or(0)), int(frame.pixelHeight.value_or(0)),
                          QImage::Format_RGBA8888);
        if (m_canvas.isNull())
            return false;
        m_canvas.fill(Qt::transparent);
        m_cursor = ImageFileCursor(m_file, 10);
        const int flags = m_cursor.next();
        m_cursor.next(); // the background colour, which browsers do not paint
        m_cursor.next(); // the aspect ratio
        // Frames without a table of their own in a file without a global one show as opaque black.
        m_global.fill(rgba(0, 0, 0, 255));
        if (flags < 0 || ((flags & 0x80) && !readPalette(m_cursor, 2 << (flags & 0x07), m_global)))
            return false;
        m_nextFrame = 0;
        m_pendingDisposal = Disposal::keep;
        m_saved = QImage();
        return true;
    }

    // Draws the next frame over the canvas, after undoing the previous one as its disposal asks.
    bool drawNextFrame()
    {
        Disposal disposal = Disposal::keep;
        int transparent = -1;
        while (true) {
            const int introducer = m_cursor.next();
            if (introducer == 0x21) {
                const int label = m_cursor.next();
                SubBlocks blocks(m_cursor);
                if (label == 0xF9) {
                    const int packed = blocks.next();
                    blocks.next();
                    blocks.next(); // the delay, which a still export does not keep
                    const int index = blocks.next();
                    if (index < 0)
                        return false;
                    const int method = (packed >> 2) & 0x07;
                    disposal = method == 2 ? Disposal::background : method == 3 ? Disposal::previous : Disposal::keep;
                    transparent = (packed & 0x01) ? index : -1;
                }
                if (!blocks.skipRest())
                    return false;
            } else if (introducer == 0x2C) {
                break;
            } else {
                // The trailer, or anything else, before the frame asked for: the file holds fewer frames.
                return false;
            }
        }
        int descriptor[9];
        for (int& byte : descriptor) {
            byte = m_cursor.next();
            if (byte < 0)
                return false;
        }
        const QRect area(descriptor[0] | descriptor[1] << 8, descriptor[2] | descriptor[3] << 8,
                         descriptor[4] | descriptor[5] << 8, descriptor[6] | descriptor[7] << 8);
        const int flags = descriptor[8];
        Palette local;
        if ((flags & 0x80) && !readPalette(m_cursor, 2 << (flags & 0x07), local))
            return false;
        const Palette& palette = (flags & 0x80) ? local : m_global;

        undoPreviousFrame();
        const QRect shown = area & m_canvas.rect();
        if (disposal == Disposal::previous)
            m_saved = m_canvas.copy(shown);
        const int minimumCodeSize = m_cursor.next();
        SubBlocks data(m_cursor);
        if (!area.isEmpty()) {
            // A frame far larger than the screen only costs time: the limits bound what a frame may hold.
            if (std::int64_t(area.width()) * area.height() > 100'000'000)
                return false;
            FramePainter painter(m_canvas, area, flags & 0x40, palette, transparent);
            if (minimumCodeSize < 0 || !decodeLzw(data, minimumCodeSize, painter))
                return false;
        }
        if (!data.skipRest())
            return false;
        m_pendingDisposal = disposal;
        m_pendingArea = shown;
        ++m_nextFrame;
        return true;
    }

    void undoPreviousFrame()
    {
        if (m_pendingDisposal == Disposal::keep || m_pendingArea.isEmpty())
            return;
        const QRect& area = m_pendingArea;
        for (int y = 0; y < area.height(); ++y) {
            uchar* row = m_canvas.scanLine(area.top() + y) + std::size_t(area.left()) * 4;
            if (m_pendingDisposal == Disposal::previous && !m_saved.isNull())
                std::memcpy(row, m_saved.constScanLine(y), std::size_t(area.width()) * 4);
            else
                std::memset(row, 0, std::size_t(area.width()) * 4);
        }
        m_pendingDisposal = Disposal::keep;
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
    ImageFileCursor m_cursor;
    Palette m_global{};
    QImage m_canvas;
    QImage m_saved;
    Disposal m_pendingDisposal = Disposal::keep;
    QRect m_pendingArea;
    std::int64_t m_nextFrame = 0;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeGifDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<GifDecoder>(file, probe);
}

} // namespace sorvane
