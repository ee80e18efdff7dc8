#pragma once

// Pictures coded for high-dynamic-range screens (ITU-R BT.2100: PQ or HLG transfer) shown as 8-bit sRGB. Light
// at the reference white of ITU-R BT.2408 (203 cd/m², HLG's 75 % signal) becomes sRGB's white; brighter light
// is clipped, colours outside sRGB's gamut are clipped to it. Internal to the image layer.

#include "platform/image/ColorProfile.h"

#include <QImage>

#include <cstdint>

namespace sorvane {

enum class HdrTransfer { pq, hlg };

struct HdrSamples {
    // Interleaved R, G, B (and A when `alpha`) samples of `bitDepth` bits, `stride` samples a row.
    const std::uint16_t* samples = nullptr;
    int width = 0;
    int height = 0;
    qsizetype stride = 0;
    int bitDepth = 10;
    bool alpha = false;
};

// Straight 8-bit RGBA in sRGB; a null image when the bitmap cannot be made. BT.2100 fixes a D65 white for
// every set of primaries, which sRGB shares, so the primaries convert by a matrix alone.
QImage hdrToSrgb(const HdrSamples& source, HdrTransfer transfer, const ColorProfile::Chromaticities& primaries);

} // namespace sorvane
