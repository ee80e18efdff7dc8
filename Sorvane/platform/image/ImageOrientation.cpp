#include "platform/image/ImageOrientation.h"

#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sorvane {

namespace {

// A square of pixels small enough that a tile read and the tile it is written to both stay in the cache;
// turning a photo pixel by pixel across whole rows and columns misses it at nearly every write.
constexpr int tileSide = 64;

} // namespace

QImage orientedUpright(const QImage& image, int orientation)
{
    if (orientation < 2 || orientation > 8 || image.depth() != 32)
        return image;
    const int width = image.width();
    const int height = image.height();
    const bool swaps = orientation >= 5;
    QImage result = PixelBufferPool::image(swaps ? height : width, swaps ? width : height, image.format());
    if (result.isNull())
        return result;
    // Rows found by arithmetic: asking the picture for each row would check it for sharing at every pixel.
    const uchar* const inBits = image.constBits();
    uchar* const outBits = result.bits();
    const qsizetype inStride = image.bytesPerLine();
    const qsizetype outStride = result.bytesPerLine();
    const auto in = [&](int y) { return reinterpret_cast<const std::uint32_t*>(inBits + y * inStride); };
    const auto out = [&](int y) { return reinterpret_cast<std::uint32_t*>(outBits + y * outStride); };

    // Orientations that keep the rows rows: each row copied whole, mirrored or not, into its place.
    if (!swaps) {
        const bool mirrored = orientation == 2 || orientation == 3;
        const bool flipped = orientation == 3 || orientation == 4;
        for (int y = 0; y < height; ++y) {
            std::uint32_t* target = out(flipped ? height - 1 - y : y);
            if (mirrored)
                std::reverse_copy(in(y), in(y) + width, target);
            else
                std::memcpy(target, in(y), std::size_t(width) * 4);
        }
        return result;
    }

    // Orientations that turn rows into columns, tile by tile. For each stored pixel (x, y), where it shows:
    // orientation 6 means the stored top row is the shown right-hand column, 8 the shown left-hand column,
    // 5 and 7 the same mirrored.
    const bool fromRight = orientation == 6 || orientation == 7; // stored row y becomes column height - 1 - y
    const bool fromBottom = orientation == 7 || orientation == 8; // stored column x becomes row width - 1 - x
    for (int tileY = 0; tileY < height; tileY += tileSide) {
        const int rows = std::min(tileSide, height - tileY);
        for (int tileX = 0; tileX < width; tileX += tileSide) {
            const int columns = std::min(tileSide, width - tileX);
            for (int y = tileY; y < tileY + rows; ++y) {
                const std::uint32_t* source = in(y);
                const int column = fromRight ? height - 1 - y : y;
                for (int x = tileX; x < tileX + columns; ++x)
                    out(fromBottom ? width - 1 - x : x)[column] = source[x];
            }
        }
    }
    return result;
}

} // namespace sorvane
