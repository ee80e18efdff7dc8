/*
 * Draws a repeatable test picture, red rising from left to right and green from top to bottom,
 * with the same seed giving the same noise.
 */
#include "BenchPictures.h"

#include <QRandomGenerator>

#include <algorithm>

namespace sorvane::bench {

QImage noisyPicture(int width, int height, int seed, int spread, const std::function<int(int noise)>& blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random{static_cast<quint32>(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A spread of 20 gives noise from -10 to 9, and all three channels share that value.
            const int noise = static_cast<int>(random.bounded(spread)) - spread / 2;
            row[x] = qRgb(std::clamp(x * 255 / image.width() + noise, 0, 255),
                std::clamp(y * 255 / image.height() + noise, 0, 255), std::clamp(blue(noise), 0, 255));
        }
    }
    return image;
}

} // namespace sorvane::bench
