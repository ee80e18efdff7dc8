/*
 * Turns a conversion request into the full ffmpeg argument list and supplies the figures around
 * it: picture size, track offsets, expected duration and estimated output size. The list grows in
 * a fixed order, from the input options and source through the video or audio section to the muxer
 * and output, because ffmpeg applies options to the file named after them. Checks run while the
 * list is built, so a request that fails one ends in a ConversionError and no list reaches the
 * caller. The functions share no mutable state, and the estimate uses the same duration and size
 * helpers as the rest, so a changed rule there moves both.
 */
#include "media/MediaConverter.h"

#include "conversion/MediaVideoResolution.h"
#include "media/MediaText.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sorvane::MediaConverter {

namespace {

// 2^63: the first double that no longer fits a signed 64-bit count.
constexpr double integerLimit = 9223372036854775808.0;
// In bytes, as a double because it is compared with an estimate. It lies 967,296 below 2^32, the
// reach of AIFF's 32-bit chunk sizes, and convert() holds the growing file to the same number.
constexpr double aiffSizeLimit = 4294000000.0;

QString decimal(std::int64_t value)
{
    return formatIntegerText(value);
}

QString offsetText(double value)
{
    return mediaText::shortestDecimal(value);
}

// Never returns, so code after a failed check may rely on what was checked, such as an optional
// that holds a value.
[[noreturn]] void refuse(const char* message)
{
    throw ConversionError(QString::fromUtf8(message));
}

bool isOneOf(std::int64_t value, const std::vector<std::int64_t>& choices)
{
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

// The number serves for comparing and the text for ffmpeg. The text keeps the 1001 rates as exact
// fractions, which a decimal such as 29.97 would only approximate.
struct StandardRate {
    double rate;
    const char16_t* text;
};

// The eight frame rates an MPEG-2 sequence header can name, in rising order. standardFrameRate()
// starts from the first entry and lets a later one win only when it is strictly nearer.
constexpr std::array<StandardRate, 8> standardRates{{
    {24000.0 / 1001.0, u"24000/1001"},
    {24, u"24"},
    {25, u"25"},
    {30000.0 / 1001.0, u"30000/1001"},
    {30, u"30"},
    {50, u"50"},
    {60000.0 / 1001.0, u"60000/1001"},
    {60, u"60"},
}};

// The input half of every list: quiet logging, progress as key=value lines on standard error four times a
// second, a stop at the first error, bounded allocation and threads, and only local files of known
// containers (so that a crafted file cannot make ffmpeg open a network address or another file).
QStringList inputArguments(const FileUrl& input)
{
    // Progress goes to descriptor 2 because descriptor 1 is the output file itself.
    // ProgressLines::read() picks the out_time_us lines out of that stream, so the two must change
    // together.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
        QStringLiteral("warning"), QStringLiteral("-nostats"), QStringLiteral("-stats_period"), QStringLiteral("0.25"),
        QStringLiteral("-progress"), QStringLiteral("pipe:2"), QStringLiteral("-xerror"), QStringLiteral("-max_alloc"),
        QStringLiteral("536870912"), QStringLiteral("-threads"), QStringLiteral("4"), QStringLiteral("-filter_threads"),
        QStringLiteral("2"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe,fd"),
        QStringLiteral("-format_whitelist"),
        QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mpegvideo,aac,mp3,wav,aiff,flac,ogg,asf,"
                       "dv,amr,h264,hevc"),
        // The file protocol named outright, so that a name with a colon is never read as another protocol.
        // The path exactly as inspection read it (it is absolute): tidied as text, "lnk/../x" would name
        // another file than the kernel's wherever a linked folder lies before the "..".
        QStringLiteral("-i"), QStringLiteral("file:") + input.path()};
}

// Appends the picture section and then the sound section of a video output. The caller must have
// checked that request.input.media is set, since it is dereferenced at once. A refusal halfway
// leaves the list partly filled, which does no harm because the exception discards it.
void appendVideo(QStringList& list, const ConversionRequest& request, const Capabilities& capabilities)
{
    const MediaInfo& m = *request.input.media;
    const MediaOptions& o = request.options.media;
    const std::vector<MediaVideoCodec> allowed = videoCodecs(request.format, m);
    // The codec has to be in the list computed for this container and this source, so a choice
    // that suits the container can still be refused for the source. HDR input gets its own
    // message, naming the codecs that would keep it HDR.
    if (!m.hasVideo || !m.videoStreamIndex
        || std::find(allowed.begin(), allowed.end(), o.videoCodec) == allowed.end()) {
        if (m.videoIsHDR)
            refuse("Choose a compatible HEVC or ProRes output to preserve this HDR video.");
        refuse("Choose a video codec supported by this output format.");
    }
    const QString encoder = videoEncoderName(o.videoCodec);
    // The codec may be valid for the container while the ffmpeg in use was built without its
    // encoder, so this is a separate check with a separate message.
    if (!capabilities.encoders.contains(encoder))
        refuse("The selected video encoder is not included in this app.");
    // In bits per second. The range is checked for ProRes as well, although that branch passes no
    // bit rate on.
    if (o.videoBitRate < 100000 || o.videoBitRate > 2000000000)
        refuse("Choose a target video bit rate between 0.1 and 2,000 Mbps.");

    const bool withAudio = o.includeAudio && m.hasAudio;
    // One track has offset 0 and the other its lag behind it. With sound starting at 1.0 s and
    // picture at 1.5 s, the picture gets 0.5: MP4 receives setpts=PTS-STARTPTS+0.5/TB, while AVI
    // receives +0 there and tpad=start_duration=0.5.
    const TrackOffsets offsets = trackOffsets(m, o);
    // A container without start times gets its offsets as leading frames and silence instead: black frames
    // before a late picture, silence before late sound.
    const bool timestamps = carriesStartTimes(request.format);
    const Dimensions size = outputDimensions(m, o);
    // Subtracting STARTPTS moves the track's first frame to zero, and the offset in seconds is
    // divided by the time base to become timestamp units. The scale is always given, even at the
    // source size, because outputDimensions() may have trimmed an odd edge. setsar=1 then marks
    // the pixels as square.
    QString videoFilter = QStringLiteral("scale=") + decimal(size.width) + u':' + decimal(size.height)
                          + QStringLiteral(",setsar=1,setpts=PTS-STARTPTS+") + offsetText(timestamps ? offsets.video : 0.0)
                          + QStringLiteral("/TB");
    if (!timestamps && offsets.video > 0)
        videoFilter += QStringLiteral(",tpad=start_duration=") + offsetText(offsets.video);
    // The stream is mapped by its index from inspection, so ffmpeg's own choice of a best stream
    // plays no part. Frames normally pass with the timestamps they have, which keeps variable
    // frame rates; MPEG-2 needs a constant rate and pairs cfr with the -r set below.
    list << QStringLiteral("-map") << QStringLiteral("0:") + decimal(*m.videoStreamIndex) << QStringLiteral("-c:v")
         << encoder << QStringLiteral("-threads:v") << QStringLiteral("4") << QStringLiteral("-vf") << videoFilter
         << QStringLiteral("-fps_mode")
         << (o.videoCodec == MediaVideoCodec::mpeg2 ? QStringLiteral("cfr") : QStringLiteral("passthrough"));

    const QString bitRate = decimal(o.videoBitRate);
    switch (o.videoCodec) {
    case MediaVideoCodec::h264:
    case MediaVideoCodec::hevc:
        // HDR needs ten bits per sample, since eight would show banding on its steep transfer
        // curves. Both layouts are 4:2:0, which is why the output dimensions must be even.
        list << QStringLiteral("-b:v") << bitRate << QStringLiteral("-pix_fmt")
             << (m.videoIsHDR ? QStringLiteral("yuv420p10le") : QStringLiteral("yuv420p"));
        if (o.videoCodec == MediaVideoCodec::hevc) {
            // x265 otherwise reports its settings on standard error at every start.
            list << QStringLiteral("-x265-params") << QStringLiteral("log-level=error");
            // ffmpeg would otherwise tag HEVC as hev1 in these containers, which Apple's players
            // do not accept.
            if (request.format == OutputFormat::mp4 || request.format == OutputFormat::mov)
                list << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
        }
        break;
    case MediaVideoCodec::mpeg4:
        list << QStringLiteral("-b:v") << bitRate << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        break;
    case MediaVideoCodec::mpeg2:
        // MPEG-2 can name only a fixed set of frame rates, so the source rate is moved to the
        // nearest one. Together with cfr above, frames are then repeated or dropped to fit it.
        list << QStringLiteral("-b:v") << bitRate << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-r") << standardFrameRate(m.frameRate);
        break;
    case MediaVideoCodec::vp9:
        list << QStringLiteral("-b:v") << bitRate << QStringLiteral("-deadline") << QStringLiteral("good")
             << QStringLiteral("-cpu-used") << QStringLiteral("4") << QStringLiteral("-row-mt") << QStringLiteral("1")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        break;
    case MediaVideoCodec::proRes:
        // No bit rate is given: ProRes takes its size from the profile, picture size and frame
        // rate. estimatedSize() leaves the requested rate aside for the same reason.
        list << QStringLiteral("-profile:v") << QStringLiteral("3") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv422p10le");
        break;
    }

    if (m.videoIsHDR) {
        // This has to come before the lines below, which dereference the colour primaries,
        // transfer and matrix without testing them.
        if (!hasHdrBaseLayer(m))
            refuse("This HDR file does not specify a supported BT.2020 PQ/HLG base layer. It cannot be converted "
                   "without changing its color interpretation.");
        if (o.videoCodec == MediaVideoCodec::hevc) {
            // The bitstream filter takes the numeric codes of the HEVC standard instead of names.
            // Transfer 18 is HLG and 16 is PQ; matrix 10 is BT.2020 constant luminance and 9 is
            // non-constant. An HLG source with bt2020nc thus gets 18 and 9.
            const QString transfer = *m.videoTransfer == u"arib-std-b67" ? QStringLiteral("18") : QStringLiteral("16");
            const QString matrix = *m.videoColorSpace == u"bt2020c" ? QStringLiteral("10") : QStringLiteral("9");
            list << QStringLiteral("-bsf:v")
                 << QStringLiteral("hevc_metadata=colour_primaries=9:transfer_characteristics=") + transfer
                        + QStringLiteral(":matrix_coefficients=") + matrix;
        }
        // The names go to ffmpeg's own colour options too, for ProRes as well as HEVC, so that the
        // output is labelled with the source's values.
        list << QStringLiteral("-color_primaries") << *m.videoColorPrimaries << QStringLiteral("-color_trc")
             << *m.videoTransfer << QStringLiteral("-colorspace") << *m.videoColorSpace;
    }

    // Returning here skips the audio checks, so a silent output is not refused for an audio bit
    // rate or encoder it does not use.
    if (!withAudio || !m.audioStreamIndex) {
        list << QStringLiteral("-an");
        return;
    }
    // This bounds the request in bits per second. The value may still be moved by
    // containerAudioBitRate() below, to a rate the container takes.
    if (o.videoAudioBitRate < 16000 || o.videoAudioBitRate > 512000)
        refuse("Choose a supported video audio bit rate.");
    const QString audioEncoder = videoAudioEncoderName(request.format);
    if (!capabilities.encoders.contains(audioEncoder))
        refuse("This video output's audio encoder is not included in the app.");
    // Sound in a video output is always 48 kHz and mono or stereo. A source with six channels is
    // mixed down to two, and a count below two, including an unknown 0, becomes mono.
    list << QStringLiteral("-map") << QStringLiteral("0:") + decimal(*m.audioStreamIndex) << QStringLiteral("-c:a")
         << audioEncoder << QStringLiteral("-b:a") << decimal(containerAudioBitRate(o.videoAudioBitRate, request.format))
         << QStringLiteral("-ar") << QStringLiteral("48000") << QStringLiteral("-ac")
         << (m.audioChannels < 2 ? QStringLiteral("1") : QStringLiteral("2"));
    // The same shift as for the picture, so both tracks are measured from the earlier of the two
    // starts and keep their distance.
    QString audioFilter = QStringLiteral("asetpts=PTS-STARTPTS+") + offsetText(timestamps ? offsets.audio : 0.0)
                          + QStringLiteral("/TB");
    // The delay is given in milliseconds, so that the filter counts the samples at the decoded rate.
    if (!timestamps && offsets.audio > 0)
        audioFilter += QStringLiteral(",adelay=delays=") + offsetText(offsets.audio * 1000) + QStringLiteral(":all=1");
    list << QStringLiteral("-af") << audioFilter;
}

// Builds the whole track section of an audio-only output. Rate and channel count are settled
// first, because the permitted bit rates depend on both. As above, request.input.media must
// already be set.
void appendAudio(QStringList& list, const ConversionRequest& request, const Capabilities& capabilities)
{
    const MediaInfo& m = *request.input.media;
    const MediaOptions& o = request.options.media;
    const OutputFormat format = request.format;
    const std::optional<QString> encoder = audioEncoderName(format);
    if (!m.hasAudio || !m.audioStreamIndex || !encoder || !capabilities.encoders.contains(*encoder))
        refuse("This file has no compatible audio track for the selected output.");
    const std::int64_t rate = outputSampleRate(m, o);
    const std::int64_t channels = outputChannelCount(m, o);
    // These formats accept a fixed list of sample rates, and their size follows the bit rate. The
    // others accept a rate within the general range below and follow the bit depth instead.
    const bool lossy = format == OutputFormat::mp3 || format == OutputFormat::aac || format == OutputFormat::m4a;
    if (rate < 8000 || rate > 384000 || channels > 8 || (lossy && !isOneOf(rate, sampleRates(format))))
        refuse("Choose a sample rate and channel count supported by this audio format.");
    if (format == OutputFormat::mp3 && channels > 2)
        refuse("MP3 supports mono or stereo. Choose one or two channels.");
    // -vn keeps cover art, which ffmpeg treats as a video stream, out of the output. The track
    // starts at zero with no offset added, since there is no picture to stay in step with.
    list << QStringLiteral("-map") << QStringLiteral("0:") + decimal(*m.audioStreamIndex) << QStringLiteral("-vn")
         << QStringLiteral("-c:a") << *encoder << QStringLiteral("-ar") << decimal(rate) << QStringLiteral("-ac")
         << decimal(channels) << QStringLiteral("-af") << QStringLiteral("asetpts=PTS-STARTPTS");
    if (lossy) {
        // The list is computed for the actual rate and channel count, so a bit rate offered for
        // one combination can be refused for another.
        if (!isOneOf(o.audioBitRate, audioBitRates(format, rate, channels)))
            refuse("The selected audio bit rate is not compatible with this sample rate and channel count.");
        list << QStringLiteral("-b:a") << decimal(o.audioBitRate);
        // With -abr the LAME encoder treats the bit rate set above as an average to aim for, so
        // -b:a is still needed.
        if (format == OutputFormat::mp3 && o.mp3VariableBitRate)
            list << QStringLiteral("-abr") << QStringLiteral("1");
        return;
    }
    if (!isOneOf(o.audioBitDepth, bitDepths(format)))
        refuse("Choose a supported audio bit depth.");
    if (format == OutputFormat::wav || format == OutputFormat::aiff) {
        // A second "-c:a": ffmpeg takes the later one, so the sample width follows the chosen depth.
        list << QStringLiteral("-c:a")
             << QStringLiteral("pcm_s") + decimal(o.audioBitDepth)
                    + (format == OutputFormat::wav ? QStringLiteral("le") : QStringLiteral("be"));
        return;
    }
    // ffmpeg has no 24-bit sample format, so 24-bit audio travels in 32-bit samples and
    // -bits_per_raw_sample tells the encoder how many bits count. A depth of 24 gives s32 with 24.
    QString sampleFormat = o.audioBitDepth == 16 ? QStringLiteral("s16") : QStringLiteral("s32");
    // ffmpeg's ALAC encoder takes planar samples, one buffer per channel, which the p suffix
    // names: s16p or s32p.
    if (format == OutputFormat::alac)
        sampleFormat += u'p';
    list << QStringLiteral("-sample_fmt") << sampleFormat << QStringLiteral("-bits_per_raw_sample")
         << decimal(o.audioBitDepth);
}

} // namespace

