/*
 * Encodes a picture through libheif: the context supplies an HEVC encoder, the pixels are copied
 * into a libheif image, and the finished file is gathered in a byte array by a write callback. The
 * encoder and the options are held by owning pointers, so every early return releases them. Any
 * libheif call whose error is checked ends the encoding with no result.
 */
#include "platform/image/ImageEncoderSet.h"

#include "platform/image/ImageHeif.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane {

namespace {

struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct OptionsDeleter {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

// Appends rather than assigns, so output handed over in several pieces joins up in order; userData
// is the array given to heif_context_write.
heif_error appendData(heif_context*, const void* data, size_t size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

bool haveHeicEncoder()
{
    ensureHeifInitialised();
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

// HEVC through libheif, quality 0 to 1 as its 0 to 100, alpha kept straight when any pixel is not opaque.
std::optional<QByteArray> encodeHeic(const QImage& image, double quality)
{
    ensureHeifInitialised();
    const HeifContext context(heif_context_alloc());
    if (!context)
        return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    // A quality of 0.85 becomes 85; values outside 0 to 1 are clamped to the nearest end.
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(int(std::lround(quality * 100.0)), 0, 100));
    heif_encoder_set_logging_level(encoder.get(), 0);

    // An opaque RGBA8888 picture is stored as plain RGB, so no alpha is encoded for it.
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    heif_image* rawImage = nullptr;
    if (heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          keepAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage)
            .code
        != heif_error_Ok)
        return std::nullopt;
    const HeifImage picture(rawImage);
    if (heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width(), image.height(), 8).code
        != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        // The plane's rows may be padded, so each is found by libheif's stride and not by the
        // width.
        uint8_t* out = plane + std::size_t(y) * std::size_t(stride);
        if (keepAlpha) {
            std::memcpy(out, in, std::size_t(image.width()) * 4);
        } else {
            // Source pixels are four bytes and plane pixels three, so each is copied separately
            // without its fourth byte.
            for (int x = 0, width = image.width(); x < width; ++x)
                std::memcpy(out + x * 3, in + x * 4, 3);
        }
    }
    const std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
    if (heif_context_encode_image(context.get(), picture.get(), encoder.get(), options.get(), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    QByteArray output;
    heif_writer writer{1, appendData};
    if (heif_context_write(context.get(), &writer, &output).code != heif_error_Ok)
        return std::nullopt;
    return output;
}

} // namespace sorvane
