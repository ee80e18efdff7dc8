#pragma once

// What the probes read from a picture file's headers, without decoding a pixel: the type, the frames and each
// frame's stated size, orientation, resolution and colour profile. Internal to the image layer.

#include "platform/image/ImageSource.h"
#include "platform/LittleEndianReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sorvane {

class ImageFileReader;
struct ImageFormat;

// A read outside the header bytes a probe holds: the file is damaged or of another type, and the probe finds
// nothing in it.
struct HeaderReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The one bounds-checked reader the probes read header numbers with.
using HeaderBytes = LittleEndianReader<HeaderReadError>;

// What the headers say of a frame, with its embedded colour profile (empty when it has none).
struct ImageFrameInfo : ImageFrameProperties {
    QByteArray iccProfile;
    // False when the file holds far fewer bytes than the densest coding of its format would need for the
    // stated pixels: the header lies, and decoding would spend the pixels' memory only to fail.
    bool dataCanHoldPixels = true;
    // Where the frame's own data lies in the file, for containers of separate pictures (icons).
    std::int64_t dataOffset = 0;
    std::int64_t dataSize = 0;
};

struct ImageProbe {
    // The row of the format table whose probe recognised the file; it also names the file's decoder.
    const ImageFormat* format = nullptr;
    // The MIME type name, which serves as the type identifier.
    QString typeIdentifier;
    // One entry per frame in file order, or a single entry that every frame shares (the frames of an animation
    // all have the canvas's size), so that a file of millions of tiny frames costs one entry.
    std::vector<ImageFrameInfo> frames;
    // The number of frames; a probe that leaves it at -1 has one entry per frame.
    std::int64_t frameCount = -1;

    const ImageFrameInfo& frame(std::int64_t index) const
    {
        return frames.size() == 1 ? frames.front() : frames[std::size_t(index)];
    }
};

// A probe whose frames all share one entry: a still picture (frameCount left to count the one entry), or the
// frames of an animation shown on one canvas when frameCount is given.
inline ImageProbe sharedFrameProbe(QString typeIdentifier, ImageFrameInfo frame, std::int64_t frameCount = -1)
{
    ImageProbe probe;
    probe.typeIdentifier = std::move(typeIdentifier);
    probe.frames.push_back(std::move(frame));
    probe.frameCount = frameCount;
    return probe;
}

// The facts of a TIFF structure (a TIFF file's directory, or the EXIF block of JPEG, PNG and WebP files).
struct TiffDirectoryFacts {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> orientation;
    std::optional<double> xResolution;
    std::optional<double> yResolution;
    // 1 none, 2 inch (the default), 3 centimetre.
    std::int64_t resolutionUnit = 2;
    QByteArray iccProfile;
};

// Reads the bytes of a TIFF structure at an offset; empty past its end.
using TiffBytes = QByteArrayView (*)(void* context, std::int64_t offset, std::int64_t count);

// Every directory of a TIFF structure in chain order; none when the header is not TIFF's. A loop in the chain
// or a damaged directory ends the list there.
std::optional<std::vector<TiffDirectoryFacts>> readTiffDirectories(TiffBytes bytes, void* context,
                                                                   std::size_t maximumDirectories);
// The first directory of an EXIF block ("Exif\0\0" prefix optional).
std::optional<TiffDirectoryFacts> readExif(QByteArrayView exif);
// Resolution in dots per inch from a directory's facts; none when the unit gives no physical size.
void applyTiffResolution(const TiffDirectoryFacts& facts, ImageFrameInfo& frame);

// What a PNG's header chunk (its 13 data bytes) states: the size, and the fewest bytes its image data could be
// deflated to (deflate codes at most 258 bytes in two bits). None when the data is no header chunk's.
struct PngHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fewestDataBytes = 0;
};
std::optional<PngHeader> readPngHeader(QByteArrayView headerData);
// The header of a PNG held in an icon: its signature, then its header chunk; none for anything else.
std::optional<PngHeader> readEmbeddedPngHeader(QByteArrayView png);

std::optional<ImageProbe> probeJpeg(ImageFileReader& file);
// A still PNG, and an animated one (frames in fcTL chunks), which Qt's reader shows only as its still.
std::optional<ImageProbe> probePng(ImageFileReader& file);
std::optional<ImageProbe> probeAnimatedPng(ImageFileReader& file);
std::optional<ImageProbe> probeGif(ImageFileReader& file);
std::optional<ImageProbe> probeBmp(ImageFileReader& file);
std::optional<ImageProbe> probeTiff(ImageFileReader& file);
std::optional<ImageProbe> probeWebp(ImageFileReader& file);
std::optional<ImageProbe> probeIco(ImageFileReader& file);
std::optional<ImageProbe> probePnm(ImageFileReader& file);
std::optional<ImageProbe> probeHeif(ImageFileReader& file);
std::optional<ImageProbe> probeIcns(ImageFileReader& file);
std::optional<ImageProbe> probeMng(ImageFileReader& file);
std::optional<ImageProbe> probeTga(ImageFileReader& file);
std::optional<ImageProbe> probeWbmp(ImageFileReader& file);

} // namespace sorvane
