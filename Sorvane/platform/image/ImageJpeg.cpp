// JPEG reading and writing through libjpeg-turbo, which share one way of turning its errors into results.

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageEncoderSet.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"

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
bool compress(const QImage& image, int quality, unsigned char** buffer, unsigned long* size)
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
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = image.format() == QImage::Format_RGBA8888 ? JCS_EXT_RGBA : JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}


enum class JpegPixels { rgba, cmyk, cmykInverted };

// Everything between setjmp and the last libjpeg call is plain data, so the jump out of an error skips no
// destructor. `output` is sized once the header is read, before any scan is decoded.
bool decodeInto(const QByteArray& data, QImage& output, std::vector<unsigned char>& cmyk, JpegPixels& pixels)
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
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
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
        output = QImage(int(width), int(height), QImage::Format_RGBA8888);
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
        const QByteArray data = m_file.readAll();
        if (data.isEmpty())
            return {};
        // Sizes are checked against the header before anything is allocated.
        const ImageFrameInfo& frame = m_probe.frames.front();
        if (!frame.pixelWidth || !frame.pixelHeight)
            return {};
        QImage image;
        std::vector<unsigned char> cmyk;
        JpegPixels pixels = JpegPixels::rgba;
        if (!decodeInto(data, image, cmyk, pixels))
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

// Quality 0 to 1 maps onto libjpeg's scale of 1 to 100 (its quantisation tables for that scale).
std::optional<QByteArray> encodeJpeg(const QImage& image, double quality)
{
    const int scaled = std::clamp(int(std::lround(quality * 100.0)), 1, 100);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool done = compress(image, scaled, &buffer, &size);
    std::optional<QByteArray> result;
    if (done && buffer)
        result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return result;
}

std::unique_ptr<ImageFrameDecoder> makeJpegDecoder(ImageFileReader& file, const ImageProbe& probe, const QString&)
{
    return std::make_unique<JpegDecoder>(file, probe);
}

} // namespace sorvane
