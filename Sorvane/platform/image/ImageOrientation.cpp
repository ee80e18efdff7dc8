#include "platform/image/ImageOrientation.h"

#include <cstdint>

namespace sorvane {

QImage orientedUpright(const QImage& image, int orientation)
{
    if (orientation < 2 || orientation > 8 || image.depth() != 32)
        return image;
    const int width = image.width();
    const int height = image.height();
    const bool swaps = orientation >= 5;
    QImage result(swaps ? height : width, swaps ? width : height, image.format());
    if (result.isNull())
        return result;
    // For each stored pixel (x, y), where it shows: orientation 6 means the stored top row is the shown
    // right-hand column, 8 the shown left-hand column, and so on.
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            int tx = x;
            int ty = y;
            switch (orientation) {
            case 2:
                tx = width - 1 - x;
                break;
            case 3:
                tx = width - 1 - x;
                ty = height - 1 - y;
                break;
            case 4:
                ty = height - 1 - y;
                break;
            case 5:
                tx = y;
                ty = x;
                break;
            case 6:
                tx = height - 1 - y;
                ty = x;
                break;
            case 7:
                tx = height - 1 - y;
                ty = width - 1 - x;
                break;
            case 8:
                tx = y;
                ty = width - 1 - x;
                break;
            default:
                break;
            }
            reinterpret_cast<std::uint32_t*>(result.scanLine(ty))[tx] = in[x];
        }
    }
    return result;
}

} // namespace sorvane
