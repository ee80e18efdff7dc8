#pragma once

// Builds HEIF files with libheif itself, for what the converter's own writer never writes: several top-level
// images with a chosen primary, and pictures coded for high-dynamic-range screens.

#include <QByteArray>
#include <QImage>

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sorvane::test {

struct HeifWriting {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;

    HeifWriting()
    {
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok)
            throw std::runtime_error("no HEVC encoder for the fixture");
        heif_encoder_set_lossy_quality(encoder, 100);
        heif_encoder_set_logging_level(encoder, 0);
    }
    ~HeifWriting()
    {
        heif_encoder_release(encoder);
        heif_context_free(context);
    }
    HeifWriting(const HeifWriting&) = delete;
    HeifWriting& operator=(const HeifWriting&) = delete;

    // Encodes an image (handed over) as a top-level image of the file, with the colour code points given.
    heif_image_handle* add(heif_image* image, heif_color_profile_nclx* nclx = nullptr)
    {
        heif_encoding_options* options = heif_encoding_options_alloc();
        // Stated code points are written as they stand, not left out for another system's readers.
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
        options->output_nclx_profile = nclx;
        heif_image_handle* handle = nullptr;
        const heif_error error = heif_context_encode_image(context, image, encoder, options, &handle);
        heif_encoding_options_free(options);
        heif_image_release(image);
        if (error.code != heif_error_Ok)
            throw std::runtime_error("libheif could not encode the fixture");
        return handle;
    }

    QByteArray bytes()
    {
        QByteArray out;
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userData) {
                               static_cast<QByteArray*>(userData)->append(static_cast<const char*>(data),
                                                                          qsizetype(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                           }};
        if (heif_context_write(context, &writer, &out).code != heif_error_Ok)
            throw std::runtime_error("libheif could not write the fixture");
        return out;
    }
};

// Opaque pictures as the top-level images of one file, in order; `primary` is the one the file shows.
inline QByteArray heifCollection(const std::vector<QImage>& pictures, std::size_t primary)
{
    HeifWriting writing;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QImage rgb = pictures[i].convertToFormat(QImage::Format_RGB888);
        heif_image* image = nullptr;
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + std::size_t(y) * std::size_t(stride), rgb.constScanLine(y),
                        std::size_t(rgb.width()) * 3);
        heif_image_handle* handle = writing.add(image);
        if (i == primary)
            heif_context_set_primary_image(writing.context, handle);
        heif_image_handle_release(handle);
    }
    return writing.bytes();
}

// A 10-bit grey picture of one code value (0 to 1023) in BT.2020 primaries with the given transfer (16 PQ,
// 18 HLG, 1 BT.709).
inline QByteArray hdrHeif(int width, int height, std::uint16_t code, heif_transfer_characteristics transfer)
{
    HeifWriting writing;
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 10);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * 3; ++i) {
            plane[std::size_t(y) * std::size_t(stride) + std::size_t(i) * 2] = uint8_t(code & 0xFF);
            plane[std::size_t(y) * std::size_t(stride) + std::size_t(i) * 2 + 1] = uint8_t(code >> 8);
        }
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    nclx->transfer_characteristics = transfer;
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
    nclx->full_range_flag = 1;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_image_handle_release(writing.add(image, nclx));
    heif_nclx_color_profile_free(nclx);
    return writing.bytes();
}

// A 10-bit picture of a 16-bit one's colours (their top ten bits) with an embedded ICC profile.
inline QByteArray deepHeif(const QImage& deep, const QByteArray& iccProfile)
{
    const QImage rgba = deep.convertToFormat(QImage::Format_RGBA64);
    HeifWriting writing;
    heif_image* image = nullptr;
    heif_image_create(rgba.width(), rgba.height(), heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgba.width(), rgba.height(), 10);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(rgba.constScanLine(y));
        for (int x = 0; x < rgba.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t code = std::uint16_t(in[x * 4 + c] >> 6);
                uint8_t* at = plane + std::size_t(y) * std::size_t(stride) + (std::size_t(x) * 3 + std::size_t(c)) * 2;
                at[0] = uint8_t(code & 0xFF);
                at[1] = uint8_t(code >> 8);
            }
        }
    }
    heif_image_set_raw_color_profile(image, "prof", iccProfile.constData(), std::size_t(iccProfile.size()));
    heif_image_handle_release(writing.add(image));
    return writing.bytes();
}

} // namespace sorvane::test
