#pragma once

// The decoders behind ImageSource, one per library. Internal to the image layer.

#include "platform/image/ImageProbe.h"

#include <QColorSpace>
#include <QImage>

#include <memory>

namespace sorvane {

class ColorProfile;
class ImageFileReader;

class ImageFrameDecoder {
public:
    virtual ~ImageFrameDecoder() = default;
    // Straight RGBA8888 in the target space; a null image on failure.
    virtual QImage decode(std::int64_t index, const ColorProfile& target) = 0;
};

// The decoders the format table names, each made for one file and the frames its probe found.
std::unique_ptr<ImageFrameDecoder> makeJpegDecoder(ImageFileReader& file, const ImageProbe& probe);
std::unique_ptr<ImageFrameDecoder> makeWebpDecoder(ImageFileReader& file, const ImageProbe& probe);
// Animated PNG frames composited on the canvas; Qt's reader shows only the default image.
std::unique_ptr<ImageFrameDecoder> makeApngDecoder(ImageFileReader& file, const ImageProbe& probe);
std::unique_ptr<ImageFrameDecoder> makeHeifDecoder(ImageFileReader& file, const ImageProbe& probe);
// libtiff for 8- and 16-bit RGB, grey and CMYK in strips or tiles, Qt's reader for the other layouts.
std::unique_ptr<ImageFrameDecoder> makeTiffDecoder(ImageFileReader& file, const ImageProbe& probe);
// BMP files and icons through the bitmap reader of ImageDib.h (an icon's PNG pictures through Qt's PNG reader).
std::unique_ptr<ImageFrameDecoder> makeBmpDecoder(ImageFileReader& file, const ImageProbe& probe);
std::unique_ptr<ImageFrameDecoder> makeIcoDecoder(ImageFileReader& file, const ImageProbe& probe);
// GIF frames composited on the screen, transparent where nothing is drawn.
std::unique_ptr<ImageFrameDecoder> makeGifDecoder(ImageFileReader& file, const ImageProbe& probe);
// Qt's reader named by the probe's format row, for the types it decodes and the TIFF layouts libtiff is not
// asked to read here.
std::unique_ptr<ImageFrameDecoder> makeQtDecoder(ImageFileReader& file, const ImageProbe& probe);

// A PNG held in memory (an icon's picture, an animated PNG's frame) read by Qt's PNG reader, told the type
// and allowed the conversion's limits (which the stated size has passed), as Qt decodes it (its depth, the
// colour space Qt built from its colour chunks); a null image when it cannot be read.
QImage readPngInMemory(QByteArray png);

// Any decoded QImage as straight RGBA8888 in the target space, through its embedded profile or else the
// colour space Qt's reader built; sixteen bits a channel are converted at full depth, then rounded.
QImage toTargetRgba(QImage decoded, QByteArrayView iccProfile, const ColorProfile& target);

// Any decoded QImage as straight RGBA8888.
QImage toStraightRgba(QImage image);

// Converts straight RGBA8888 pixels into the target space: from the embedded profile when there is one, else
// from the colour space Qt's reader built from the file's other colour facts (a PNG's gamma and
// chromaticities), which still says what the samples mean.
void convertDecodedColours(QImage& rgba, const QColorSpace& stated, QByteArrayView iccProfile,
                           const ColorProfile& target);

} // namespace sorvane
