#include "platform/image/PixelBufferPool.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const uchar* pixelsOfAFreedPicture(int width, int height)
{
    QImage picture = PixelBufferPool::image(width, height, QImage::Format_RGBA8888);
    picture.fill(Qt::red);
    return picture.constBits();
}

TEST(PixelBufferPool, HandsAFreedBufferToTheNextPictureWhileHeld)
{
    {
        const PixelBufferPool::Holder held;
        const uchar* first = pixelsOfAFreedPicture(2000, 1500);
        QImage next = PixelBufferPool::image(2000, 1500, QImage::Format_RGBA8888);
        EXPECT_EQ(next.constBits(), first);
        // A picture far smaller does not take a buffer that large.
        QImage small = PixelBufferPool::image(1000, 1000, QImage::Format_RGBA8888);
        EXPECT_NE(small.constBits(), first);
        // Writing to a pooled picture changes it, not a copy.
        next.fill(Qt::blue);
        EXPECT_EQ(next.pixelColor(1999, 1499), QColor(Qt::blue));
        EXPECT_EQ(next.constBits(), first);
    }
    // Holders are counted: a conversion that ends inside a batch leaves the batch's buffers kept.
    const PixelBufferPool::Holder later;
    QImage again = PixelBufferPool::image(3000, 2000, QImage::Format_RGBA8888);
    const uchar* kept = again.constBits();
    again = QImage();
    {
        const PixelBufferPool::Holder inner;
    }
    EXPECT_EQ(PixelBufferPool::image(3000, 2000, QImage::Format_RGBA8888).constBits(), kept);
}

} // namespace
} // namespace sorvane
