#pragma once

#include <QImage>

namespace sorvane {

// Turns a 32-bit-per-pixel picture upright by an EXIF orientation (1 to 8; any other value leaves it as it
// is). Orientations 5 to 8 swap width and height. A null image when there is no memory for the result.
QImage orientedUpright(const QImage& image, int orientation);

} // namespace sorvane
