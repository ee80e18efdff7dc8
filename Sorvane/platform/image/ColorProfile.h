#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>

namespace sorvane {

// A colour space that decoded pixels are converted into. Immutable once made, so one value may be shared by
// every thread.
class ColorProfile {
public:
    // The standard sRGB space.
    static ColorProfile sRGB();

    // Converts straight (not premultiplied) 8-bit RGBA pixels from an embedded ICC profile (RGB or grey) into
    // this space, in place, alpha untouched. Pixels without a profile, or with one that cannot be read or is
    // of another colour model, are taken to be in this space already and stay as they are.
    void convertFromEmbedded(QImage& rgba, QByteArrayView iccProfile) const;

    // Converts rows of straight 16-bit RGBA samples (in the machine's byte order; a grey picture's grey in all
    // three colours) from an embedded ICC profile (RGB or grey) into 8-bit RGBA of this space, at full depth,
    // so that shadows keep the levels the deep samples hold and are rounded once. Made by deepConversionFrom.
    class DeepConversion {
    public:
        void convertRow(const std::uint16_t* rgba, uchar* out, int pixels) const;

    private:
        friend class ColorProfile;
        struct Transform;
        std::shared_ptr<const Transform> m_transform;
    };
    // None when the profile cannot be read or is of another colour model: the samples are then this space's
    // already and are narrowed as they stand.
    std::optional<DeepConversion> deepConversionFrom(QByteArrayView iccProfile) const;

    // Makes opaque 8-bit RGBA pixels in this space from CMYK samples (four bytes a pixel; inverted as Adobe
    // applications store them when `inverted`), through the embedded CMYK profile when there is a usable one.
    QImage fromCmyk(const unsigned char* samples, int width, int height, qsizetype stride, bool inverted,
                    QByteArrayView iccProfile) const;

    // The chromaticities (CIE xy) of an RGB space's white point and primaries.
    struct Chromaticities {
        QPointF white;
        QPointF red;
        QPointF green;
        QPointF blue;
    };
    enum class TransferCurve { sRGB, linear };

    // An ICC profile for RGB samples of the given primaries and transfer curve, for files that state their
    // colour space as numbers rather than as an embedded profile; empty when it cannot be made.
    static QByteArray iccProfileFor(const Chromaticities& chromaticities, TransferCurve curve);

private:
    struct Impl;
    explicit ColorProfile(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

} // namespace sorvane
