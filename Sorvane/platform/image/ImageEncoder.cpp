#include "platform/image/ImageEncoder.h"

#include "platform/image/ImageEncoderSet.h"
#include "platform/image/PixelBufferPool.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sorvane {

namespace {

struct EncoderRow {
    ImageEncoding encoding;
    const char16_t* typeIdentifier;
};

constexpr EncoderRow encoderRows[] = {
    {ImageEncoding::jpeg, u"image/jpeg"}, {ImageEncoding::png, u"image/png"}, {ImageEncoding::heic, u"image/heic"},
    {ImageEncoding::tiff, u"image/tiff"}, {ImageEncoding::bmp, u"image/bmp"},
};

} // namespace

std::vector<QString> encodableTypeIdentifiers()
{
    std::vector<QString> identifiers;
    for (const EncoderRow& row : encoderRows) {
        // JPEG, PNG and TIFF are written by libraries the program links; BMP by the program itself.
        if (row.encoding != ImageEncoding::heic || haveHeicEncoder())
            identifiers.push_back(QString::fromUtf16(row.typeIdentifier));
    }
    return identifiers;
}

// The match is exact and case-sensitive, so "image/PNG" finds nothing. HEIC is found even when
// encodableTypeIdentifiers leaves it out, and then the failure shows up only in encodeImage.
std::optional<ImageEncoding> encodingForTypeIdentifier(const QString& typeIdentifier)
{
    for (const EncoderRow& row : encoderRows) {
        if (typeIdentifier == QStringView(row.typeIdentifier))
            return row.encoding;
    }
    return std::nullopt;
}

bool isOpaque(const QImage& image)
{
    if (image.format() != QImage::Format_RGBA8888)
        return true;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        // The bytes of all pixels of a row ANDed together: the fourth byte is 255 only when every alpha is.
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint32_t all = 0xFFFFFFFF;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if (reinterpret_cast<const uchar*>(&all)[3] != 255)
            return false;
    }
    return true;
}

QImage flattenOntoWhite(const QImage& rgba)
{
    // Composited over white, an opaque picture is itself; returning it saves a copy of every pixel.
    if (isOpaque(rgba))
        return rgba;
    QImage flat = PixelBufferPool::image(rgba.width(), rgba.height(), QImage::Format_RGBX8888);
    if (flat.isNull())
        return flat;
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* out = flat.scanLine(y);
        for (int x = 0, width = rgba.width(); x < width; ++x) {
            const int alpha = in[x * 4 + 3];
            if (alpha == 255) { // most pixels of most pictures: nothing to composite
                std::memcpy(out + x * 4, in + x * 4, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Straight colour over white: c·a + 255·(1 − a), rounded.
                out[x * 4 + c] = uchar((in[x * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
            }
            out[x * 4 + 3] = 255;
        }
    }
    return flat;
}

std::optional<QByteArray> encodeImage(const QImage& image, ImageEncoding encoding, double quality)
{
    if (image.isNull()
        || (image.format() != QImage::Format_RGBA8888 && image.format() != QImage::Format_RGBX8888))
        return std::nullopt;
    // The lossy encoders pass quality through lround, which has no defined result for NaN or
    // infinity. The check comes before the switch, so such a quality fails the lossless formats
    // too.
    if (!std::isfinite(quality))
        return std::nullopt;
    switch (encoding) {
    case ImageEncoding::jpeg:
        return encodeJpeg(image, quality);
    case ImageEncoding::png:
        return encodePng(image);
    case ImageEncoding::heic:
        return encodeHeic(image, quality);
    case ImageEncoding::tiff:
        return encodeTiff(image);
    case ImageEncoding::bmp:
        return encodeBmp(image);
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new encoding is not handled above.
    return std::nullopt;
}

} // namespace sorvane
