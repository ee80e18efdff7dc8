/*
 * Turns PQ or HLG coded samples into 8-bit sRGB pixels. Each sample is looked up as linear light
 * where 1.0 is the reference white, an HLG pixel is then scaled by a gain taken from its own
 * luminance, one matrix moves the light to sRGB's primaries, and a table encodes the result. The
 * tables and matrices are built anew for each picture, so calls share only constants.
 */
#include "platform/image/ImageHdr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sorvane {

namespace {

// In cd/m². Light is divided by this, so 203 cd/m² becomes 1.0 and PQ's peak of 10000 becomes
// about 49.3, which the encoder clips.
constexpr double referenceWhite = 203.0;

using Matrix = std::array<std::array<double, 3>, 3>;

// The product applies b first and then a to a column of RGB or XYZ values, so the order of the
// arguments matters.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    // The braces zero the matrix, which the loops below need because they add to it.
    Matrix product{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                product[i][j] += a[i][k] * b[k][j];
    return product;
}

// The adjugate divided by the determinant; a matrix that cannot be inverted gives all zeros.
Matrix inverse(const Matrix& m)
{
    const double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
                               - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                               + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix result{};
    // Primaries on one line span no colour space. The zeros then carry through rgbToXyz and the
    // picture comes out black, where a division by almost nothing would give huge values.
    if (std::abs(determinant) < 1e-12)
        return result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the rows from j and the columns from i transposes the cofactors, and the
            // wrap-around order gives them their signs. For i = 0, j = 1 this is m21·m02 -
            // m22·m01, already negated.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            result[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / determinant;
        }
    }
    return result;
}

// RGB to CIE XYZ for a space's primaries and white, with the white at Y = 1.
Matrix rgbToXyz(const ColorProfile::Chromaticities& space)
{
    // The XYZ of a chromaticity at Y = 1; the D65 white (0.3127, 0.3290) gives about (0.950, 1,
    // 1.089).
    const auto column = [](QPointF xy) {
        return std::array<double, 3>{xy.x() / xy.y(), 1.0, (1.0 - xy.x() - xy.y()) / xy.y()};
    };
    const auto red = column(space.red), green = column(space.green), blue = column(space.blue);
    const Matrix primaries{{{red[0], green[0], blue[0]}, {red[1], green[1], blue[1]}, {red[2], green[2], blue[2]}}};
    const auto white = column(space.white);
    const Matrix inverted = inverse(primaries);
    // How much of each primary adds up to the white, so that RGB (1, 1, 1) lands exactly on it. As
    // the primaries' Y row is all ones, these amounts also become the result's Y row, which
    // hdrToSrgb uses as luminance coefficients.
    std::array<double, 3> scale{};
    for (int i = 0; i < 3; ++i)
        scale[i] = inverted[i][0] * white[0] + inverted[i][1] * white[1] + inverted[i][2] * white[2];
    Matrix result = primaries;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[i][j] *= scale[j];
    return result;
}

const ColorProfile::Chromaticities srgbSpace{QPointF(0.3127, 0.3290), QPointF(0.64, 0.33), QPointF(0.30, 0.60),
                                             QPointF(0.15, 0.06)};

// A signal value (0 to 1) as light relative to the reference white: PQ's absolute luminance, or HLG's scene
// light (0 to 1, before the screen's system gamma).
double toLight(double signal, HdrTransfer transfer)
{
    if (transfer == HdrTransfer::pq) {
        constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
        constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
        const double power = std::pow(signal, 1.0 / m2);
        // The maximum keeps the base of the power from going negative, which would give NaN. At
        // signal 1 the numerator and denominator are both 0.1640625, so the luminance is 1, the
        // full 10000 cd/m².
        const double luminance = std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1.0 / m1);
        return luminance * 10000.0 / referenceWhite;
    }
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    // Both branches give 1/12 at signal 0.5, so the curve has no jump there. Signal 0.75 gives
    // about 0.265.
    return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
}