// Throws a ConversionError for a request that cannot be met. Nothing is started or written here,
// so convert() can call it before it touches the output file.
QStringList arguments(const ConversionRequest& request, const Capabilities& capabilities)
{
    if (!request.input.media)
        refuse("Choose an identified media file.");
    if (request.format == OutputFormat::aiff) {
        // Refusing early spares a long conversion that would be thrown away. An unknown estimate
        // passes, because convert() also measures the real file while it grows.
        const std::optional<std::int64_t> size = estimatedSize(request.input, request.format, request.options.media);
        if (size && static_cast<double>(*size) > aiffSizeLimit)
            refuse("The requested AIFF output would exceed its format size limit. Choose WAV/RF64 or FLAC instead.");
    }
    QStringList list = inputArguments(request.input.url);
    if (isVideo(request.format)) {
        appendVideo(list, request, capabilities);
    } else if (isAudio(request.format)) {
        appendAudio(list, request, capabilities);
    } else {
        refuse("This file has no compatible audio track for the selected output.");
    }
    // Leaves out subtitles, data streams, tags and chapters. The muxer is named outright because
    // the output path has no extension from which ffmpeg could tell the format.
    list << QStringLiteral("-sn") << QStringLiteral("-dn") << QStringLiteral("-map_metadata") << QStringLiteral("-1")
         << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-f") << muxerName(request.format);
    // The WAV muxer then moves to RF64 only when the data outgrows the 32-bit sizes of a plain
    // header, so short files stay ordinary WAV.
    if (request.format == OutputFormat::wav)
        list << QStringLiteral("-rf64") << QStringLiteral("auto");
    // ffmpeg has no descriptor protocol here: it reopens its own standard output, the caller's empty
    // output file, by its /proc name, which keeps it seekable for muxers that rewrite their header. The
    // file exists already, so ffmpeg must be told to write it rather than ask.
    list << QStringLiteral("-y") << QStringLiteral("file:/proc/self/fd/1");
    return list;
}

