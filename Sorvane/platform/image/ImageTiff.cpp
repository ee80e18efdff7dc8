// TIFF reading and writing through libtiff, over buffers in memory.

#include "platform/image/ColorProfile.h"
#include "platform/image/ImageEncoderSet.h"
#include "platform/image/ImageFileReader.h"
#include "platform/image/ImageFrameDecoder.h"
#include "platform/image/PixelBufferPool.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvane {

namespace {

// libtiff writes through these into a growable buffer; it seeks back to patch directory offsets.
struct MemoryFile {
    QByteArray data;
    std::int64_t position = 0;
};

// Copies at most what is left after the position: 10 bytes asked for with 4 left returns 4, and a
// position at or past the end returns 0.
tsize_t readMemory(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::int64_t available = std::max<std::int64_t>(0, file->data.size() - file->position);
    const std::int64_t count = std::min<std::int64_t>(size, available);
    std::memcpy(buffer, file->data.constData() + file->position, size_t(count));
    file->position += count;
    return tsize_t(count);
}

// Overwrites in place and grows the data only when the write runs past its end: with 100 bytes
// held, 4 bytes at position 8 leave the size at 100, while 4 bytes at position 98 make it 102.
tsize_t writeMemory(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::int64_t end = file->position + size;
    if (end > file->data.size())
        file->data.resize(qsizetype(end));
    std::memcpy(file->data.data() + file->position, buffer, size_t(size));
    file->position = end;
    return size;
}

// The position a seek of libtiff's moves to, in a file or buffer of the size.
std::int64_t seekTarget(std::int64_t position, std::int64_t size, toff_t offset, int whence)
{
    const std::int64_t base = whence == SEEK_CUR ? position : whence == SEEK_END ? size : 0;
    return base + std::int64_t(offset);
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    file->position = seekTarget(file->position, file->data.size(), offset, whence);
    return toff_t(file->position);
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
}

// libtiff reads a picture file through these, straight from the file: a multi-page file is never held in
// memory, so the memory a conversion takes is its frames', whatever the file's size and however many workers
// read it.
struct FileHandle {
    ImageFileReader* file = nullptr;
    std::int64_t position = 0;
};

tsize_t readFile(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* file = static_cast<FileHandle*>(handle);
    const std::int64_t count = file->file->readInto(file->position, static_cast<char*>(buffer), size);
    file->position += count;
    return tsize_t(count);
}

tsize_t refuseWriting(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<FileHandle*>(handle);
    file->position = seekTarget(file->position, file->file->size(), offset, whence);
    return toff_t(file->position);
}

toff_t sizeOfFile(thandle_t handle)
{
    return toff_t(static_cast<FileHandle*>(handle)->file->size());
}

void quiet(const char*, const char*, va_list) {}

void silenceLibtiff()
{
    // The handlers are global to libtiff in this process, so one call sets them for every later
    // decode and encode.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(quiet);
        TIFFSetWarningHandler(quiet);
    });
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The layouts read here rather than by Qt's reader: 8- and 16-bit unsigned samples of RGB, grey and CMYK, with
// or without alpha, in strips or tiles, interleaved or in separate planes. Qt's reader goes through libtiff's
// RGBA interface, which premultiplies unassociated alpha and drops the alpha of CMYK altogether; reading the
// samples ourselves keeps straight alpha and every stored value exactly.
struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t photometric = 0;
    bool separatePlanes = false;
    bool tiled = false;
    // A tile's size, or a strip's: the image's width by its rows per strip.
    std::uint32_t blockWidth = 0;
    std::uint32_t blockHeight = 0;
    int colourSamples = 0;
    bool hasAlpha = false;
    bool premultiplied = false;

    int bytesPerSample() const { return bits / 8; }
    int samplesPerBlockPixel() const { return separatePlanes ? 1 : samples; }
    int planes() const { return separatePlanes ? samples : 1; }
};

// A block side may exceed the image's (tiles are padded to a multiple of 16, and writers use 256 or so even
// for small pictures), but not by more than that: a tile stated far larger than its picture would only cost
// memory.
bool plausibleBlockSide(std::uint32_t block, std::uint32_t side)
{
    const std::uint64_t padded = (std::uint64_t(side) + 15) / 16 * 16;
    return block >= 1 && block <= std::max<std::uint64_t>(padded, 1024);
}

std::optional<TiffLayout> readableLayout(TIFF* tiff)
{
    TiffLayout layout;
    std::uint16_t planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        return std::nullopt;
    layout.separatePlanes = planar == PLANARCONFIG_SEPARATE;
    const std::uint16_t photometric = layout.photometric;
    if (photometric == PHOTOMETRIC_RGB)
        layout.colourSamples = 3;
    else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        layout.colourSamples = 1;
    else if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK)
        layout.colourSamples = 4;
    else
        return std::nullopt;
    if ((layout.bits != 8 && layout.bits != 16) || sampleFormat != SAMPLEFORMAT_UINT
        || layout.samples < layout.colourSamples || layout.samples > 8)
        return std::nullopt;
    if (layout.samples > layout.colourSamples) {
        layout.hasAlpha = true;
        std::uint16_t extraCount = 0;
        std::uint16_t* extra = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount >= 1)
            layout.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    layout.tiled = TIFFIsTiled(tiff);
    if (layout.tiled) {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.blockWidth)
            || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.blockHeight))
            return std::nullopt;
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        layout.blockWidth = layout.width;
        layout.blockHeight = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::max<std::uint32_t>(layout.height, 1));
    }
    return layout;
}

