/*
 * Converts decoded pixels into a target colour space with Little CMS, and builds ICC profiles from
 * stated chromaticities. Each conversion opens the embedded profile's bytes, lets its colour model
 * choose the transform and runs the pixels through row by row, with the profile in m_impl as the
 * destination. For 16-bit samples the work is split: deepConversionFrom builds the transform once
 * and convertRow reuses it for each row. A profile that cannot be used leaves 8-bit pixels
 * unchanged, gives no deep conversion, and sends CMYK samples to plain arithmetic.
 */
#include "platform/image/ColorProfile.h"

#include <lcms2.h>

#include <cstring>
#include <vector>

namespace sorvane {

// Owns the target profile's handle. Copies of a ColorProfile share one Impl, so the handle closes
// when the last copy goes.
struct ColorProfile::Impl {
    cmsHPROFILE profile = nullptr;
    ~Impl()
    {
        if (profile)
            cmsCloseProfile(profile);
    }
};

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// Profiles and transforms are both plain void pointers in Little CMS, so separate handle types tie
// each to its own release call.
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// Gives an empty handle when the bytes cannot be opened as a profile, so callers need a single
// null test.
ProfileHandle openEmbedded(QByteArrayView iccProfile)
{
    // An ICC profile begins with a 128-byte header and a 4-byte tag count; anything shorter cannot
    // be one.
    if (iccProfile.size() < 132)
        return nullptr;
    return ProfileHandle(cmsOpenProfileFromMem(iccProfile.data(), cmsUInt32Number(iccProfile.size())));
}

// Limits the value before narrowing, since a bare cast would wrap: 256 would become 0 instead of
// 255.
unsigned char clampByte(int value)
{
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

QByteArray ColorProfile::iccProfileFor(const Chromaticities& chromaticities, TransferCurve curve)
{
    // Little CMS takes chromaticities with a luminance, set here to 1.0 for the white point and
    // the primaries alike.
    const auto xyY = [](QPointF point) { return cmsCIExyY{point.x(), point.y(), 1.0}; };
    const cmsCIExyY white = xyY(chromaticities.white);
    const cmsCIExyYTRIPLE primaries{xyY(chromaticities.red), xyY(chromaticities.green), xyY(chromaticities.blue)};
    // The sRGB curve: a 2.4 power above a short linear segment.
    const cmsFloat64Number srgb[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* tone = curve == TransferCurve::sRGB ? cmsBuildParametricToneCurve(nullptr, 4, srgb)
                                                      : cmsBuildGamma(nullptr, 1.0);
    if (!tone)
        return {};
    // One curve serves red, green and blue. The profile keeps its own copy, so the curve is freed
    // once, right after the profile is made and before any early return.
    cmsToneCurve* curves[] = {tone, tone, tone};
    const ProfileHandle profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(tone);
    cmsUInt32Number size = 0;
    // The first save has no buffer and only reports the size needed; the second fills a buffer of
    // that size.
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    QByteArray bytes(qsizetype(size), '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        return {};
    return bytes;
}

ColorProfile ColorProfile::sRGB()
{
    auto impl = std::make_shared<Impl>();
    impl->profile = cmsCreate_sRGBProfile();
    return ColorProfile(std::move(impl));
}

void ColorProfile::convertFromEmbedded(QImage& rgba, QByteArrayView iccProfile) const
{
    const ProfileHandle source = openEmbedded(iccProfile);
    // The loops below rely on four bytes a pixel with alpha last, so any other image format is
    // left alone.
    if (!source || rgba.format() != QImage::Format_RGBA8888)
        return;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    const int width = rgba.width();
    if (space == cmsSigRgbData) {
        // Source and destination have the same pixel layout, which lets each row be its own input
        // and output.
        const TransformHandle transform(cmsCreateTransform(source.get(), TYPE_RGBA_8, m_impl->profile, TYPE_RGBA_8,
                                                           INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
        if (!transform)
            return;
        for (int y = 0; y < rgba.height(); ++y) {
            unsigned char* row = rgba.scanLine(y);
            cmsDoTransform(transform.get(), row, row, cmsUInt32Number(width));
        }
    } else if (space == cmsSigGrayData) {
        // A grey profile describes one channel; the decoded grey sits in all three, alpha beside it.
        const TransformHandle transform(cmsCreateTransform(source.get(), TYPE_GRAY_8, m_impl->profile, TYPE_RGB_8,
                                                           INTENT_PERCEPTUAL, 0));
        if (!transform)
            return;
        // Grey input and RGB output differ in bytes per pixel from the RGBA row, so each row
        // passes through two scratch buffers, reused for the whole image.
        std::vector<unsigned char> grey(static_cast<std::size_t>(width));
        std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3);
        for (int y = 0; y < rgba.height(); ++y) {
            unsigned char* row = rgba.scanLine(y);
            for (int x = 0; x < width; ++x)
                grey[std::size_t(x)] = row[x * 4];
            cmsDoTransform(transform.get(), grey.data(), rgb.data(), cmsUInt32Number(width));
            // Copies three bytes of every four, so alpha stays: pixel 2 takes rgb[6..8] into
            // row[8..10] and row[11] is not written.
            for (int x = 0; x < width; ++x)
                std::memcpy(row + x * 4, rgb.data() + x * 3, 3);
        }
    }
}

// Holds what convertRow needs after the embedded profile is closed; a Little CMS transform does
// not depend on its profiles once created.
struct ColorProfile::DeepConversion::Transform {
    TransformHandle transform;
    bool grey = false;
};

std::optional<ColorProfile::DeepConversion> ColorProfile::deepConversionFrom(QByteArrayView iccProfile) const
{
    const ProfileHandle source = openEmbedded(iccProfile);
    if (!source)
        return std::nullopt;
    auto transform = std::make_shared<DeepConversion::Transform>();
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space == cmsSigRgbData) {
        // Alpha is narrowed apart from the colours; the transform leaves the fourth byte alone.
        transform->transform.reset(cmsCreateTransform(source.get(), TYPE_RGBA_16, m_impl->profile, TYPE_RGBA_8,
                                                      INTENT_PERCEPTUAL, 0));
    } else if (space == cmsSigGrayData) {
        transform->grey = true;
        transform->transform.reset(cmsCreateTransform(source.get(), TYPE_GRAY_16, m_impl->profile, TYPE_RGB_8,
                                                      INTENT_PERCEPTUAL, 0));
    }
    // Catches both a colour model with no branch above and a transform that could not be created,
    // so a returned conversion has a transform for convertRow to use.
    if (!transform->transform)
        return std::nullopt;
    DeepConversion conversion;
    conversion.m_transform = std::move(transform);
    return conversion;
}

// Both buffers must hold four samples for each of the `pixels` pixels. Colours are written first,
// by either path, and alpha is filled in last.
void ColorProfile::DeepConversion::convertRow(const std::uint16_t* rgba, uchar* out, int pixels) const
{
    if (!m_transform->grey) {
        cmsDoTransform(m_transform->transform.get(), rgba, out, cmsUInt32Number(pixels));
    } else {
        std::vector<std::uint16_t> grey(static_cast<std::size_t>(pixels));
        std::vector<uchar> rgb(static_cast<std::size_t>(pixels) * 3);
        for (int x = 0; x < pixels; ++x)
            grey[std::size_t(x)] = rgba[x * 4];
        cmsDoTransform(m_transform->transform.get(), grey.data(), rgb.data(), cmsUInt32Number(pixels));
        for (int x = 0; x < pixels; ++x)
            std::memcpy(out + x * 4, rgb.data() + x * 3, 3);
    }
    // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, while 129 gives
    // 65662 / 65535 = 1. The largest sum, 16744192, fits in 32 bits.
    for (int x = 0; x < pixels; ++x)
        out[x * 4 + 3] = uchar((std::uint32_t(rgba[x * 4 + 3]) * 255 + 32767) / 65535);
}

QImage ColorProfile::fromCmyk(const unsigned char* samples, int width, int height, qsizetype stride, bool inverted,
                              QByteArrayView iccProfile) const
{
    QImage result(width, height, QImage::Format_RGBA8888);
    if (result.isNull())
        return result;
    const ProfileHandle source = openEmbedded(iccProfile);
    TransformHandle transform;
    // A missing profile, one of another colour model or a failed creation leaves the transform
    // empty, which selects the arithmetic below.
    if (source && cmsGetColorSpace(source.get()) == cmsSigCmykData)
        transform.reset(cmsCreateTransform(source.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, m_impl->profile,
                                           TYPE_RGBA_8, INTENT_PERCEPTUAL, 0));
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = samples + y * stride;
        unsigned char* out = result.scanLine(y);
        if (transform) {
            cmsDoTransform(transform.get(), in, out, cmsUInt32Number(width));
            // CMYK input has no alpha and the transform does not write that byte, so it is set
            // here; the new image's memory starts uninitialised.
            for (int x = 0; x < width; ++x)
                out[x * 4 + 3] = 255;
            continue;
        }
        // Without a profile, the plain complement: each ink removes its share of the light.
        for (int x = 0; x < width; ++x) {
            int c = in[x * 4], m = in[x * 4 + 1], ye = in[x * 4 + 2], k = in[x * 4 + 3];
            if (inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            // With c = 100 and k = 55, red is 155 * 200 / 255 = 121, the fraction dropped. No ink
            // gives 255, and full black gives 0 in all three colours.
            out[x * 4] = clampByte((255 - c) * (255 - k) / 255);
            out[x * 4 + 1] = clampByte((255 - m) * (255 - k) / 255);
            out[x * 4 + 2] = clampByte((255 - ye) * (255 - k) / 255);
            out[x * 4 + 3] = 255;
        }
    }
    return result;
}

} // namespace sorvane
