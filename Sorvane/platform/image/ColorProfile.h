#pragma once

#include <QByteArrayView>
#include <QImage>

#include <memory>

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

    // Makes opaque 8-bit RGBA pixels in this space from CMYK samples (four bytes a pixel; inverted as Adobe
    // applications store them when `inverted`), through the embedded CMYK profile when there is a usable one.
    QImage fromCmyk(const unsigned char* samples, int width, int height, qsizetype stride, bool inverted,
                    QByteArrayView iccProfile) const;

private:
    struct Impl;
    explicit ColorProfile(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

} // namespace sorvane
