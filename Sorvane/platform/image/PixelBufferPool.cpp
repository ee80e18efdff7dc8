#include "platform/image/PixelBufferPool.h"

#include <cstdint>
#include <sys/mman.h>
#include <mutex>
#include <new>
#include <vector>

namespace sorvane::PixelBufferPool {

namespace {

// Buffers smaller than this are the allocator's business; it keeps them itself.
constexpr std::size_t smallest = 4 * 1024 * 1024;
// The most idle memory kept: the buffers of two such photos; larger pictures give theirs back. What is kept
// can raise a batch's peak by as much while its last files finish.
constexpr std::size_t largestIdle = 128 * 1024 * 1024;

// Fresh buffers are mapped in huge pages where the system offers them on request: a 48 MB picture is then
// faulted in two dozen times rather than twelve thousand.
constexpr std::size_t hugePage = 2 * 1024 * 1024;

std::size_t mappedSize(std::size_t size)
{
    return (size + hugePage - 1) / hugePage * hugePage;
}

void* mapFresh(std::size_t size)
{
    void* data = ::mmap(nullptr, mappedSize(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    ::madvise(data, mappedSize(size), MADV_HUGEPAGE);
    return data;
}

void unmap(void* data, std::size_t size)
{
    ::munmap(data, mappedSize(size));
}

struct Buffer {
    void* data;
    std::size_t size;
};

struct Pool {
    std::mutex mutex;
    int holders = 0;
    std::vector<Buffer> idle;
    std::size_t idleBytes = 0;

    void* take(std::size_t size)
    {
        {
            const std::lock_guard lock(mutex);
            // The smallest idle buffer that fits without wasting more than half of itself.
            std::size_t best = idle.size();
            for (std::size_t i = 0; i < idle.size(); ++i) {
                if (idle[i].size >= size && idle[i].size / 2 <= size && (best == idle.size() || idle[i].size < idle[best].size))
                    best = i;
            }
            if (best < idle.size()) {
                void* data = idle[best].data;
                idleBytes -= idle[best].size;
                idle.erase(idle.begin() + std::ptrdiff_t(best));
                return data;
            }
        }
        return mapFresh(size);
    }

    void giveBack(void* data, std::size_t size)
    {
        {
            const std::lock_guard lock(mutex);
            if (holders > 0 && idleBytes + size <= largestIdle) {
                idle.push_back({data, size});
                idleBytes += size;
                return;
            }
        }
        unmap(data, size);
    }

    void release()
    {
        std::vector<Buffer> freed;
        {
            const std::lock_guard lock(mutex);
            if (--holders > 0)
                return;
            freed.swap(idle);
            idleBytes = 0;
        }
        for (const Buffer& buffer : freed)
            unmap(buffer.data, buffer.size);
    }
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

struct Cleanup {
    std::size_t size;
};

void cleanup(void* info)
{
    // The picture's pixels follow the record of their size in the same block.
    auto* record = static_cast<Cleanup*>(info);
    pool().giveBack(record, record->size);
}

// Pixels start a cache line after the block's start, where the record of the block's size sits.
constexpr std::size_t headerBytes = 64;

} // namespace

Holder::Holder()
{
    const std::lock_guard lock(pool().mutex);
    ++pool().holders;
}

Holder::~Holder()
{
    pool().release();
}

QImage image(int width, int height, QImage::Format format)
{
    if (width < 1 || height < 1)
        return QImage(width, height, format);
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    const std::size_t pixels = std::size_t(bytesPerLine) * std::size_t(height);
    if (pixels < smallest)
        return QImage(width, height, format);
    const std::size_t size = headerBytes + pixels;
    void* block = pool().take(size);
    if (!block)
        return {};
    auto* record = new (block) Cleanup{size};
    auto* data = static_cast<uchar*>(block) + headerBytes;
    QImage result(data, width, height, bytesPerLine, format, cleanup, record);
    if (result.isNull())
        cleanup(record);
    return result;
}

} // namespace sorvane::PixelBufferPool
