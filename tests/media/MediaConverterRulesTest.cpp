/*
 * Pins the rules by which MediaConverter offers formats, codecs, bit rates, sample rates and bit
 * depths, without opening a media file or starting a tool. Sources are built in memory by the test
 * helpers, and installed encoders are plain sets of names, so a test can take one encoder away and
 * see which formats go. List results are compared as whole vectors, so their order is part of the
 * rule as much as their contents.
 */
#include "media/MediaConverter.h"

#include "MediaSourceBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

using Codec = MediaVideoCodec;
using Format = OutputFormat;
using test::allEncoders;
using test::hdrInfo;
using test::videoInfo;

// Turns thousands into plain units, so that {8, 16} becomes {8000, 16000} and the ladders below
// stay readable.
std::vector<std::int64_t> kilo(std::initializer_list<std::int64_t> values)
{
    std::vector<std::int64_t> result;
    for (const std::int64_t value : values)
        result.push_back(value * 1000);
    return result;
}

// One row of the codec table. The sdr list is expected both when no source is given and for an SDR
// source; hdr is what remains of it for an HDR source, and an empty hdr list means the format
// cannot take that source.
struct CodecCase {
    Format format;
    std::vector<Codec> sdr;
    std::vector<Codec> hdr;
};

TEST(MediaConverterRulesTest, codecsPerFormatAndForHdrSources)
{
    const std::vector<CodecCase> cases{
        {Format::mp4, {Codec::h264, Codec::hevc, Codec::mpeg4}, {Codec::hevc}},
        {Format::mov, {Codec::h264, Codec::hevc, Codec::proRes}, {Codec::hevc, Codec::proRes}},
        // The ipod muxer behind M4V carries no HEVC.
        {Format::m4v, {Codec::h264, Codec::mpeg4}, {}},
        {Format::avi, {Codec::mpeg4, Codec::mpeg2}, {}},
        {Format::mpeg, {Codec::mpeg2}, {}},
        {Format::ts, {Codec::h264, Codec::hevc, Codec::mpeg2}, {Codec::hevc}},
        {Format::threeGP, {Codec::h264, Codec::mpeg4}, {}},
        {Format::mkv, {Codec::h264, Codec::hevc, Codec::vp9, Codec::mpeg4, Codec::mpeg2, Codec::proRes},
            {Codec::hevc, Codec::proRes}},
        {Format::webm, {Codec::vp9}, {}},
        {Format::mp3, {}, {}},
        {Format::png, {}, {}},
    };
    for (const CodecCase& row : cases) {
        // Names the format in a failure message, since all the rows share the same three checks.
        SCOPED_TRACE(rawValue(row.format).toStdString());
        EXPECT_EQ(MediaConverter::videoCodecs(row.format), row.sdr);
        EXPECT_EQ(MediaConverter::videoCodecs(row.format, videoInfo()), row.sdr);
        EXPECT_EQ(MediaConverter::videoCodecs(row.format, hdrInfo()), row.hdr);
    }
}

TEST(MediaConverterRulesTest, anHdrSourceWithoutABt2020BaseLayerGetsNoCodec)
{
    // HLG differs from PQ in its transfer name, and bt2020c is the constant-luminance form of the
    // BT.2020 matrix. Both are accepted, so MOV keeps the two codecs of its HDR row.
    MediaInfo hlg = hdrInfo();
    hlg.videoTransfer = QStringLiteral("arib-std-b67");
    hlg.videoColorSpace = QStringLiteral("bt2020c");
    EXPECT_EQ(MediaConverter::videoCodecs(Format::mov, hlg), (std::vector<Codec>{Codec::hevc, Codec::proRes}));

    // Each copy changes a single property of the accepted HDR source, which shows that a wrong
    // transfer, missing primaries or a wrong matrix is enough by itself to rule out every codec.
    MediaInfo bt709 = hdrInfo();
    bt709.videoTransfer = QStringLiteral("bt709");
    MediaInfo noPrimaries = hdrInfo();
    noPrimaries.videoColorPrimaries.reset();
    MediaInfo otherMatrix = hdrInfo();
    otherMatrix.videoColorSpace = QStringLiteral("bt709");
    for (const MediaInfo& source : {bt709, noPrimaries, otherMatrix}) {
        for (const Format format : allCases<Format>())
            EXPECT_TRUE(MediaConverter::videoCodecs(format, source).empty());
        // All encoders are on offer here, so the empty result comes from the source's colour
        // properties and not from a missing encoder.
        EXPECT_TRUE(MediaConverter::availableVideoFormats(
            {Format::mp4, Format::mov, Format::mkv}, source, allEncoders().encoders).empty());
    }
}

