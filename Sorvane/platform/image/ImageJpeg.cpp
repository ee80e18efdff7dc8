// JPEG reading and writing through libjpeg-turbo, which share one way of turning its errors into results.

#include "platform/BoundedPool.h"
#include "platform/image/ColorProfile.h"
#include "platform/image/ImageEncoderSet.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"
#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace sorvane {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    // Once every row is out, only the end-of-image marker is looked for, which some writers leave out.
    bool pixelsDecoded = false;
};

[[noreturn]] void onError(j_common_ptr info)
{
    // libjpeg's own handler would end the process. The jump makes the setjmp of the running
    // compress or decodeInto return a second time, with 1, and that branch cleans up and reports
    // failure.
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg warns, and goes on with grey, when the data ends before the pixels do: here that is a failure, like
// any other picture whose data ends early. Other warnings (stray bytes between markers) leave a whole picture.
void onMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    const int code = errors->base.msg_code;
    if (level < 0 && !errors->pixelsDecoded && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        std::longjmp(errors->jump, 1);
}

// Plain data only between setjmp and the last libjpeg call. The output buffer is libjpeg's, freed by the caller.
// Encodes `rows` rows from `firstRow` as a picture of their own.
bool compress(const QImage& image, int quality, int firstRow, int rows, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(rows);
    info.input_components = 4;
    info.in_color_space = image.format() == QImage::Format_RGBA8888 ? JCS_EXT_RGBA : JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(firstRow + int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}


// Tells the caller which of the two outputs was filled, and for CMYK whether the ink values are
// stored inverted.
enum class JpegPixels { rgba, cmyk, cmykInverted };

// libjpeg reads the file through this, a block at a time, rather than from a copy of the whole file. At the
// end of the file it warns of a premature end and hands on an end-of-image marker, as its own memory source
// does.
struct FileSource {
    jpeg_source_mgr base;
    const ImageFileReader* file;
    std::int64_t offset;
    JOCTET buffer[65536];
};

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    const std::int64_t got =
        source->file->readInto(source->offset, reinterpret_cast<char*>(source->buffer), std::int64_t(sizeof source->buffer));
    source->base.next_input_byte = source->buffer;
    if (got <= 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->base.bytes_in_buffer = 2;
        return TRUE;
    }
    source->offset += got;
    source->base.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (count <= 0)
        return;
    if (std::size_t(count) <= source->base.bytes_in_buffer) {
        source->base.next_input_byte += count;
        source->base.bytes_in_buffer -= std::size_t(count);
        return;
    }
    source->offset += count - std::int64_t(source->base.bytes_in_buffer);
    source->base.bytes_in_buffer = 0;
    fillSource(info);
}

// Everything between setjmp and the last libjpeg call is plain data, so the jump out of an error skips no
// destructor. `output` is sized once the header is read, before any scan is decoded.
bool decodeInto(FileSource& source, QImage& output, std::vector<unsigned char>& cmyk, JpegPixels& pixels)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    source.base.init_source = startSource;
    source.base.fill_input_buffer = fillSource;
    source.base.skip_input_data = skipSource;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = endSource;
    source.base.bytes_in_buffer = 0;
    source.base.next_input_byte = nullptr;
    info.src = &source.base;
    jpeg_read_header(&info, TRUE);
    const bool isCmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    pixels = !isCmyk ? JpegPixels::rgba : info.saw_Adobe_marker ? JpegPixels::cmykInverted : JpegPixels::cmyk;
    info.out_color_space = isCmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const std::size_t width = info.output_width;
    const std::size_t height = info.output_height;
    unsigned char* base = nullptr;
    std::size_t stride = width * 4;
    if (isCmyk) {
        cmyk.resize(width * height * 4);
        base = cmyk.data();
    } else {
        output = PixelBufferPool::image(int(width), int(height), QImage::Format_RGBA8888);
        if (output.isNull()) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        base = output.bits();
        stride = std::size_t(output.bytesPerLine());
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = base + std::min<std::size_t>(info.output_scanline + std::size_t(i), height - 1) * stride;
        jpeg_read_scanlines(&info, rows, 4);
    }
    errors.pixelsDecoded = true;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

class JpegDecoder final : public ImageFrameDecoder {
public:
    JpegDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe) {}

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (index != 0)
            return {};
        const auto source = std::make_unique<FileSource>();
        source->file = &m_file;
        source->offset = 0;
        // Sizes are checked against the header before anything is allocated.
        const ImageFrameInfo& frame = m_probe.frames.front();
        if (!frame.pixelWidth || !frame.pixelHeight)
            return {};
        QImage image;
        std::vector<unsigned char> cmyk;
        JpegPixels pixels = JpegPixels::rgba;
        if (!decodeInto(*source, image, cmyk, pixels))
            return {};
        if (pixels == JpegPixels::rgba) {
            target.convertFromEmbedded(image, frame.iccProfile);
            return image;
        }
        const int width = int(*frame.pixelWidth);
        const int height = int(*frame.pixelHeight);
        if (cmyk.size() != std::size_t(width) * std::size_t(height) * 4)
            return {};
        return target.fromCmyk(cmyk.data(), width, height, qsizetype(width) * 4, pixels == JpegPixels::cmykInverted,
                               frame.iccProfile);
    }

