#pragma once

// The picture types the image layer reads: one row per type with the probe that recognises it by its headers
// and the decoder of its frames side by side, so that a new type touches one place. Internal to the image
// layer.

#include "platform/image/ImageProbe.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace sorvane {

class ImageFileReader;
class ImageFrameDecoder;

struct ImageFormat {
    // Nothing when the file is not of this type.
    std::optional<ImageProbe> (*probe)(ImageFileReader& file);
    // The decoder of the frames a probe of this row found. It reads through the file the probe opened and never
    // opens the file again by its name.
    std::unique_ptr<ImageFrameDecoder> (*makeDecoder)(ImageFileReader& file, const ImageProbe& probe);
    // The name Qt's reader of the type goes by, for the types Qt's readers decode (or stand behind ours); empty
    // for the others.
    const char* qtReaderName;
    // Whether each frame is drawn over the ones before it (animations), so that frames are decoded in order on
    // one source.
    bool framesBuildOnEarlierOnes;
};

// The rows in the order their probes are tried.
std::span<const ImageFormat> imageFormats();

// The first row whose probe recognises the file, with the probe's findings; nothing when none does.
std::optional<ImageProbe> probeImage(ImageFileReader& file);

} // namespace sorvane
