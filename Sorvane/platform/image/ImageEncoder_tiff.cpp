/*
 * Writes a TIFF into memory by giving libtiff a set of file callbacks that work on a MemoryFile.
 * encodeTiff sets the tags, writes the rows one at a time, then the directory, and closes. Once
 * the handle is open, a failed step only clears ok, which skips the remaining steps but still
 * reaches TIFFClose. The MemoryFile must outlive the handle, because the callbacks keep using it
 * until then.
 */
#include "image/ImageEncoderSet.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace sorvane {

namespace {

// libtiff writes through these into a growable buffer; it seeks back to patch directory offsets.
struct MemoryFile {
    QByteArray data;
    std::int64_t position = 0;
};

// Reads stop at the end of the data: with 100 bytes held and the position at 90, a request for 20
// returns 10.
tsize_t readMemory(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::int64_t available = std::max<std::int64_t>(0, file->data.size() - file->position);
    const std::int64_t count = std::min<std::int64_t>(size, available);
    std::memcpy(buffer, file->data.constData() + file->position, size_t(count));
    file->position += count;
    return tsize_t(count);
}

tsize_t writeMemory(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::int64_t end = file->position + size;
    // The buffer grows only when a write passes its end. Rewriting 4 bytes at position 4 of a
    // 1000-byte buffer leaves its size alone.
    if (end > file->data.size())
        file->data.resize(qsizetype(end));
    std::memcpy(file->data.data() + file->position, buffer, size_t(size));
    file->position = end;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->data.size();
    // toff_t is unsigned, so a step backwards arrives as a huge value; the cast to a signed type
    // makes it negative again.
    file->position = base + std::int64_t(offset);
    return toff_t(file->position);
}

// There is nothing to release, as the MemoryFile belongs to encodeTiff.
int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
}

void quiet(const char*, const char*, va_list) {}

} // namespace

// Uncompressed RGB, or RGB with unassociated (straight) alpha when any pixel is not opaque, top-left origin.
std::optional<QByteArray> encodeTiff(const QImage& image)
{
    // These handlers are set for the whole process and replace libtiff's defaults, which print to
    // stderr.
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    MemoryFile memory;
    TIFF* tiff = TIFFClientOpen("memory", "w", &memory, readMemory, writeMemory, seekMemory, closeMemory,
                                sizeOfMemory, nullptr, nullptr);
    if (!tiff)
        return std::nullopt;
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    const int samples = keepAlpha ? 4 : 3;
    // The order matters: TIFFDefaultStripSize works from the row size, so width, bits and samples
    // must be set before it is called. The chain stops at the first tag that is refused.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()))
              && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()))
              && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples)
              && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    // RGB accounts for three samples, so the fourth has to be declared, here as alpha that is not
    // multiplied into the colour.
    if (ok && keepAlpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uchar> row(std::size_t(image.width()) * std::size_t(samples));
    for (int y = 0; ok && y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        if (keepAlpha) {
            std::memcpy(row.data(), in, row.size());
        } else {
            for (int x = 0; x < image.width(); ++x)
                std::memcpy(row.data() + x * 3, in + x * 4, 3);
        }
        ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff);
    // Closing may still flush data through writeMemory, so memory.data is taken only afterwards.
    TIFFClose(tiff);
    if (!ok)
        return std::nullopt;
    return memory.data;
}

} // namespace sorvane