TEST(MediaConverterRulesTest, theEncoderTableUsesTheSoftwareEncoders)
{
    // These are ffmpeg's own encoder names, the same kind of name that the availability checks
    // look for in the encoder set. Another encoder for a codec means changing its line here too.
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::h264), QStringLiteral("libx264"));
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::hevc), QStringLiteral("libx265"));
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::mpeg4), QStringLiteral("mpeg4"));
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::mpeg2), QStringLiteral("mpeg2video"));
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::vp9), QStringLiteral("libvpx-vp9"));
    EXPECT_EQ(MediaConverter::videoEncoderName(Codec::proRes), QStringLiteral("prores_ks"));
}

TEST(MediaConverterRulesTest, audioFormatsNeedTheirEncoder)
{
    // MP4 is in the list to show that a video format is dropped even when every encoder is there;
    // the others come back in the order they were given.
    const std::vector<Format> all{Format::mp4, Format::mp3, Format::aac, Format::m4a, Format::alac, Format::flac,
        Format::wav, Format::aiff};
    EXPECT_EQ(MediaConverter::availableAudioFormats(all, allEncoders().encoders),
        (std::vector<Format>{Format::mp3, Format::aac, Format::m4a, Format::alac, Format::flac, Format::wav, Format::aiff}));
    // One encoder can carry several formats: aac serves both AAC and M4A, while pcm_s16be serves
    // AIFF but not WAV. The result follows the order of the format list, as a set has none.
    EXPECT_EQ(MediaConverter::availableAudioFormats(all, {QStringLiteral("aac"), QStringLiteral("pcm_s16be")}),
        (std::vector<Format>{Format::aac, Format::m4a, Format::aiff}));
    EXPECT_TRUE(MediaConverter::availableAudioFormats(all, {}).empty());
}

TEST(MediaConverterRulesTest, videoFormatsNeedACodecAndTheirAudioTrackEncoder)
{
    // Only the encoder for WebM's audio track is taken away; its video encoder stays.
    QSet<QString> withoutOpus = allEncoders().encoders;
    withoutOpus.remove(QStringLiteral("libopus"));
    // WebM stands here twice on purpose. With sound it drops out for want of libopus; without
    // sound it is kept, but appears once, at its first place.
    const std::vector<Format> formats{Format::webm, Format::mp4, Format::webm};
    EXPECT_EQ(MediaConverter::availableVideoFormats(formats, videoInfo(), withoutOpus), std::vector<Format>{Format::mp4});
    // A source without sound needs no audio encoder, so the missing libopus no longer matters.
    MediaInfo silent = videoInfo();
    silent.hasAudio = false;
    EXPECT_EQ(MediaConverter::availableVideoFormats(formats, silent, withoutOpus),
        (std::vector<Format>{Format::webm, Format::mp4}));
    // MP4 stays with only MPEG-4 Part 2 among its codecs; AVI goes without both of its codecs.
    const QSet<QString> mpeg4Only{QStringLiteral("mpeg4"), QStringLiteral("aac")};
    EXPECT_EQ(MediaConverter::availableVideoFormats({Format::avi, Format::mp4}, videoInfo(), mpeg4Only),
        std::vector<Format>{Format::mp4});
    // MP3 has no video codec, so even the full encoder set cannot make it a video format.
    EXPECT_EQ(MediaConverter::availableVideoFormats({Format::mp3}, videoInfo(), allEncoders().encoders),
        std::vector<Format>{});
}

