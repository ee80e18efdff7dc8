#pragma once

#include "platform/FileUrl.h"

namespace sorvane {

// Where the two FFmpeg programs of a conversion are.
struct MediaToolchain {
    // The programs "ffmpeg" and "ffprobe" inside the given folder.
    explicit MediaToolchain(const FileUrl& directory);

    // The toolchain of the application's MediaTools resources folder. Throws ConversionError when there is
    // no resources folder, or when either program is not an executable regular file. Changes nothing.
    static MediaToolchain fromResources();

    FileUrl ffmpeg;
    FileUrl ffprobe;
};

} // namespace sorvane
