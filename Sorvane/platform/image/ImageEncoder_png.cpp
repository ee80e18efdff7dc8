#include "platform/image/ImageEncoderSet.h"

#include <csetjmp>

#include <png.h>

namespace sorvane {

namespace {

void appendData(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flushNothing(png_structp) {}

// Plain data only between setjmp and the last libpng call.
bool compress(const QImage& image, bool keepAlpha, QByteArray* output)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, output, appendData, flushNothing);
    // A fast setting that still compresses photographs and flat graphics well: the Sub filter on every row,
    // zlib at a middle level.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 2);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    if (!keepAlpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> encodePng(const QImage& image)
{
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    QByteArray output;
    output.reserve(image.width() * image.height() * (keepAlpha ? 4 : 3) / 2);
    if (!compress(image, keepAlpha, &output))
        return std::nullopt;
    return output;
}

} // namespace sorvane