// Reads one block (a tile, or the rows of a strip) of one plane into buffer, all of it or nothing.
bool readBlock(TIFF* tiff, const TiffLayout& layout, std::uint32_t x, std::uint32_t y, std::uint16_t plane,
               std::vector<uchar>& buffer)
{
    if (layout.tiled) {
        const tmsize_t size = TIFFTileSize(tiff);
        const std::uint64_t expected = std::uint64_t(layout.blockWidth) * layout.blockHeight
                                       * std::uint64_t(layout.samplesPerBlockPixel() * layout.bytesPerSample());
        if (size <= 0 || std::uint64_t(size) != expected)
            return false;
        buffer.resize(std::size_t(size));
        return TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, plane), buffer.data(), size) == size;
    }
    const std::uint32_t rows = std::min(layout.blockHeight, layout.height - y);
    const auto size = tmsize_t(std::uint64_t(rows) * layout.width * std::uint64_t(layout.samplesPerBlockPixel())
                               * std::uint64_t(layout.bytesPerSample()));
    buffer.resize(std::size_t(size));
    return TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y, plane), buffer.data(), size) == size;
}

class TiffDecoder final : public ImageFrameDecoder {
public:
    TiffDecoder(ImageFileReader& file, const ImageProbe& probe) : m_file(file), m_probe(probe)
    {
    }

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        std::optional<QImage> image = readSamples(index, target);
        if (!image) {
            if (!m_fallback)
                m_fallback = makeQtDecoder(m_file, m_probe);
            return m_fallback->decode(index, target);
        }
        return *image;
    }

