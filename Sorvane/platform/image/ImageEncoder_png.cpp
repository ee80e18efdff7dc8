// PNG written here rather than through libpng, so that its deflating runs on several cores: the rows are cut
// into strips of a fixed height, each deflated on its own and ended on a byte boundary, and the pieces joined
// into the one stream the picture's data is. The strips do not depend on how many workers there are, so the
// same picture gives the same bytes on every machine.

#include "platform/image/ImageEncoderSet.h"

#include "platform/BoundedPool.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sorvane {

namespace {

// Rows a strip holds: enough for deflate's window to pay off many times over, few enough that a 12-megapixel
// photo gives each core several strips.
constexpr int stripRows = 64;
// A fast setting that still compresses photographs and flat graphics well: the Sub filter on every row, zlib
// at a low level.
constexpr int compressionLevel = 2;

void putBig(QByteArray& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray& out, const char* type, const char* data, qsizetype size)
{
    putBig(out, std::uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    putBig(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start))));
}

// One strip's rows, each with its filter byte (Sub: every byte less the one a pixel to its left), as the
// bytes deflate reads.
std::vector<uchar> filteredRows(const QImage& image, int first, int last, int channels)
{
    const std::size_t rowBytes = 1 + std::size_t(image.width()) * std::size_t(channels);
    std::vector<uchar> rows(rowBytes * std::size_t(last - first));
    for (int y = first; y < last; ++y) {
        uchar* out = rows.data() + rowBytes * std::size_t(y - first);
        const uchar* in = image.constScanLine(y);
        out[0] = 1; // Sub
        ++out;
        const int width = image.width();
        if (channels == 4) {
            std::memcpy(out, in, 4);
            for (std::size_t i = 4, end = std::size_t(width) * 4; i < end; ++i)
                out[i] = uchar(in[i] - in[i - 4]);
            continue;
        }
        // Opaque pixels drop their fourth byte.
        uchar previous[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            for (int c = 0; c < 3; ++c) {
                out[c] = uchar(in[c] - previous[c]);
                previous[c] = in[c];
            }
        }
    }
    return rows;
}

struct DeflatedStrip {
    QByteArray data;
    uLong adler = 1;
    uLong length = 0;
};

// A strip deflated as raw deflate data ending on a byte boundary (the last strip ends the stream), with the
// checksum and length of what it deflated, for joining.
std::optional<DeflatedStrip> deflateStrip(const std::vector<uchar>& rows, bool last)
{
    z_stream stream{};
    if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    DeflatedStrip strip;
    strip.data.resize(qsizetype(deflateBound(&stream, uLong(rows.size())) + 16));
    stream.next_in = const_cast<Bytef*>(rows.data());
    stream.avail_in = uInt(rows.size());
    stream.next_out = reinterpret_cast<Bytef*>(strip.data.data());
    stream.avail_out = uInt(strip.data.size());
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
    strip.data.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (!done)
        return std::nullopt;
    strip.adler = adler32(1, rows.data(), uInt(rows.size()));
    strip.length = uLong(rows.size());
    return strip;
}

} // namespace

std::optional<QByteArray> encodePng(const QImage& image)
{
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    const int channels = keepAlpha ? 4 : 3;
    const int height = image.height();
    const std::size_t strips = std::size_t((height + stripRows - 1) / stripRows);
    std::vector<std::optional<DeflatedStrip>> deflated;
    try {
        deflated = BoundedPool::runInOrder<std::optional<DeflatedStrip>>(
            strips, BoundedPool::workerCount(strips), [] { return 0; }, [&](std::size_t strip, int, QThread*) {
                const int first = int(strip) * stripRows;
                const int last = std::min(height, first + stripRows);
                return deflateStrip(filteredRows(image, first, last, channels), strip + 1 == strips);
            });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    QByteArray header;
    putBig(header, std::uint32_t(image.width()));
    putBig(header, std::uint32_t(height));
    header.append(char(8));                   // bits a sample
    header.append(char(keepAlpha ? 6 : 2));   // RGB with or without alpha
    header.append(3, '\0');                   // deflate, adaptive filtering, no interlacing
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    appendChunk(out, "IHDR", header.constData(), header.size());
    // The zlib stream, one image data chunk a strip: its header (deflate with a 32 KiB window, a fast level)
    // before the first strip, the checksum of every strip's bytes after the last.
    uLong adler = 1;
    qsizetype total = out.size() + 12 * qsizetype(strips) + 32;
    for (const std::optional<DeflatedStrip>& strip : deflated) {
        if (!strip)
            return std::nullopt;
        adler = adler32_combine(adler, strip->adler, z_off_t(strip->length));
        total += strip->data.size();
    }
    out.reserve(total);
    for (std::size_t i = 0; i < strips; ++i) {
        QByteArray chunk = i == 0 ? QByteArray("\x78\x5E", 2) : QByteArray();
        chunk += deflated[i]->data;
        if (i + 1 == strips)
            putBig(chunk, std::uint32_t(adler));
        appendChunk(out, "IDAT", chunk.constData(), chunk.size());
    }
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace sorvane
