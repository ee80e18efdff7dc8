#pragma once

// Generated inputs the benchmarks share.

#include <QImage>

#include <functional>

namespace sorvane::bench {

// A photograph-like picture: gradients under per-pixel noise, which is what makes photographs hard to
// compress. The noise is spread evenly over `spread` values around zero, drawn from a generator seeded with
// `seed`; `blue` gives the blue channel from a pixel's noise (clamped to 0-255 here).
QImage noisyPicture(int width, int height, int seed, int spread, const std::function<int(int noise)>& blue);

} // namespace sorvane::bench