// sRGB's encoding of linear light from 0 to 1, rounded to 8 bits.
struct SrgbEncoder {
    // Fine enough that no 8-bit level is skipped: where the curve is steepest, one step adds 12.92
    // * 255 / 16384, about 0.2 of a level. The table has one entry more, for 1.0 itself.
    static constexpr int steps = 16384;
    std::vector<unsigned char> table = std::vector<unsigned char>(steps + 1);
    SrgbEncoder()
    {
        for (int i = 0; i <= steps; ++i) {
            const double linear = double(i) / steps;
            const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
            table[std::size_t(i)] = static_cast<unsigned char>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
        }
    }
    unsigned char operator()(double linear) const
    {
        // The clamp does the clipping of bright and out-of-gamut light, and also keeps the index
        // inside the table.
        return table[std::size_t(std::lround(std::clamp(linear, 0.0, 1.0) * steps))];
    }
};

} // namespace

QImage hdrToSrgb(const HdrSamples& source, HdrTransfer transfer, const ColorProfile::Chromaticities& primaries)
{
    // A depth of 0 would make the largest code 0 and a divisor below; 16 bits is what a sample can
    // hold and limits the table to 65536 entries.
    if (!source.samples || source.width < 1 || source.height < 1 || source.bitDepth < 1 || source.bitDepth > 16)
        return {};
    QImage image(source.width, source.height, QImage::Format_RGBA8888);
    if (image.isNull())
        return image;
    const std::uint32_t largest = (std::uint32_t(1) << source.bitDepth) - 1;
    // One entry per code value, 1024 for 10 bits, so the costly powers are computed per code and
    // not per pixel.
    std::vector<float> light(std::size_t(largest) + 1);
    for (std::uint32_t code = 0; code <= largest; ++code)
        light[code] = float(toLight(double(code) / largest, transfer));
    const Matrix toSrgb = multiply(inverse(rgbToXyz(srgbSpace)), rgbToXyz(primaries));
    // HLG's screen light follows from the scene's luminance (BT.2100's system gamma of 1.2 for a 1000 cd/m²
    // screen), weighted by the primaries' own luminance coefficients.
    const Matrix toXyz = rgbToXyz(primaries);
    const SrgbEncoder encode;
    const int channels = source.alpha ? 4 : 3;
    for (int y = 0; y < source.height; ++y) {
        const std::uint16_t* in = source.samples + y * source.stride;
        unsigned char* out = image.scanLine(y);
        for (int x = 0; x < source.width; ++x, in += channels, out += 4) {
            double rgb[3];
            // A sample may carry bits above the stated depth; without the limit it would index
            // past the table.
            for (int c = 0; c < 3; ++c)
                rgb[c] = light[std::min<std::uint32_t>(in[c], largest)];
            if (transfer == HdrTransfer::hlg) {
                const double luminance = toXyz[1][0] * rgb[0] + toXyz[1][1] * rgb[1] + toXyz[1][2] * rgb[2];
                // The exponent is 1.2 - 1, because the gain multiplies light that already holds
                // the first power. A grey at signal 0.75 has luminance 0.265, so it becomes 0.265
                // * 1000 * 0.767 / 203, about 1.0, which is sRGB's white. One gain for all three
                // channels keeps their ratios.
                const double gain = luminance > 0 ? 1000.0 * std::pow(luminance, 0.2) / referenceWhite : 0.0;
                for (double& value : rgb)
                    value *= gain;
            }
            for (int c = 0; c < 3; ++c)
                out[c] = encode(toSrgb[std::size_t(c)][0] * rgb[0] + toSrgb[std::size_t(c)][1] * rgb[1]
                                + toSrgb[std::size_t(c)][2] * rgb[2]);
            // Alpha is coverage and not light, so it is only rescaled, with rounding: 512 of 1023
            // becomes 128. Without an alpha channel the pixel is opaque.
            const std::uint32_t alpha = source.alpha ? std::min<std::uint32_t>(in[3], largest) : largest;
            out[3] = static_cast<unsigned char>((alpha * 255 + largest / 2) / largest);
        }
    }
    return image;
}

} // namespace sorvane