// False makes appendVideo() fill the gap before a late track with black frames or silence instead
// of shifting its timestamps.
bool carriesStartTimes(OutputFormat format)
{
    return format != OutputFormat::avi;
}

// Measures both starts from the earlier one. Picture at 1.4 s and sound at 1.0 s give 0.4 and 0.
// When the sound is left out, the picture is its own reference and its offset is 0; the audio
// value then has no use.
TrackOffsets trackOffsets(const MediaInfo& source, const MediaOptions& options)
{
    const bool withAudio = options.includeAudio && source.hasAudio;
    const double earliest
        = withAudio && source.audioStartTime < source.videoStartTime ? source.audioStartTime : source.videoStartTime;
    return {std::max(source.videoStartTime - earliest, 0.0), std::max(source.audioStartTime - earliest, 0.0)};
}

// Gives seconds, or nothing when the file was not identified as media. The durations of single
// tracks are preferred, and the duration of the whole file stands in where one is missing.
std::optional<double> expectedDuration(const DetectedFile& input, OutputFormat format, const MediaOptions& options)
{
    if (!input.media)
        return std::nullopt;
    const MediaInfo& m = *input.media;
    if (!isVideo(format))
        return m.audioDuration.value_or(m.duration);
    if (options.includeAudio && m.hasAudio) {
        // The span runs from the earlier start to the later end. Picture from 0 to 10 s and sound
        // from 0.5 to 10.5 s give 10.5, though each track lasts only 10.
        if (m.audioDuration && m.videoDuration)
            return std::max(*m.audioDuration + m.audioStartTime, *m.videoDuration + m.videoStartTime)
                   - std::min(m.audioStartTime, m.videoStartTime);
        return m.duration;
    }
    return m.videoDuration.value_or(m.duration);
}

