#pragma once

// Large pixel buffers kept for the next picture of the same conversion. A 12-megapixel photo's pixels are
// 48 MB, which the allocator maps afresh and the kernel faults in page by page each time (a quarter of a JPEG
// conversion); the decoded frame of one picture, its upright copy and its flattened copy are the same size as
// those of the next frame or file, so their memory is handed on instead of given back.

#include <QImage>

namespace sorvane {

namespace PixelBufferPool {

// Keeps freed buffers for reuse while any holder lives (a conversion holds one, and a batch holds one around
// all of its files); when the last holder goes, they are given back. Holders may live on any thread.
class Holder {
public:
    Holder();
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
};

// A picture of the size and format whose pixels come from the pool and go back to it when the picture's last
// copy is gone; uninitialised, like any new QImage. A null image when there is no memory for it.
QImage image(int width, int height, QImage::Format format);

} // namespace PixelBufferPool
} // namespace sorvane
