/*
 * Decides what can be offered and encoded for an output format: video codecs, encoder names, bit
 * rates, sample rates and bit depths. For video, a format is mapped to its codecs, the list is
 * narrowed when the source is HDR, and the remaining encoder names are looked up in the set of
 * encoders the caller passes in; audio formats take a shorter path through a single encoder name.
 * An empty list or empty optional means that the format has nothing to offer there, and the
 * availability functions then drop it. The functions keep no changing state and can be called in
 * any order.
 */
#include "media/MediaConverter.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace sorvane::MediaConverter {

namespace {

using Codec = MediaVideoCodec;

// Ordered by codec declaration. H.264 and HEVC are the software encoders this system ships with; there
// are no hardware encoders to rely on.
constexpr std::array<std::pair<Codec, std::u16string_view>, 6> videoEncoders{{
    {Codec::h264, u"libx264"},
    {Codec::hevc, u"libx265"},
    {Codec::mpeg4, u"mpeg4"},
    {Codec::mpeg2, u"mpeg2video"},
    {Codec::vp9, u"libvpx-vp9"},
    {Codec::proRes, u"prores_ks"},
}};

// An empty result marks a format without a video codec here, which makes availableVideoFormats
// leave it out.
std::vector<Codec> formatCodecs(OutputFormat format)
{
    switch (format) {
    case OutputFormat::mp4:
        return {Codec::h264, Codec::hevc, Codec::mpeg4};
    // M4V is written by the ipod muxer, which has no sample entry for HEVC: offering it would only end in
    // ffmpeg's refusal after the whole source was read.
    case OutputFormat::m4v:
        return {Codec::h264, Codec::mpeg4};
    case OutputFormat::mov:
        return {Codec::h264, Codec::hevc, Codec::proRes};
    case OutputFormat::avi:
        return {Codec::mpeg4, Codec::mpeg2};
    case OutputFormat::mpeg:
        return {Codec::mpeg2};
    case OutputFormat::ts:
        return {Codec::h264, Codec::hevc, Codec::mpeg2};
    case OutputFormat::threeGP:
        return {Codec::h264, Codec::mpeg4};
    case OutputFormat::mkv:
        return {Codec::h264, Codec::hevc, Codec::vp9, Codec::mpeg4, Codec::mpeg2, Codec::proRes};
    case OutputFormat::webm:
        return {Codec::vp9};
    default:
        return {};
    }
}

// A missing text becomes an empty string, so it matches none of the non-empty choices used here.
// The comparison is exact and case-sensitive.
bool isOneOf(const std::optional<QString>& text, std::initializer_list<const char16_t*> choices)
{
    const QString value = text.value_or(QString());
    return std::any_of(choices.begin(), choices.end(), [&value](const char16_t* choice) {
        return value == QStringView(choice);
    });
}

// Kilo means 1000, not 1024: 128 becomes 128000 bits per second.
std::vector<std::int64_t> thousands(std::initializer_list<std::int64_t> kilo)
{
    std::vector<std::int64_t> values;
    for (const std::int64_t value : kilo)
        values.push_back(value * 1000);
    return values;
}

} // namespace

bool hasHdrBaseLayer(const MediaInfo& source)
{
    return isOneOf(source.videoTransfer, {u"smpte2084", u"arib-std-b67"}) && isOneOf(source.videoColorPrimaries, {u"bt2020"})
           && isOneOf(source.videoColorSpace, {u"bt2020nc", u"bt2020c"});
}

QString videoEncoderName(MediaVideoCodec codec)
{
    // The enumerator's value is the table index, and the codec stored in the pair is not compared,
    // so a new or moved enumerator needs the same change in the table. An index past the end makes
    // at() throw. No length is passed, which works because the names are null-terminated literals.
    return QString::fromUtf16(videoEncoders.at(static_cast<std::size_t>(codec)).second.data());
}

std::optional<QString> audioEncoderName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::mp3:
        return QStringLiteral("libmp3lame");
    case OutputFormat::aac:
    case OutputFormat::m4a:
        return QStringLiteral("aac");
    case OutputFormat::alac:
        return QStringLiteral("alac");
    case OutputFormat::flac:
        return QStringLiteral("flac");
    case OutputFormat::wav:
        // WAV and AIFF are represented by their 16-bit encoders even though bitDepths also lists
        // 24 and 32, so availability is judged by the 16-bit one alone.
        return QStringLiteral("pcm_s16le");
    case OutputFormat::aiff:
        return QStringLiteral("pcm_s16be");
    default:
        return std::nullopt;
    }
}

// Unlike audioEncoderName this has no empty answer: a format without its own case gets aac,
// audio-only ones included.
QString videoAudioEncoderName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::avi:
        return QStringLiteral("libmp3lame");
    case OutputFormat::webm:
        return QStringLiteral("libopus");
    case OutputFormat::mpeg:
        return QStringLiteral("mp2");
    default:
        return QStringLiteral("aac");
    }
}

std::vector<MediaVideoCodec> videoCodecs(OutputFormat format, const std::optional<MediaInfo>& source)
{
    std::vector<Codec> codecs = formatCodecs(format);
    if (!source || !source->videoIsHDR)
        return codecs;
    // Only a base layer that HEVC and ProRes can carry unchanged is converted; any other HDR source would
    // change its colour interpretation.
    if (!hasHdrBaseLayer(*source))
        return {};
    // The order of the remaining codecs is kept. For an HDR source MOV keeps HEVC and ProRes, MP4
    // keeps HEVC, and AVI ends up empty.
    std::erase_if(codecs, [](Codec codec) { return codec != Codec::hevc && codec != Codec::proRes; });
    return codecs;
}

