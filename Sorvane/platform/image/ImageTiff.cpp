// TIFF reading and writing through libtiff, over buffers in memory.

#include "image/ColorProfile.h"
#include "image/ImageEncoderSet.h"
#include "image/ImageFileReader.h"
#include "image/ImageFrameDecoder.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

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

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->data.size();
    // toff_t is unsigned, so a backward step arrives as a huge number; the signed cast makes it
    // negative again. The position may land past the end, and writeMemory then grows the data to
    // reach it.
    file->position = base + std::int64_t(offset);
    return toff_t(file->position);
}

// The buffer belongs to whoever made the MemoryFile, and encodeTiff still reads it after
// TIFFClose.
int closeMemory(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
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

// Reads 8-bit RGB, RGBA and grey strips itself so that unassociated alpha stays exactly as stored (libtiff's
// and Qt's RGBA readers premultiply it); every other layout (tiles, CMYK, other depths) goes to Qt's reader.
class TiffDecoder final : public ImageFrameDecoder {
public:
    // Keeps references to the file and the probe, so both must outlive the decoder.
    TiffDecoder(ImageFileReader& file, const ImageProbe& probe, const QString& path)
        : m_file(file), m_probe(probe), m_path(path)
    {
    }

    QImage decode(std::int64_t index, const ColorProfile& target) override
    {
        if (m_memory.data.isEmpty())
            m_memory.data = m_file.readAll();
        // A null image stands for an unsupported layout as well as a failed read; either one sends
        // this frame to Qt's reader, which is made at first need and kept.
        QImage image = readStrips(index, target);
        if (image.isNull()) {
            if (!m_fallback)
                m_fallback = makeQtDecoder(m_path, m_probe);
            return m_fallback->decode(index, target);
        }
        return image;
    }

private:
    QImage readStrips(std::int64_t index, const ColorProfile& target)
    {
        silenceLibtiff();
        // An earlier frame left the position wherever libtiff stopped, and a new open starts by
        // reading the header.
        m_memory.position = 0;
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("memory", "rm", &m_memory, readMemory, writeMemory,
                                                                    seekMemory, closeMemory, sizeOfMemory, nullptr,
                                                                    nullptr));
        // The index limit matters where tdir_t is 16 bits wide, as 65536 would wrap to directory
        // 0.
        if (!tiff || index > 65535 || !TIFFSetDirectory(tiff.get(), tdir_t(index)) || TIFFIsTiled(tiff.get()))
            return {};
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        // Missing tags take the TIFF defaults, such as 1 bit per sample, which the check for 8
        // bits then turns away. Photometric has no default, so its absence ends the attempt.
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
            return {};
        const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
        const bool cmyk = photometric == PHOTOMETRIC_SEPARATED && samples == 4;
        if (bits != 8 || planar != PLANARCONFIG_CONTIG || (!rgb && !grey && !cmyk) || width == 0 || height == 0
            || width > 32768 || height > 32768)
            return {};
        const QByteArray& profile = m_probe.frame(index).iccProfile;
        // The buffers below are sized as width times samples, while TIFFReadScanline writes a
        // whole scanline; for 100 RGB pixels both must be 300 bytes.
        if (TIFFScanlineSize64(tiff.get()) != tmsize_t(width) * samples)
            return {};
        if (cmyk) {
            // Inks go through the embedded CMYK profile, as they do for JPEG.
            std::vector<uchar> inks(std::size_t(width) * height * 4);
            // Rows are read in ascending order because libtiff cannot jump about freely inside a
            // compressed strip.
            for (std::uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tiff.get(), inks.data() + std::size_t(y) * width * 4, y, 0) != 1)
                    return {};
            }
            return target.fromCmyk(inks.data(), int(width), int(height), qsizetype(width) * 4, false, profile);
        }
        const int colourSamples = rgb ? 3 : 1;
        bool premultiplied = false;
        // A sample beyond the colours is taken as alpha, and as straight unless the file marks the
        // first extra sample as associated. The extra array belongs to libtiff and is not freed
        // here.
        if (samples > colourSamples) {
            std::uint16_t extraCount = 0;
            std::uint16_t* extra = nullptr;
            if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount >= 1)
                premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
        }
        QImage image(int(width), int(height), QImage::Format_RGBA8888);
        if (image.isNull())
            return {};
        std::vector<uchar> row(std::size_t(width) * samples);
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff.get(), row.data(), y, 0) != 1)
                return {};
            uchar* out = image.scanLine(int(y));
            for (std::uint32_t x = 0; x < width; ++x) {
                const uchar* in = row.data() + std::size_t(x) * samples;
                const uchar alpha = samples > colourSamples ? in[colourSamples] : 255;
                for (int c = 0; c < 3; ++c) {
                    // Grey repeats its one sample in all three channels. Premultiplied colour is
                    // divided back with rounding: 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
                    // 128. The cap catches a colour larger than its alpha: 200 at 128 would give
                    // 398. Alpha 0 would divide by zero, and alpha 255 needs no change.
                    int value = in[rgb ? c : 0];
                    if (premultiplied && alpha > 0 && alpha < 255)
                        value = std::min(255, (value * 255 + alpha / 2) / alpha);
                    out[x * 4 + std::uint32_t(c)] = uchar(value);
                }
                out[x * 4 + 3] = alpha;
            }
        }
        target.convertFromEmbedded(image, profile);
        return image;
    }

    ImageFileReader& m_file;
    const ImageProbe& m_probe;
    QString m_path;
    MemoryFile m_memory;
    std::unique_ptr<ImageFrameDecoder> m_fallback;
};

} // namespace

std::unique_ptr<ImageFrameDecoder> makeTiffDecoder(ImageFileReader& file, const ImageProbe& probe, const QString& path)
{
    return std::make_unique<TiffDecoder>(file, probe, path);
}

// Uncompressed RGB, or RGB with unassociated (straight) alpha when any pixel is not opaque, top-left origin.
std::optional<QByteArray> encodeTiff(const QImage& image)
{
    silenceLibtiff();
    MemoryFile memory;
    TIFF* tiff = TIFFClientOpen("memory", "w", &memory, readMemory, writeMemory, seekMemory, closeMemory,
                                sizeOfMemory, nullptr, nullptr);
    if (!tiff)
        return std::nullopt;
    const bool keepAlpha = image.format() == QImage::Format_RGBA8888 && !isOpaque(image);
    const int samples = keepAlpha ? 4 : 3;
    // TIFFDefaultStripSize works from the scanline size, so width, bits, samples and planar layout
    // must be set before it.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()))
              && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()))
              && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples)
              && TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB)
              && TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
              && TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
              && TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
              && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    // RGB uses three of the four samples, so the fourth has to be declared as one extra sample
    // holding straight alpha.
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
            // Takes the first three of every four bytes, so an image in another format must also
            // store red, green and blue there.
            for (int x = 0, width = image.width(); x < width; ++x)
                std::memcpy(row.data() + x * 3, in + x * 4, 3);
        }
        ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    }
    // TIFFClose returns nothing, so the directory is written explicitly first to learn whether
    // that failed.
    ok = ok && TIFFWriteDirectory(tiff);
    // Has to run on failure too, and while memory still exists, because libtiff can call back into
    // it when closing.
    TIFFClose(tiff);
    if (!ok)
        return std::nullopt;
    return memory.data;
}

} // namespace sorvane