private:
    ImageFileReader& m_file;
    const ImageProbe& m_probe;
};

} // namespace

namespace {

// Rows encoded apart: a multiple of the 16-row blocks (MCUs) of 4:2:0 sampling, libjpeg's default, and
// enough of them that a 12-megapixel photo gives each core a few.
constexpr int stripRows = 256;

std::optional<QByteArray> compressRows(const QImage& image, int quality, int firstRow, int rows)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool done = compress(image, quality, firstRow, rows, &buffer, &size);
    std::optional<QByteArray> result;
    if (done && buffer)
        result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return result;
}

// Where the marker segment of a code starts in a JPEG's headers; -1 when there is none before the scan.
qsizetype findMarker(const QByteArray& jpeg, int code)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const int marker = std::uint8_t(jpeg[at + 1]);
        if (std::uint8_t(jpeg[at]) != 0xFF)
            return -1;
        if (marker == code)
            return at;
        if (marker == 0xDA)
            return -1;
        at += 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
    }
    return -1;
}

// Strips of one picture, each encoded as a JPEG of its own with the same tables, joined into one JPEG whose
// scan restarts at each strip: a restart resets what a strip's coding starts from (the DC predictions), and
// each strip's coded data ends on a byte boundary, as the data before a restart marker must.
std::optional<QByteArray> joinStrips(const std::vector<std::optional<QByteArray>>& strips, int width, int height)
{
    for (const std::optional<QByteArray>& strip : strips) {
        if (!strip || !strip->endsWith("\xFF\xD9"))
            return std::nullopt;
    }
    const QByteArray& first = *strips.front();
    const qsizetype frame = findMarker(first, 0xC0);
    const qsizetype scan = findMarker(first, 0xDA);
    if (frame < 0 || scan < 0)
        return std::nullopt;
    const auto scanDataAt = [](const QByteArray& jpeg) {
        const qsizetype at = findMarker(jpeg, 0xDA);
        return at < 0 ? -1 : at + 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
    };
    QByteArray out = first.left(scan);
    // The whole picture's height in the frame header.
    out[frame + 5] = char(height >> 8);
    out[frame + 6] = char(height & 0xFF);
    const int interval = (width + 15) / 16 * (stripRows / 16);
    out += QByteArray("\xFF\xDD\x00\x04", 4);
    out.append(char(interval >> 8));
    out.append(char(interval & 0xFF));
    out += first.mid(scan, scanDataAt(first) - scan);
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const QByteArray& strip = *strips[i];
        const qsizetype data = scanDataAt(strip);
        if (data < 0)
            return std::nullopt;
        out.append(strip.constData() + data, strip.size() - 2 - data);
        if (i + 1 < strips.size()) {
            out.append(char(0xFF));
            out.append(char(0xD0 + i % 8));
        }
    }
    return out + QByteArray("\xFF\xD9", 2);
}

} // namespace

// Quality 0 to 1 maps onto libjpeg's scale of 1 to 100 (its quantisation tables for that scale). A tall
// picture is encoded in strips on several cores, joined at restart markers; the strips are fixed by the
// picture's height alone, so the bytes are the same however many cores there are.
std::optional<QByteArray> encodeJpeg(const QImage& image, double quality)
{
    const int scaled = std::clamp(int(std::lround(quality * 100.0)), 1, 100);
    const int height = image.height();
    const std::size_t strips = std::size_t((height + stripRows - 1) / stripRows);
    if (strips <= 1 || (image.width() + 15) / 16 * (stripRows / 16) > 65535)
        return compressRows(image, scaled, 0, height);
    const std::vector<std::optional<QByteArray>> encoded = BoundedPool::runInOrder<std::optional<QByteArray>>(
        strips, BoundedPool::workerCount(strips), [] { return 0; }, [&](std::size_t strip, int, QThread*) {
            const int first = int(strip) * stripRows;
            return compressRows(image, scaled, first, std::min(stripRows, height - first));
        });
    return joinStrips(encoded, image.width(), height);
}

std::unique_ptr<ImageFrameDecoder> makeJpegDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<JpegDecoder>(file, probe);
}

} // namespace sorvane
