#include "platform/image/ImageFormat.h"

#include "platform/image/ImageFrameDecoder.h"

namespace sorvane {

namespace {

// Signatures are distinct, so the order only puts the common types first; the two types that have no
// signature, only a header that must hold together, come after every type that has one. An animated PNG is
// asked for before the still one, which every animated PNG also is.
constexpr ImageFormat formats[] = {
    {probeJpeg, makeJpegDecoder, "", false},
    {probeAnimatedPng, makeApngDecoder, "", true},
    {probePng, makeQtDecoder, "png", false},
    {probeHeif, makeHeifDecoder, "", false},
    {probeGif, makeGifDecoder, "", true},
    {probeWebp, makeWebpDecoder, "", true},
    {probeTiff, makeTiffDecoder, "tiff", false},
    {probeBmp, makeBmpDecoder, "", false},
    {probeIco, makeIcoDecoder, "", false},
    {probePnm, makeQtDecoder, "ppm", false},
    {probeIcns, makeQtDecoder, "icns", false},
    {probeMng, makeQtDecoder, "mng", true},
    {probeTga, makeQtDecoder, "tga", false},
    {probeWbmp, makeQtDecoder, "wbmp", false},
};

} // namespace

std::span<const ImageFormat> imageFormats()
{
    return formats;
}

std::optional<ImageProbe> probeImage(ImageFileReader& file)
{
    for (const ImageFormat& format : formats) {
        std::optional<ImageProbe> result;
        try {
            result = format.probe(file);
        } catch (const HeaderReadError&) {
            // A header that ends where the probe still expected fields is no header of its type.
        }
        if (result) {
            result->format = &format;
            if (result->frameCount < 0)
                result->frameCount = std::int64_t(result->frames.size());
            return result;
        }
    }
    return std::nullopt;
}

} // namespace sorvane
