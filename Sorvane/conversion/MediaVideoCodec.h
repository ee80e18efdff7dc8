#pragma once

#include "platform/EnumerationCases.h"

#include <QString>

namespace sorvane {

// The video encodings the user can pick for a video output.
enum class MediaVideoCodec { h264, hevc, mpeg4, mpeg2, vp9, proRes };

template <>
std::span<const MediaVideoCodec> allCases<MediaVideoCodec>();
template <>
std::optional<MediaVideoCodec> fromRawValue<MediaVideoCodec>(QStringView text);

// The case name, also the value's identity: "h264", "proRes".
QString rawValue(MediaVideoCodec codec);
// The title shown in the codec picker, e.g. "H.264 · compatible".
QString title(MediaVideoCodec codec);

} // namespace sorvane
