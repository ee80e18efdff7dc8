#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// The video encodings the user can pick for a video output.
enum class MediaVideoCodec { h264, hevc, mpeg4, mpeg2, vp9, proRes };

// The cases for allCases, fromRawValue and rawValue; a raw value is the case name: "h264", "proRes".
template <>
EnumerationCases<MediaVideoCodec> enumerationCases<MediaVideoCodec>();

// The title shown in the codec picker, e.g. "H.264 · compatible".
QString title(MediaVideoCodec codec);

} // namespace sorvane
