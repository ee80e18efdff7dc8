#include "media/MediaConverter.h"

#include "FailureText.h"
#include "MediaSourceBuilder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace sorvane {
namespace {

using Codec = MediaVideoCodec;
using Format = OutputFormat;
using test::allEncoders;
using test::audioInfo;
using test::hdrInfo;
using test::mediaRequest;
using test::videoInfo;

// Splits at spaces and drops empty parts, so fragments may begin with a space and still join
// cleanly. An argument that itself contains a space cannot be written this way.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// The 22 input arguments every list begins with, for the builder's input path.
QStringList inputPart()
{
    // The adjacent literals join into one string. The break after "aiff," has no space because the
    // format whitelist is a single argument; a space there would split it in two. Progress goes to
    // descriptor 2, as descriptor 1 carries the converted file.
    return words("-nostdin -hide_banner -loglevel warning -nostats -stats_period 0.25 -progress pipe:2 -xerror "
                 "-max_alloc 536870912 -threads 4 -filter_threads 2 -protocol_whitelist file,pipe,fd "
                 "-format_whitelist mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mpegvideo,aac,mp3,wav,aiff,"
                 "flac,ogg,asf,dv,amr,h264,hevc -i file:/media/clip.mov");
}

// The arguments that close a list, after the middle part. The output path names the process's own
// standard output, which already exists, so ffmpeg needs -y to write to it without asking.
QStringList outputPart(const char* muxer)
{
    QStringList list = words("-sn -dn -map_metadata -1 -map_chapters -1 -f");
    list << QString::fromLatin1(muxer);
    // WAV alone takes an extra pair, which lets ffmpeg switch to an RF64 header when the data
    // outgrows the 32-bit sizes of plain WAV.
    if (QString::fromLatin1(muxer) == u"wav")
        list << QStringLiteral("-rf64") << QStringLiteral("auto");
    return list << QStringLiteral("-y") << QStringLiteral("file:/proc/self/fd/1");
}

// Runs the argument builder for its outcome and drops the list. The default set of encoders is the
// full one, so a refusal then comes from the request itself and not from a missing encoder.
QString refusal(const ConversionRequest& request, const MediaConverter::Capabilities& capabilities = allEncoders())
{
    return test::failureOf([&] { MediaConverter::arguments(request, capabilities); });
}

// One row of the list table. The name becomes part of the test's name, so it must be unique and
// hold just letters, digits and underscores.
struct ListCase {
    const char* name;
    ConversionRequest request;
    QStringList middle;
    const char* muxer;
};

// Leaves the other options at their defaults, which the expected lists show as 8000000 bit/s video
// and, where the container allows it, 192000 bit/s audio.
MediaOptions withCodec(Codec codec)
{
    MediaOptions options;
    options.videoCodec = codec;
    return options;
}

// A rate or channel count of 0 means that the source decides: the flac24 case passes neither and
// expects the source's 44100 Hz and two channels.
MediaOptions audioOptions(std::int64_t depth, std::int64_t rate = 0, std::int64_t channels = 0, bool vbr = false)
{
    MediaOptions options;
    options.audioBitDepth = depth;
    options.audioSampleRate = rate;
    options.audioChannels = channels;
    options.mp3VariableBitRate = vbr;
    return options;
}

// Shared tails for cases whose source and options give the same result. Both start with a space
// because they are appended to other text before words() splits it.
const char* videoAudio = " -map 0:1 -c:a aac -b:a 192000 -ar 48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB";
const char* scale = " -vf scale=1920:1080,setsar=1,setpts=PTS-STARTPTS+0.0/TB";

std::vector<ListCase> listCases()
{
    MediaInfo earlyAudio = videoInfo();
    earlyAudio.videoStartTime = 0.5;
    MediaInfo lateSound = videoInfo();
    lateSound.audioStartTime = 0.25;
    MediaOptions noAudio;
    noAudio.includeAudio = false;
    MediaInfo mono = videoInfo();
    mono.audioChannels = 1;
    MediaInfo ntsc = videoInfo();
    ntsc.frameRate = 29.97;
    MediaOptions mpegAudio = withCodec(Codec::mpeg2);
    mpegAudio.videoAudioBitRate = 208000;
    MediaOptions small = withCodec(Codec::h264);
    small.videoResolution = MediaVideoResolution::hd720;
    small.videoBitRate = 2500000;
    MediaInfo silentSource = audioInfo();
    silentSource.audioSampleRate = 0;
    silentSource.audioChannels = 0;
    return {
        {"mp4H264", mediaRequest(videoInfo(), Format::mp4),
            words((std::string("-map 0:0 -c:v libx264 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p" + videoAudio).c_str()),
            "mp4"},
        {"movHevc", mediaRequest(videoInfo(), Format::mov, withCodec(Codec::hevc)),
            words((std::string("-map 0:0 -c:v libx265 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -x265-params log-level=error -tag:v hvc1"
                   + videoAudio).c_str()),
            "mov"},
        {"tsHevcWithoutTag", mediaRequest(videoInfo(), Format::ts, withCodec(Codec::hevc)),
            words((std::string("-map 0:0 -c:v libx265 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -x265-params log-level=error" + videoAudio)
                      .c_str()),
            "mpegts"},
        {"m4vH264At720p", mediaRequest(videoInfo(), Format::m4v, small),
            words("-map 0:0 -c:v libx264 -threads:v 4 -vf scale=1280:720,setsar=1,setpts=PTS-STARTPTS+0.0/TB "
                  "-fps_mode passthrough -b:v 2500000 -pix_fmt yuv420p -map 0:1 -c:a aac -b:a 192000 -ar 48000 -ac 2 "
                  "-af asetpts=PTS-STARTPTS+0.0/TB"),
            "ipod"},
        {"aviMpeg4", mediaRequest(videoInfo(), Format::avi, withCodec(Codec::mpeg4)),
            words((std::string("-map 0:0 -c:v mpeg4 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -map 0:1 -c:a libmp3lame -b:a 192000 -ar "
                     "48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB").c_str()),
            "avi"},
        // AVI keeps no start times: a late sound begins with silence, a late picture with black frames.
        {"aviDelaysLateSoundWithSilence", mediaRequest(lateSound, Format::avi, withCodec(Codec::mpeg4)),
            words((std::string("-map 0:0 -c:v mpeg4 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -map 0:1 -c:a libmp3lame -b:a 192000 -ar "
                     "48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB,adelay=delays=250.0:all=1").c_str()),
            "avi"},
        {"aviDelaysLatePictureWithBlackFrames", mediaRequest(earlyAudio, Format::avi, withCodec(Codec::mpeg4)),
            words((std::string("-map 0:0 -c:v mpeg4 -threads:v 4") + scale
                   + ",tpad=start_duration=0.5 -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -map 0:1 -c:a "
                     "libmp3lame -b:a 192000 -ar 48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB").c_str()),
            "avi"},
        {"mpegSnapsRateAndAudio", mediaRequest(ntsc, Format::mpeg, mpegAudio),
            words((std::string("-map 0:0 -c:v mpeg2video -threads:v 4") + scale
                   + " -fps_mode cfr -b:v 8000000 -pix_fmt yuv420p -r 30000/1001 -map 0:1 -c:a mp2 -b:a 192000 -ar "
                     "48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB").c_str()),
            "mpeg"},
        {"webmVp9", mediaRequest(videoInfo(), Format::webm, withCodec(Codec::vp9)),
            words((std::string("-map 0:0 -c:v libvpx-vp9 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -deadline good -cpu-used 4 -row-mt 1 -pix_fmt yuv420p -map "
                     "0:1 -c:a libopus -b:a 192000 -ar 48000 -ac 2 -af asetpts=PTS-STARTPTS+0.0/TB").c_str()),
            "webm"},
        {"mkvProRes", mediaRequest(videoInfo(), Format::mkv, withCodec(Codec::proRes)),
            words((std::string("-map 0:0 -c:v prores_ks -threads:v 4") + scale
                   + " -fps_mode passthrough -profile:v 3 -pix_fmt yuv422p10le" + videoAudio).c_str()),
            "matroska"},
        {"threeGPMonoAudio", mediaRequest(mono, Format::threeGP),
            words((std::string("-map 0:0 -c:v libx264 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -map 0:1 -c:a aac -b:a 192000 -ar 48000 "
                     "-ac 1 -af asetpts=PTS-STARTPTS+0.0/TB").c_str()),
            "3gp"},
        {"audioStartsEarlier", mediaRequest(earlyAudio, Format::mp4),
            words("-map 0:0 -c:v libx264 -threads:v 4 -vf scale=1920:1080,setsar=1,setpts=PTS-STARTPTS+0.5/TB "
                  "-fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -map 0:1 -c:a aac -b:a 192000 -ar 48000 -ac 2 "
                  "-af asetpts=PTS-STARTPTS+0.0/TB"),
            "mp4"},
        {"audioExcluded", mediaRequest(earlyAudio, Format::mp4, noAudio),
            words((std::string("-map 0:0 -c:v libx264 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p -an").c_str()),
            "mp4"},
        {"hdrHevc", mediaRequest(hdrInfo(), Format::mp4, withCodec(Codec::hevc)),
            words((std::string("-map 0:0 -c:v libx265 -threads:v 4") + scale
                   + " -fps_mode passthrough -b:v 8000000 -pix_fmt yuv420p10le -x265-params log-level=error -tag:v hvc1 "
                     "-bsf:v hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9 "
                     "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc" + videoAudio).c_str()),
            "mp4"},
        {"mp3", mediaRequest(audioInfo(), Format::mp3),
            words("-map 0:0 -vn -c:a libmp3lame -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -b:a 192000"), "mp3"},
        {"mp3Variable", mediaRequest(audioInfo(), Format::mp3, audioOptions(16, 0, 0, true)),
            words("-map 0:0 -vn -c:a libmp3lame -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -b:a 192000 -abr 1"), "mp3"},
        {"aac", mediaRequest(audioInfo(), Format::aac),
            words("-map 0:0 -vn -c:a aac -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -b:a 192000"), "adts"},
        {"m4aMono", mediaRequest(audioInfo(), Format::m4a, audioOptions(16, 48000, 1)),
            words("-map 0:0 -vn -c:a aac -ar 48000 -ac 1 -af asetpts=PTS-STARTPTS -b:a 192000"), "ipod"},
        {"alac16", mediaRequest(audioInfo(), Format::alac),
            words("-map 0:0 -vn -c:a alac -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -sample_fmt s16p "
                  "-bits_per_raw_sample 16"),
            "ipod"},
        {"flac24", mediaRequest(audioInfo(), Format::flac, audioOptions(24)),
            words("-map 0:0 -vn -c:a flac -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -sample_fmt s32 "
                  "-bits_per_raw_sample 24"),
            "flac"},
        {"wav24", mediaRequest(audioInfo(), Format::wav, audioOptions(24)),
            words("-map 0:0 -vn -c:a pcm_s16le -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -c:a pcm_s24le"), "wav"},
        {"aiff32", mediaRequest(audioInfo(), Format::aiff, audioOptions(32)),
            words("-map 0:0 -vn -c:a pcm_s16be -ar 44100 -ac 2 -af asetpts=PTS-STARTPTS -c:a pcm_s32be"), "aiff"},
        {"unknownRateAndChannels", mediaRequest(silentSource, Format::wav),
            words("-map 0:0 -vn -c:a pcm_s16le -ar 48000 -ac 1 -af asetpts=PTS-STARTPTS -c:a pcm_s16le"), "wav"},
    };
}

// Both tests below run once per row, so a new row in listCases is checked under the default and
// the German locale without further code.
class MediaConverterArgumentListTest : public testing::TestWithParam<ListCase> {};

TEST_P(MediaConverterArgumentListTest, isTheCompleteList)
{
    // Order is compared as well as content, since ffmpeg applies options to the file that follows
    // them. An argument added, dropped or moved by the converter fails here.
    const QStringList expected = inputPart() + GetParam().middle + outputPart(GetParam().muxer);
    EXPECT_EQ(MediaConverter::arguments(GetParam().request, allEncoders()), expected);
}

// Numbers in the list never take the locale's decimal comma or grouping.
TEST_P(MediaConverterArgumentListTest, isTheSameUnderAGermanLocale)
{
    // A copy of the current default, kept so that it can be put back. Qt and the C library hold
    // separate locales, and number formatting may go through either, so both are switched.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because setlocale may reuse the buffer it returns on the next call.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const QStringList list = MediaConverter::arguments(GetParam().request, allEncoders());
    // Both locales are restored before the comparison, so that neither the expected list nor later
    // tests in this process are built under German settings.
    std::setlocale(LC_ALL, previousC.c_str());
    QLocale::setDefault(previous);
    EXPECT_EQ(list, inputPart() + GetParam().middle + outputPart(GetParam().muxer));
}

// ValuesIn turns the table into parameters, and the lambda puts the row's name in the test name in
// place of a bare index, as in isTheCompleteList/mp4H264.
INSTANTIATE_TEST_SUITE_P(Formats, MediaConverterArgumentListTest, testing::ValuesIn(listCases()),
    [](const testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

// 1/24 has no finite decimal form, so the offset must be printed with as many digits as it takes
// to read the same double back. Six decimals would give 0.041667 and move the stream slightly. The
// whole filter string is matched, because contains() compares complete list elements.
TEST(MediaConverterArgumentsTest, offsetsKeepTheirDigitsInShortestForm)
{
    MediaInfo source = videoInfo();
    source.videoStartTime = 1.0 / 24.0;
    const QStringList list = MediaConverter::arguments(mediaRequest(source, Format::mp4), allEncoders());
    EXPECT_TRUE(list.contains(QStringLiteral("scale=1920:1080,setsar=1,setpts=PTS-STARTPTS+0.041666666666666664/TB")));
}

// The message is the exact sentence expected, compared as UTF-8 text, so a change of wording in
// the converter has to be made here too.
struct RefusalCase {
    const char* name;
    ConversionRequest request;
    const char* message;
};

// Builds requests that each break a rule. Where one request could trip several checks, the
// sentence shows which of them answers first.
std::vector<RefusalCase> refusalCases()
{
    ConversionRequest unidentified = mediaRequest(videoInfo(), Format::mp4);
    // A file whose media details were not read, which must be refused before any stream or codec
    // is looked at.
    unidentified.input.media.reset();
    MediaInfo noVideo = audioInfo();
    MediaInfo noIndex = videoInfo();
    // The source still describes a video, but without a stream index there is nothing to map, so
    // it is treated like a file with no video track.
    noIndex.videoStreamIndex.reset();
    MediaOptions lowRate;
    // One below the lower limit of 100000 bit/s; the next value is one above the upper limit of
    // 2000000000. Together they pin both ends of the range named in the sentence.
    lowRate.videoBitRate = 99999;
    MediaOptions highRate;
    highRate.videoBitRate = 2000000001;
    MediaOptions audioRate;
    audioRate.videoAudioBitRate = 15999;
    MediaInfo hlgNoMatrix = hdrInfo();
    hlgNoMatrix.videoColorSpace.reset();
    MediaOptions odd = audioOptions(16, 7999);
    MediaOptions tooManyChannels = audioOptions(16, 0, 9);
    MediaOptions mp3Rate = audioOptions(16, 64000);
    MediaInfo surround = audioInfo();
    // The channel count comes from the source here, as the options leave it at 0. MP3 has its own
    // sentence for this, unlike the nine channels asked of WAV, which get the general one.
    surround.audioChannels = 6;
    MediaOptions badBitRate;
    badBitRate.audioBitRate = 200000;
    // MP3 accepts 8000 Hz itself, so this request passes the sample rate check and fails on the
    // default 192000 bit/s, which is too high for that rate.
    MediaOptions lowMp3 = audioOptions(16, 8000);
    MediaOptions depth20 = audioOptions(20);
    // 32 bits is refused for FLAC although the aiff32 list case accepts it, so the permitted
    // depths depend on the format.
    MediaOptions flac32 = audioOptions(32);
    return {
        {"unidentified", unidentified, "Choose an identified media file."},
        {"noVideoTrack", mediaRequest(noVideo, Format::mp4), "Choose a video codec supported by this output format."},
        {"noVideoIndex", mediaRequest(noIndex, Format::mp4), "Choose a video codec supported by this output format."},
        {"codecNotForFormat", mediaRequest(videoInfo(), Format::webm),
            "Choose a video codec supported by this output format."},
        {"hdrToH264", mediaRequest(hdrInfo(), Format::mp4),
            "Choose a compatible HEVC or ProRes output to preserve this HDR video."},
        {"lowVideoBitRate", mediaRequest(videoInfo(), Format::mp4, lowRate),
            "Choose a target video bit rate between 0.1 and 2,000 Mbps."},
        {"highVideoBitRate", mediaRequest(videoInfo(), Format::mp4, highRate),
            "Choose a target video bit rate between 0.1 and 2,000 Mbps."},
        {"videoAudioBitRate", mediaRequest(videoInfo(), Format::mp4, audioRate),
            "Choose a supported video audio bit rate."},
        {"noAudioForAudioOutput", mediaRequest([] {
             // Built in place by a lambda that is called at once: a video source without sound,
             // asked for an audio format.
             MediaInfo info = videoInfo();
             info.hasAudio = false;
             return info;
         }(), Format::mp3),
            "This file has no compatible audio track for the selected output."},
        {"rateTooLow", mediaRequest(audioInfo(), Format::flac, odd),
            "Choose a sample rate and channel count supported by this audio format."},
        {"nineChannels", mediaRequest(audioInfo(), Format::wav, tooManyChannels),
            "Choose a sample rate and channel count supported by this audio format."},
        {"mp3RateNotListed", mediaRequest(audioInfo(), Format::mp3, mp3Rate),
            "Choose a sample rate and channel count supported by this audio format."},
        {"mp3Surround", mediaRequest(surround, Format::mp3), "MP3 supports mono or stereo. Choose one or two channels."},
        {"bitRateNotOnLadder", mediaRequest(audioInfo(), Format::aac, badBitRate),
            "The selected audio bit rate is not compatible with this sample rate and channel count."},
        {"mp3BitRateTooHighForRate", mediaRequest(audioInfo(), Format::mp3, lowMp3),
            "The selected audio bit rate is not compatible with this sample rate and channel count."},
        {"depth20", mediaRequest(audioInfo(), Format::wav, depth20), "Choose a supported audio bit depth."},
        {"flac32", mediaRequest(audioInfo(), Format::flac, flac32), "Choose a supported audio bit depth."},
    };
}

class MediaConverterRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(MediaConverterRefusalTest, refusesWithItsSentence)
{
    // refusal() gives "(accepted)" for a request that gets through, so a rule that stops working
    // shows up as a mismatch and not as a silent pass.
    EXPECT_EQ(refusal(GetParam().request), QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Checks, MediaConverterRefusalTest, testing::ValuesIn(refusalCases()),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(MediaConverterArgumentsTest, anHdrSourceWithoutBaseLayerNamesIsRefused)
{
    // The codec rules already refuse such a source; a MediaInfo that claims HDR with only a matching
    // transfer still never reaches the colour settings.
    MediaInfo source = hdrInfo();
    // HEVC carries the complete HDR source in the hdrHevc list case, so the missing colour space
    // is what causes this refusal.
    source.videoColorSpace.reset();
    EXPECT_EQ(refusal(mediaRequest(source, Format::mov, withCodec(Codec::hevc))),
        QStringLiteral("Choose a compatible HEVC or ProRes output to preserve this HDR video."));
}

// Takes one encoder at a time out of the full set, for the three roles it can have: the video
// encoder, the audio encoder of a video output and the encoder of an audio output.
TEST(MediaConverterArgumentsTest, missingEncodersAreRefused)
{
    MediaConverter::Capabilities withoutX264 = allEncoders();
    withoutX264.encoders.remove(QStringLiteral("libx264"));
    EXPECT_EQ(refusal(mediaRequest(videoInfo(), Format::mp4), withoutX264),
        QStringLiteral("The selected video encoder is not included in this app."));
    MediaConverter::Capabilities withoutOpus = allEncoders();
    withoutOpus.encoders.remove(QStringLiteral("libopus"));
    // VP9 in WebM is used because its audio is encoded with libopus, while its video encoder is
    // still present.
    EXPECT_EQ(refusal(mediaRequest(videoInfo(), Format::webm, withCodec(Codec::vp9)), withoutOpus),
        QStringLiteral("This video output's audio encoder is not included in the app."));
    MediaConverter::Capabilities withoutFlac = allEncoders();
    withoutFlac.encoders.remove(QStringLiteral("flac"));
    // A missing encoder for an audio output shares the sentence for a missing track, although this
    // source does have audio.
    EXPECT_EQ(refusal(mediaRequest(audioInfo(), Format::flac), withoutFlac),
        QStringLiteral("This file has no compatible audio track for the selected output."));
}

TEST(MediaConverterArgumentsTest, theAiffSizeLimitIsInclusive)
{
    // 48 kHz, 2 channels, 32 bits: 3072000 bit/s; d * 3072000 * 0.125 * 1.02 + 4096 = 4294000000 exactly.
    MediaInfo source = audioInfo();
    source.audioSampleRate = 48000;
    // The size formula solved for the duration, about 10963 s, so that the estimate lands on the
    // limit itself.
    const double exact = (4294000000.0 - 4096) / (3072000 * 0.125 * 1.02);
    source.duration = exact;
    source.audioDuration = exact;
    const ConversionRequest atLimit = mediaRequest(source, Format::aiff, audioOptions(32));
    // Checked first, because an estimate rounded down to one byte less would also be accepted and
    // would prove nothing about the limit being inclusive.
    ASSERT_EQ(MediaConverter::estimatedSize(atLimit.input, Format::aiff, atLimit.options.media), 4294000000);
    EXPECT_EQ(refusal(atLimit), QStringLiteral("(accepted)"));
    // One more millisecond adds about 392 bytes, which is enough to pass the limit. Changing
    // audioDuration is sufficient, as it takes precedence over the file's duration.
    source.audioDuration = exact + 0.001;
    EXPECT_EQ(refusal(mediaRequest(source, Format::aiff, audioOptions(32))),
        QStringLiteral("The requested AIFF output would exceed its format size limit. Choose WAV/RF64 or FLAC instead."));
    // With no known duration there is no estimate to hold against the limit, and the request is
    // let through.
    source.audioDuration.reset();
    source.duration = 0;
    EXPECT_EQ(refusal(mediaRequest(source, Format::aiff, audioOptions(32))), QStringLiteral("(accepted)"));
}

// MPEG and AVI audio snaps to a fixed set of rates, while MP4 keeps 208000 as asked. For MPEG,
// 208000 lies midway between 192000 and 224000 and goes to the lower. Values outside the set move
// to its ends: 16000 rises to 64000 for MPEG and to 32000 for AVI, and 500000 drops to 320000.
TEST(MediaConverterArgumentsTest, containerAudioBitRates)
{
    EXPECT_EQ(MediaConverter::containerAudioBitRate(200000, Format::mpeg), 192000);
    EXPECT_EQ(MediaConverter::containerAudioBitRate(208000, Format::mpeg), 192000);
    EXPECT_EQ(MediaConverter::containerAudioBitRate(16000, Format::mpeg), 64000);
    EXPECT_EQ(MediaConverter::containerAudioBitRate(16000, Format::avi), 32000);
    EXPECT_EQ(MediaConverter::containerAudioBitRate(500000, Format::avi), 320000);
    EXPECT_EQ(MediaConverter::containerAudioBitRate(208000, Format::mp4), 208000);
}

// The nearest standard rate wins, and a tie goes to the lower: 24.5 is 0.5 from both 24 and 25 and
// gives 24. 27.5 is 2.5 from 25 but about 2.47 from 30000/1001, so it goes up. 120 and 0 end at
// the highest and lowest rates.
TEST(MediaConverterArgumentsTest, standardFrameRates)
{
    EXPECT_EQ(MediaConverter::standardFrameRate(29.97), QStringLiteral("30000/1001"));
    EXPECT_EQ(MediaConverter::standardFrameRate(24.5), QStringLiteral("24"));
    EXPECT_EQ(MediaConverter::standardFrameRate(27.5), QStringLiteral("30000/1001"));
    EXPECT_EQ(MediaConverter::standardFrameRate(120), QStringLiteral("60"));
    EXPECT_EQ(MediaConverter::standardFrameRate(23.976), QStringLiteral("24000/1001"));
    EXPECT_EQ(MediaConverter::standardFrameRate(0), QStringLiteral("24000/1001"));
}

TEST(MediaConverterArgumentsTest, muxerNames)
{
    // M4A, ALAC and M4V share the ipod muxer. PDF stands for formats that ffmpeg does not write
    // here, which give an empty name.
    const std::vector<std::pair<Format, const char*>> muxers{{Format::mp3, "mp3"}, {Format::aac, "adts"},
        {Format::m4a, "ipod"}, {Format::alac, "ipod"}, {Format::flac, "flac"}, {Format::wav, "wav"},
        {Format::aiff, "aiff"}, {Format::mp4, "mp4"}, {Format::mov, "mov"}, {Format::m4v, "ipod"},
        {Format::avi, "avi"}, {Format::mpeg, "mpeg"}, {Format::ts, "mpegts"}, {Format::threeGP, "3gp"},
        {Format::mkv, "matroska"}, {Format::webm, "webm"}, {Format::pdf, ""}};
    for (const auto& [format, muxer] : muxers)
        EXPECT_EQ(MediaConverter::muxerName(format), QString::fromLatin1(muxer)) << muxer;
}

TEST(MediaConverterArgumentsTest, outputDimensions)
{
    struct Row {
        std::int64_t width, height;
        MediaVideoResolution resolution;
        MediaConverter::Dimensions expected;
    };
    // The picture is fitted into the chosen size, keeps its shape and is not enlarged. 4096x2160
    // scales by 1920/4096 to a height of 1012.5, which becomes 1012, since 4:2:0 video needs even
    // sides. A portrait source turns the limits round, giving 720x1280. Sides of 0 or 1 are raised
    // to 2, so an unusable size never reaches the encoder.
    const std::vector<Row> rows{
        {3840, 2160, MediaVideoResolution::hd720, {1280, 720}},
        {1080, 1920, MediaVideoResolution::hd720, {720, 1280}},
        {4096, 2160, MediaVideoResolution::hd1080, {1920, 1012}},
        {1921, 1081, MediaVideoResolution::original, {1920, 1080}},
        {1920, 1080, MediaVideoResolution::uhd4K, {1920, 1080}},
        {0, 0, MediaVideoResolution::hd720, {2, 2}},
        {1, 3, MediaVideoResolution::original, {2, 2}},
    };
    for (const Row& row : rows) {
        MediaInfo source = videoInfo();
        source.width = row.width;
        source.height = row.height;
        MediaOptions options;
        options.videoResolution = row.resolution;
        EXPECT_EQ(MediaConverter::outputDimensions(source, options), row.expected) << row.width << 'x' << row.height;
    }
}

// The three durations differ on purpose, so that each result shows which of them was used.
TEST(MediaConverterArgumentsTest, expectedDurations)
{
    MediaInfo source = videoInfo();
    source.duration = 12;
    source.audioDuration = 9;
    source.videoDuration = 10;
    source.audioStartTime = 0.5;
    source.videoStartTime = 1;
    const DetectedFile file = test::mediaFile(source);
    MediaOptions options;
    // max(9 + 0.5, 10 + 1) - min(0.5, 1)
    EXPECT_EQ(MediaConverter::expectedDuration(file, Format::mp4, options), 10.5);
    // Audio output takes the audio track's own length; its start time does not count when no other
    // stream is kept.
    EXPECT_EQ(MediaConverter::expectedDuration(file, Format::mp3, options), 9);
    options.includeAudio = false;
    EXPECT_EQ(MediaConverter::expectedDuration(file, Format::mp4, options), 10);
    // Without a length for the video track the result falls back to the file's 12 s, both with the
    // audio left out and with it included.
    source.videoDuration.reset();
    EXPECT_EQ(MediaConverter::expectedDuration(test::mediaFile(source), Format::mp4, options), 12);
    options.includeAudio = true;
    EXPECT_EQ(MediaConverter::expectedDuration(test::mediaFile(source), Format::mp4, options), 12);
    DetectedFile bare = file;
    bare.media.reset();
    EXPECT_EQ(MediaConverter::expectedDuration(bare, Format::mp4, options), std::nullopt);
}

TEST(MediaConverterArgumentsTest, sizeEstimates)
{
    MediaInfo song = audioInfo();
    song.duration = 60;
    song.audioDuration = 60;
    // 60 s at 192000 bit/s is 1440000 bytes; 2 per cent more makes 1468800, and 4096 bytes for
    // headers give 1472896.
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(song), Format::mp3, {}), 1472896);
    MediaInfo pcm = audioInfo();
    pcm.audioSampleRate = 48000;
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(pcm), Format::wav, {}), 1962496);
    // 8000000 + 192000 bit/s over 10 s is 10240000 bytes, and video adds 3 per cent with no fixed
    // part: 10547200.
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(videoInfo()), Format::mp4, {}), 10547200);
    // FLAC: 44100 * 2 * 16 * 0.7 bit/s for 10 s is a hair below 1263592 in doubles, and truncation keeps it below.
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(audioInfo()), Format::flac, {}), 1263591);
    // ProRes at 1920x1080 and 29.97 fps is 220 Mbit/s.
    MediaInfo proRes = videoInfo();
    proRes.frameRate = 29.97;
    proRes.hasAudio = false;
    // The expected value repeats the formula in doubles and truncates it in the same way, so no
    // rounding difference can creep in.
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(proRes), Format::mov, withCodec(Codec::proRes)),
        static_cast<std::int64_t>(10 * 220000000.0 * 0.125 * 1.03));
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(audioInfo()), Format::mp4, {}), std::nullopt);
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(videoInfo()), Format::png, {}), std::nullopt);
    MediaInfo noDuration = audioInfo();
    noDuration.duration = 0;
    noDuration.audioDuration.reset();
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(noDuration), Format::mp3, {}), std::nullopt);
    MediaInfo endless = audioInfo();
    // A size this large does not fit a 64-bit integer, and converting it would be undefined, so no
    // estimate must come back.
    endless.audioDuration = 1e300;
    EXPECT_EQ(MediaConverter::estimatedSize(test::mediaFile(endless), Format::mp3, {}), std::nullopt);
}

} // namespace
} // namespace sorvane