TEST(MediaConverterRulesTest, bitRateLadders)
{
    // The MP3 ladder depends on the sample rate. Below 16000 Hz it ends at 64 kbit/s, from 16000
    // at 160 and at 32000 at 320; 15999 and 16000 test the first border from both sides. A rate of
    // 0 gets the lowest ladder.
    EXPECT_EQ(MediaConverter::audioBitRates(Format::mp3, 0), kilo({8, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_EQ(MediaConverter::audioBitRates(Format::mp3, 15999), kilo({8, 16, 24, 32, 40, 48, 56, 64}));
    EXPECT_EQ(MediaConverter::audioBitRates(Format::mp3, 16000),
        kilo({8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}));
    EXPECT_EQ(MediaConverter::audioBitRates(Format::mp3, 32000),
        kilo({32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
    const std::vector<std::int64_t> ladder = kilo({16, 24, 32, 48, 64, 96, 128, 160, 192, 224, 256, 320, 384, 512});
    // Leaving out rate and channels gives the full ladder, the same as 44100 Hz stereo.
    EXPECT_EQ(MediaConverter::audioBitRates(Format::aac), ladder);
    EXPECT_EQ(MediaConverter::audioBitRates(Format::mp4, 44100, 2), ladder);
    // The results fit a ceiling of six bits per sample and channel: 22050 mono allows 132300
    // bit/s, so 128000 is the last step, and 8000 mono allows 48000, which is itself still
    // offered. At 44100 stereo the ceiling is 529200, above the top step of 512000.
    EXPECT_EQ(MediaConverter::audioBitRates(Format::m4a, 22050, 1), kilo({16, 24, 32, 48, 64, 96, 128}));
    EXPECT_EQ(MediaConverter::audioBitRates(Format::aac, 8000, 1), kilo({16, 24, 32, 48}));
    // Zero rate and channels do not empty the ladder; they give the same steps as 8000 Hz mono.
    EXPECT_EQ(MediaConverter::audioBitRates(Format::aac, 0, 0), kilo({16, 24, 32, 48}));
    // Lossless audio and images have no bit rate to choose, which shows as an empty list.
    EXPECT_TRUE(MediaConverter::audioBitRates(Format::flac).empty());
    EXPECT_TRUE(MediaConverter::audioBitRates(Format::wav).empty());
    EXPECT_TRUE(MediaConverter::audioBitRates(Format::png).empty());
}

TEST(MediaConverterRulesTest, sampleRatesAndBitDepths)
{
    // The three lists build on one another: MP3 ends at 48000, AAC adds three rates up to 96000
    // and WAV two more up to 192000. The leading 0 is an entry in all of them.
    const std::vector<std::int64_t> mp3{0, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    std::vector<std::int64_t> aac = mp3;
    aac.insert(aac.end(), {64000, 88200, 96000});
    std::vector<std::int64_t> wav = aac;
    wav.insert(wav.end(), {176400, 192000});
    EXPECT_EQ(MediaConverter::sampleRates(Format::mp3), mp3);
    EXPECT_EQ(MediaConverter::sampleRates(Format::aac), aac);
    EXPECT_EQ(MediaConverter::sampleRates(Format::m4a), aac);
    EXPECT_EQ(MediaConverter::sampleRates(Format::wav), wav);
    EXPECT_EQ(MediaConverter::sampleRates(Format::flac), wav);
    // ALAC and FLAC end at 24 bits, while the PCM formats WAV and AIFF also offer 32. MP3 and MP4
    // have no depth to choose and give an empty list.
    EXPECT_EQ(MediaConverter::bitDepths(Format::alac), (std::vector<std::int64_t>{16, 24}));
    EXPECT_EQ(MediaConverter::bitDepths(Format::flac), (std::vector<std::int64_t>{16, 24}));
    EXPECT_EQ(MediaConverter::bitDepths(Format::wav), (std::vector<std::int64_t>{16, 24, 32}));
    EXPECT_EQ(MediaConverter::bitDepths(Format::aiff), (std::vector<std::int64_t>{16, 24, 32}));
    EXPECT_TRUE(MediaConverter::bitDepths(Format::mp3).empty());
    EXPECT_TRUE(MediaConverter::bitDepths(Format::mp4).empty());
}

TEST(MediaConverterRulesTest, outputRateAndChannels)
{
    // With neither a known source nor a choice, the output falls back to 48000 Hz and one channel.
    MediaInfo none;
    MediaOptions keep;
    EXPECT_EQ(MediaConverter::outputSampleRate(none, keep), 48000);
    EXPECT_EQ(MediaConverter::outputChannelCount(none, keep), 1);
    // Default options leave the source's own 44100 Hz and two channels as they are.
    EXPECT_EQ(MediaConverter::outputSampleRate(test::audioInfo(), keep), 44100);
    EXPECT_EQ(MediaConverter::outputChannelCount(test::audioInfo(), keep), 2);
    MediaOptions chosen;
    // An explicit choice wins over the source, here lowering both values.
    chosen.audioSampleRate = 22050;
    chosen.audioChannels = 1;
    EXPECT_EQ(MediaConverter::outputSampleRate(test::audioInfo(), chosen), 22050);
    EXPECT_EQ(MediaConverter::outputChannelCount(test::audioInfo(), chosen), 1);
}

TEST(MediaConverterRulesTest, knownMediaExtensions)
{
    // Letter case does not matter, as M4B and WMA show; the extension is given without its dot.
    for (const char* extension : {"mp3", "M4B", "aifc", "WMA", "m2ts", "3g2", "dv", "opus"})
        EXPECT_TRUE(MediaConverter::isKnownMediaExtension(QString::fromLatin1(extension))) << extension;
    // The match is exact apart from case: a trailing space or an empty text is refused, and so is
    // m4p, however close it is to m4a and M4B.
    for (const char* extension : {"m4p", "txt", "", "mp3 ", "jpeg"})
        EXPECT_FALSE(MediaConverter::isKnownMediaExtension(QString::fromLatin1(extension))) << extension;
}

} // namespace
} // namespace sorvane