// Scales both edges by one factor, so the shape is kept apart from rounding. A 3840x2160 source
// with a limit of 1920 on the long edge gives 0.5 and 1920x1080; the same limit turns 2160x3840
// into 1080x1920.
Dimensions outputDimensions(const MediaInfo& source, const MediaOptions& options)
{
    double scale = 1;
    if (const std::optional<std::int64_t> limit = maximumLongEdge(options.videoResolution)) {
        scale = static_cast<double>(*limit) / static_cast<double>(std::max(source.width, source.height));
        // Never upscaled; a zero size (an infinite scale) or a NaN keeps the size too.
        if (!(scale < 1))
            scale = 1;
    }
    // Cuts down to an even number, as 4:2:0 pictures need, so a length of 853 at scale 1 becomes
    // 852. Rounding down also keeps the long edge within its limit. Lengths of 0 or 1 end at 2,
    // the smallest even picture edge.
    const auto even = [scale](std::int64_t length) {
        std::int64_t scaled = static_cast<std::int64_t>(std::trunc(static_cast<double>(length) * scale));
        scaled -= scaled % 2;
        return std::max<std::int64_t>(scaled, 2);
    };
    return {even(source.width), even(source.height)};
}

// Estimates the output in bytes, or gives nothing when the duration is unknown, zero or not finite
// or the needed track is missing. Callers must treat nothing as unknown, not as small.
std::optional<std::int64_t> estimatedSize(const DetectedFile& input, OutputFormat format, const MediaOptions& options)
{
    if (!input.media)
        return std::nullopt;
    const MediaInfo& m = *input.media;
    const std::optional<double> duration = expectedDuration(input, format, options);
    if (!duration || !std::isfinite(*duration) || !(*duration > 0))
        return std::nullopt;
    const double d = *duration;
    double size = 0;
    if (isVideo(format)) {
        if (!m.hasVideo)
            return std::nullopt;
        double video = static_cast<double>(options.videoBitRate);
        if (options.videoCodec == MediaVideoCodec::proRes) {
            // 220 Mbit/s at 1920x1080 and 29.97 frames per second, scaled by pixels and frame rate.
            const Dimensions size2 = outputDimensions(m, options);
            // Replaces the requested bit rate. At 3840x2160 and 29.97 frames per second the
            // picture has four times the reference pixels, which gives 880 Mbit/s.
            video = m.frameRate * (static_cast<double>(size2.width * size2.height) * 220000000.0 / 2073600.0) / 29.97;
        }
        const double audio = options.includeAudio && m.hasAudio ? static_cast<double>(options.videoAudioBitRate) : 0;
        // The factor 0.125 turns bits into bytes and 1.03 allows three percent for the container.
        // Sixty seconds at 8,000,000 plus 192,000 bits per second come to about 63.3 million
        // bytes.
        size = d * (video + audio) * 0.125 * 1.03;
    } else if (isAudio(format)) {
        if (!m.hasAudio)
            return std::nullopt;
        double rate = 0;
        if (format == OutputFormat::mp3 || format == OutputFormat::aac || format == OutputFormat::m4a) {
            rate = static_cast<double>(options.audioBitRate);
        } else {
            // An option of 0 or less means that the source's value is kept. If the source's rate
            // is unknown as well, 48000 is assumed, and a channel count below 2 is taken as mono.
            const double samples = static_cast<double>(options.audioSampleRate > 0 ? options.audioSampleRate
                                                       : m.audioSampleRate > 0     ? m.audioSampleRate
                                                                                   : 48000);
            const double channels = static_cast<double>(options.audioChannels > 0 ? options.audioChannels
                                                        : m.audioChannels >= 2    ? m.audioChannels
                                                                                  : 1);
            // Uncompressed bits per second: 44100 Hz, 2 channels and 16 bits make 1,411,200.
            rate = samples * channels * static_cast<double>(options.audioBitDepth);
            // The compressed size depends on the sound itself, so 70 percent of the uncompressed
            // rate is assumed.
            if (format == OutputFormat::alac || format == OutputFormat::flac)
                rate *= 0.7;
        }
        size = d * rate * 0.125 * 1.02 + 4096;
    } else {
        return std::nullopt;
    }
    // Must come before the conversion below, because turning a double beyond the range of a 64-bit
    // integer into one is undefined behaviour.
    if (!std::isfinite(size) || !(size < integerLimit))
        return std::nullopt;
    return static_cast<std::int64_t>(std::max(size, 1.0));
}