private:
    // Nothing for a layout left to Qt's reader; a null image for a directory of a readable layout that is
    // damaged (it is not handed on to be read some other way).
    std::optional<QImage> readSamples(std::int64_t index, const ColorProfile& target)
    {
        silenceLibtiff();
        FileHandle handle{&m_file, 0};
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("file", "rm", &handle, readFile, refuseWriting,
                                                                    seekFile, closeNothing, sizeOfFile, nullptr,
                                                                    nullptr));
        if (!tiff || index > 65535 || !TIFFSetDirectory(tiff.get(), tdir_t(index)))
            return std::nullopt;
        const std::optional<TiffLayout> found = readableLayout(tiff.get());
        if (!found)
            return std::nullopt;
        const TiffLayout& layout = *found;
        if (layout.width == 0 || layout.height == 0 || layout.width > 32768 || layout.height > 32768
            || !plausibleBlockSide(layout.blockWidth, layout.width)
            || !plausibleBlockSide(layout.blockHeight, layout.height))
            return QImage();
        const bool cmyk = layout.colourSamples == 4;
        const QByteArray& profile = m_probe.frame(index).iccProfile;
        // Inks go through the embedded CMYK profile, as they do for JPEG, which makes opaque pixels; their
        // alpha waits beside them and is put back afterwards.
        std::vector<uchar> inks;
        std::vector<uchar> alphas;
        QImage image;
        if (cmyk) {
            inks.resize(std::size_t(layout.width) * layout.height * 4);
            if (layout.hasAlpha)
                alphas.resize(std::size_t(layout.width) * layout.height);
        } else {
            image = PixelBufferPool::image(int(layout.width), int(layout.height), QImage::Format_RGBA8888);
            if (image.isNull())
                return QImage();
        }

        std::vector<std::vector<uchar>> blocks(std::size_t(layout.planes()));
        const std::optional<ColorProfile::DeepConversion> deepConversion =
            !cmyk && layout.bytesPerSample() == 2 ? target.deepConversionFrom(profile) : std::nullopt;
        std::vector<std::uint16_t> deepRow(deepConversion ? std::size_t(layout.blockWidth) * 4 : 0);
        for (std::uint32_t y = 0; y < layout.height; y += layout.blockHeight) {
            for (std::uint32_t x = 0; x < layout.width; x += layout.blockWidth) {
                for (int plane = 0; plane < layout.planes(); ++plane) {
                    if (!readBlock(tiff.get(), layout, x, y, std::uint16_t(plane), blocks[std::size_t(plane)]))
                        return QImage();
                }
                const std::uint32_t rows = std::min(layout.blockHeight, layout.height - y);
                const std::uint32_t columns = std::min(layout.blockWidth, layout.width - x);
                for (std::uint32_t row = 0; row < rows; ++row) {
                    const std::size_t first = std::size_t(y + row) * layout.width + x;
                    uchar* out = cmyk ? inks.data() + first * 4 : image.scanLine(int(y + row)) + std::size_t(x) * 4;
                    if (deepConversion) {
                        // Sixteen-bit colours go through their profile at full depth, rounded once.
                        for (std::uint32_t column = 0; column < columns; ++column) {
                            const StraightPixel straight =
                                readPixel(layout, blocks, std::size_t(row) * layout.blockWidth + column);
                            std::copy(straight.values, straight.values + 3, deepRow.begin() + column * 4);
                            deepRow[column * 4 + 3] = std::uint16_t(straight.alpha);
                        }
                        deepConversion->convertRow(deepRow.data(), out, int(columns));
                        continue;
                    }
                    uchar* alpha = alphas.empty() ? nullptr : alphas.data() + first;
                    for (std::uint32_t column = 0; column < columns; ++column, out += 4) {
                        writePixel(layout, blocks, std::size_t(row) * layout.blockWidth + column, out,
                                   alpha ? alpha++ : nullptr);
                    }
                }
            }
        }
        if (cmyk) {
            image = target.fromCmyk(inks.data(), int(layout.width), int(layout.height), qsizetype(layout.width) * 4,
                                    false, profile);
            if (image.isNull())
                return QImage();
            for (std::size_t y = 0; !alphas.empty() && y < layout.height; ++y) {
                uchar* out = image.scanLine(int(y));
                const uchar* alpha = alphas.data() + y * layout.width;
                for (std::uint32_t x = 0; x < layout.width; ++x)
                    out[std::size_t(x) * 4 + 3] = alpha[x];
            }
            return image;
        }
        if (!deepConversion)
            target.convertFromEmbedded(image, profile);
        return image;
    }

    // One pixel of a block at its samples' own depth, straight: three colours (grey in all three) or four
    // inks, and its alpha.
    struct StraightPixel {
        std::uint32_t values[4];
        std::uint32_t alpha;
    };

    static StraightPixel readPixel(const TiffLayout& layout, const std::vector<std::vector<uchar>>& blocks,
                                   std::size_t pixel)
    {
        const int width = layout.bytesPerSample();
        const auto sample = [&](int s) -> std::uint32_t {
            const uchar* at = layout.separatePlanes
                                  ? blocks[std::size_t(s)].data() + pixel * std::size_t(width)
                                  : blocks[0].data() + (pixel * layout.samples + std::size_t(s)) * std::size_t(width);
            if (width == 1)
                return *at;
            std::uint16_t value;
            std::memcpy(&value, at, 2);
            return value;
        };
        const std::uint64_t largest = width == 1 ? 255 : 65535;
        StraightPixel result{{}, layout.hasAlpha ? sample(layout.colourSamples) : std::uint32_t(largest)};
        const std::uint64_t alpha = result.alpha;
        // Associated alpha scales the inks as it does colour: no ink at all where nothing shows.
        for (int c = 0, count = layout.colourSamples == 4 ? 4 : 3; c < count; ++c) {
            std::uint64_t value = sample(layout.colourSamples == 1 ? 0 : c);
            if (layout.photometric == PHOTOMETRIC_MINISWHITE)
                value = largest - value;
            if (layout.premultiplied && alpha > 0 && alpha < largest)
                value = std::min(largest, (value * largest + alpha / 2) / alpha);
            result.values[c] = std::uint32_t(value);
        }
        return result;
    }

    // One pixel of a block as straight 8-bit RGBA, or as the four straight inks of CMYK with their alpha
    // apart (when the layout has one).
    static void writePixel(const TiffLayout& layout, const std::vector<std::vector<uchar>>& blocks,
                           std::size_t pixel, uchar* out, uchar* inkAlpha)
    {
        const bool deep = layout.bytesPerSample() == 2;
        const auto narrow = [deep](std::uint32_t value) { return uchar(deep ? (value * 255 + 32767) / 65535 : value); };
        const StraightPixel straight = readPixel(layout, blocks, pixel);
        const bool cmyk = layout.colourSamples == 4;
        for (int c = 0, count = cmyk ? 4 : 3; c < count; ++c)
            out[c] = narrow(straight.values[c]);
        if (!cmyk)
            out[3] = narrow(straight.alpha);
        else if (inkAlpha)
            *inkAlpha = narrow(straight.alpha);
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
    std::unique_ptr<ImageFrameDecoder> m_fallback;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeTiffDecoder(ImageFileReader& file, const ImageProbe& probe)
{
    return std::make_unique<TiffDecoder>(file, probe);
}

// Uncompressed RGB, or RGB with unassociated (straight) alpha when any pixel is not opaque, top-left origin.
std::optional<QByteArray> encodeTiff(const QImage& image)
{
    silenceLibtiff();
    MemoryFile memory;
    TIFF* tiff = TIFFClientOpen("memory", "w", &memory, readMemory, writeMemory, seekMemory, closeNothing,
                                sizeOfMemory, nullptr, nullptr);
    if (!tiff)
        return std::nullopt;
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    const int samples = keepAlpha ? 4 : 3;
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()))
              && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()))
              && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples)
              && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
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
            for (int x = 0, width = image.width(); x < width; ++x)
                std::memcpy(row.data() + x * 3, in + x * 4, 3);
        }
        ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff);
    TIFFClose(tiff);
    if (!ok)
        return std::nullopt;
    return memory.data;
}

} // namespace sorvane
