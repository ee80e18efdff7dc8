/*
 * Compresses a picture to JPEG in memory. encodeJpeg scales the quality and copies the result out
 * of libjpeg's buffer, while compress makes the libjpeg calls and turns a fatal library error into
 * false by jumping back to its setjmp.
 */
#include "image/ImageEncoderSet.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace sorvane {

namespace {

// base must stay the first member: libjpeg knows only its address, and onError casts that back to
// the whole structure.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Plain data only between setjmp and the last libjpeg call. The output buffer is libjpeg's, freed by the caller.
bool compress(const QImage& image, int quality, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    // Set before jpeg_create_compress, since that call can fail too. The zeroed info lets the
    // destroy call cope with a structure that was never set up.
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
    // The defaults depend on in_color_space, so it is set first; they also reset the quantisation
    // tables, so the quality comes after.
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

} // namespace

// Quality 0 to 1 maps onto libjpeg's scale of 1 to 100 (its quantisation tables for that scale).
std::optional<QByteArray> encodeJpeg(const QImage& image, double quality)
{
    // 0.004 rounds to 0 and is raised to 1.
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

} // namespace sorvane