// Gives the nearest standard rate as ffmpeg text: 29.97 becomes 30000/1001 and 100 becomes 60. A
// NaN never compares as nearer, so the first entry stands.
QString standardFrameRate(double rate)
{
    const StandardRate* best = &standardRates[0];
    for (const StandardRate& candidate : standardRates) {
        if (std::abs(candidate.rate - rate) < std::abs(best->rate - rate))
            best = &candidate;
    }
    return QString::fromUtf16(best->text);
}

// Moves a requested bit rate to one the container's audio can use. MPEG takes the nearest of a
// fixed list, so 500000 becomes 384000, and 144000, midway between two entries, becomes the lower
// 128000. AVI limits the value to its range, so 16000 becomes 32000. Other formats keep the
// request.
std::int64_t containerAudioBitRate(std::int64_t bitRate, OutputFormat format)
{
    if (format == OutputFormat::mpeg) {
        constexpr std::array<std::int64_t, 9> rates{64000, 96000, 128000, 160000, 192000, 224000, 256000, 320000, 384000};
        std::int64_t best = rates[0];
        for (const std::int64_t candidate : rates) {
            if (std::abs(candidate - bitRate) < std::abs(best - bitRate))
                best = candidate;
        }
        return best;
    }
    if (format == OutputFormat::avi)
        return std::clamp<std::int64_t>(bitRate, 32000, 320000);
    return bitRate;
}

