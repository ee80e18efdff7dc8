#include "conversion/MediaVideoCodec.h"

#include <array>
#include <cstddef>

namespace sorvane {

namespace {

struct CodecRow {
    MediaVideoCodec value;
    QStringView rawValue;
    QStringView title;
};

// Every title separates its two halves with a middle dot (U+00B7) and one space on each side.
constexpr std::array<CodecRow, 6> codecRows{{
    {MediaVideoCodec::h264, u"h264", u"H.264 \u00B7 compatible"},
    {MediaVideoCodec::hevc, u"hevc", u"HEVC \u00B7 compact"},
    {MediaVideoCodec::mpeg4, u"mpeg4", u"MPEG-4 \u00B7 legacy AVI"},
    {MediaVideoCodec::mpeg2, u"mpeg2", u"MPEG-2 \u00B7 legacy video"},
    {MediaVideoCodec::vp9, u"vp9", u"VP9 \u00B7 WebM"},
    {MediaVideoCodec::proRes, u"proRes", u"Apple ProRes \u00B7 editing"},
}};

// The rows are looked up by case value, so their order must be the
// declaration order; making the names checks it.
constexpr enumerationTable::Names codecNames{codecRows};

const CodecRow& rowOf(MediaVideoCodec codec)
{
    return enumerationTable::rowOf(codecRows, codec);
}

} // namespace

template <>
EnumerationCases<MediaVideoCodec> enumerationCases<MediaVideoCodec>()
{
    return codecNames.view();
}

QString title(MediaVideoCodec codec)
{
    return rowOf(codec).title.toString();
}

} // namespace sorvane