// Keeps the caller's order and, unlike availableVideoFormats, its duplicates.
std::vector<OutputFormat> availableAudioFormats(const std::vector<OutputFormat>& formats, const QSet<QString>& encoders)
{
    std::vector<OutputFormat> available;
    for (const OutputFormat format : formats) {
        if (const std::optional<QString> encoder = audioEncoderName(format); encoder && encoders.contains(*encoder))
            available.push_back(format);
    }
    return available;
}

std::vector<OutputFormat> availableVideoFormats(
    const std::vector<OutputFormat>& formats, const MediaInfo& source, const QSet<QString>& encoders)
{
    std::vector<OutputFormat> available;
    for (const OutputFormat format : formats) {
        if (std::find(available.begin(), available.end(), format) != available.end())
            continue;
        const std::vector<Codec> codecs = videoCodecs(format, source);
        // One usable codec is enough to offer the format, so a caller still has to check the codec
        // it finally picks.
        const bool encodable = std::any_of(
            codecs.begin(), codecs.end(), [&encoders](Codec codec) { return encoders.contains(videoEncoderName(codec)); });
        if (!encodable)
            continue;
        // A silent source needs no audio encoder. With sound, WebM requires libopus as well as
        // libvpx-vp9.
        if (source.hasAudio && !encoders.contains(videoAudioEncoderName(format)))
            continue;
        available.push_back(format);
    }
    return available;
}

std::vector<std::int64_t> audioBitRates(OutputFormat format, std::int64_t sampleRate, std::int64_t channels)
{
    // MP3 permits fixed bit rates that depend on the sample rate; the channel count plays no part.
    // A sample rate of 0 would land in the lowest group, so pass a resolved rate such as
    // outputSampleRate returns.
    if (format == OutputFormat::mp3) {
        if (sampleRate < 16000)
            return thousands({8, 16, 24, 32, 40, 48, 56, 64});
        if (sampleRate < 32000)
            return thousands({8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160});
        return thousands({32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320});
    }
    if (format != OutputFormat::aac && format != OutputFormat::m4a && !isVideo(format))
        return {};
    // Six bits per sample and channel is the most a lossy encoder is asked to spend.
    const std::int64_t ceiling = std::max<std::int64_t>(sampleRate, 8000) * std::max<std::int64_t>(channels, 1) * 6;
    // At 8000 Hz mono the ceiling is 48000, leaving 16000 to 48000 inclusive; at 44100 Hz stereo
    // it is 529200 and the whole list passes. The lower bounds in the ceiling keep the result from
    // ever being empty.
    std::vector<std::int64_t> rates;
    for (const std::int64_t rate : thousands({16, 24, 32, 48, 64, 96, 128, 160, 192, 224, 256, 320, 384, 512})) {
        if (rate <= ceiling)
            rates.push_back(rate);
    }
    return rates;
}

std::vector<std::int64_t> sampleRates(OutputFormat format)
{
    // The leading 0 is no real rate: outputSampleRate treats it as unset and falls back to the
    // source's rate.
    std::vector<std::int64_t> rates{0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (format == OutputFormat::mp3)
        return rates;
    rates.insert(rates.end(), {64000, 88200, 96000});
    if (format == OutputFormat::aac || format == OutputFormat::m4a)
        return rates;
    rates.insert(rates.end(), {176400, 192000});
    return rates;
}

// Empty means there is no bit depth to choose for the format.
std::vector<std::int64_t> bitDepths(OutputFormat format)
{
    switch (format) {
    case OutputFormat::alac:
    case OutputFormat::flac:
        return {16, 24};
    case OutputFormat::wav:
    case OutputFormat::aiff:
        return {16, 24, 32};
    default:
        return {};
    }
}

// The option wins, then the source, then 48000. Zero or negative counts as unset, so option 0 with
// a 44100 Hz source gives 44100.
std::int64_t outputSampleRate(const MediaInfo& source, const MediaOptions& options)
{
    if (options.audioSampleRate > 0)
        return options.audioSampleRate;
    if (source.audioSampleRate > 0)
        return source.audioSampleRate;
    return 48000;
}

std::int64_t outputChannelCount(const MediaInfo& source, const MediaOptions& options)
{
    if (options.audioChannels > 0)
        return options.audioChannels;
    // A source reporting zero channels still counts as one.
    return std::max<std::int64_t>(source.audioChannels, 1);
}

bool isKnownMediaExtension(const QString& extension)
{
    // Built once, thread-safely, on first use, and only read afterwards.
    static const QSet<QString> known{QStringLiteral("mp3"), QStringLiteral("aac"), QStringLiteral("m4a"),
        QStringLiteral("m4b"), QStringLiteral("alac"), QStringLiteral("flac"), QStringLiteral("wav"),
        QStringLiteral("wave"), QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("aifc"),
        QStringLiteral("ogg"), QStringLiteral("opus"), QStringLiteral("mp4"), QStringLiteral("mov"),
        QStringLiteral("m4v"), QStringLiteral("avi"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
        QStringLiteral("mts"), QStringLiteral("m2ts"), QStringLiteral("ts"), QStringLiteral("3gp"),
        QStringLiteral("3g2"), QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("dv"),
        QStringLiteral("wmv"), QStringLiteral("wma")};
    // Only the case is normalised: "MP4" matches, while ".mp4" with its dot does not.
    return known.contains(extension.toLower());
}

} // namespace sorvane::MediaConverter