// These are ffmpeg's muxer names, which differ from file extensions in places: bare AAC is written
// as an ADTS stream, and M4A, ALAC and M4V share the ipod muxer.
QString muxerName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::mp3:
        return QStringLiteral("mp3");
    case OutputFormat::aac:
        return QStringLiteral("adts");
    case OutputFormat::m4a:
    case OutputFormat::alac:
    case OutputFormat::m4v:
        return QStringLiteral("ipod");
    case OutputFormat::flac:
        return QStringLiteral("flac");
    case OutputFormat::wav:
        return QStringLiteral("wav");
    case OutputFormat::aiff:
        return QStringLiteral("aiff");
    case OutputFormat::mp4:
        return QStringLiteral("mp4");
    case OutputFormat::mov:
        return QStringLiteral("mov");
    case OutputFormat::avi:
        return QStringLiteral("avi");
    case OutputFormat::mpeg:
        return QStringLiteral("mpeg");
    case OutputFormat::ts:
        return QStringLiteral("mpegts");
    case OutputFormat::threeGP:
        return QStringLiteral("3gp");
    case OutputFormat::mkv:
        return QStringLiteral("matroska");
    case OutputFormat::webm:
        return QStringLiteral("webm");
    default:
        return QString();
    }
}

} // namespace sorvane::MediaConverter
