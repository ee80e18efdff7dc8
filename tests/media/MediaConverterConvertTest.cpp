#include "media/MediaConverter.h"

#include "FailureText.h"
#include "FlashAndBeepClip.h"
#include "MediaClipBuilder.h"
#include "MediaSourceBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

using Format = OutputFormat;
using Codec = MediaVideoCodec;
using Json = nlohmann::json;

// A new, empty output file opened for reading and writing, closed with the object.
class OutputFile {
public:
    // O_EXCL makes the open fail when the path already exists, so two of these objects in one
    // folder need different names. The descriptor stays open until the destructor, while tests
    // also reopen the same file by its path to probe it.
    explicit OutputFile(const QString& path)
        : m_path(path), m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
    {
        // A failed open leaves m_fd at -1 and marks the test as failed but does not stop it; the
        // ASSERT macros return from the enclosing function and cannot be used in a constructor.
        EXPECT_GE(m_fd, 0);
    }
    ~OutputFile() { ::close(m_fd); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    int m_fd;
};

using test::failureOf;

// The sources the sweep converts.
enum class Source {
    // test::makeVideoClip: one second of H.264 and AAC in MP4, both tracks from 0.
    clip,
    // test::makeFlashAndLateBeepClip, its sound starting 0.25 s after the picture, in MP4.
    lateBeep,
    // The same with the sound 0.5 s late, in Matroska.
    lateBeepMatroska,
};

double soundDelay(Source source)
{
    return source == Source::lateBeep ? 0.25 : source == Source::lateBeepMatroska ? 0.5 : 0;
}

struct Shape {
    const char* name;
    Format format;
    Codec codec;
    const char* videoCodec;
    const char* audioCodec;
    Source source = Source::clip;
    // The refusal expected instead of an output, for a pair no format offers.
    const char* refusal = nullptr;
};

QString makeSource(const QTemporaryDir& folder, Source source)
{
    switch (source) {
    case Source::clip: {
        const QString path = folder.filePath(QStringLiteral("clip.mp4"));
        test::makeVideoClip(path);
        return path;
    }
    case Source::lateBeep: {
        const QString path = folder.filePath(QStringLiteral("late.mp4"));
        test::makeFlashAndLateBeepClip(path, soundDelay(source));
        return path;
    }
    case Source::lateBeepMatroska: {
        const QString path = folder.filePath(QStringLiteral("late.mkv"));
        test::makeFlashAndLateBeepClip(path, soundDelay(source));
        return path;
    }
    }
    return QString();
}

class MediaConverterSweepTest : public testing::TestWithParam<Shape> {};

// Each output shape from a real clip through the real ffmpeg, verified by ffprobe; a clip whose sound starts
// late must still show its flash and play its beep together.
TEST_P(MediaConverterSweepTest, convertsAndVerifies)
{
    const Shape shape = GetParam();
    QTemporaryDir folder;
    const QString source = makeSource(folder, shape.source);
    const std::optional<DetectedFile> input = MediaConverter::inspect(FileUrl::fromPath(source));
    ASSERT_TRUE(input);
    ConversionOptions options;
    options.media.videoCodec = shape.codec;
    options.media.videoBitRate = 500000;
    const OutputFile output(folder.filePath(QStringLiteral("output")));
    std::vector<MediaProgress> reports;
    const auto conversion = [&] {
        MediaConverter::convert(ConversionRequest{*input, shape.format, options}, output.fd(), std::nullopt,
            [&reports](const MediaProgress& progress) { reports.push_back(progress); });
    };
    if (shape.refusal != nullptr) {
        EXPECT_EQ(failureOf(conversion), QString::fromUtf8(shape.refusal));
        EXPECT_EQ(QFileInfo(output.path()).size(), 0);
        return;
    }
    conversion();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().fraction, 1);
    for (std::size_t index = 0; index + 1 < reports.size(); ++index)
        EXPECT_LT(reports[index].fraction, 1);

    const MediaInfo written
        = MediaConverter::readMedia(MediaConverter::probe(FileUrl::fromPath(output.path()), std::nullopt,
                                        MediaToolchain::fromResources()))
              ->info;
    if (*shape.videoCodec != '\0') {
        EXPECT_EQ(written.videoCodec, QString::fromLatin1(shape.videoCodec));
        EXPECT_EQ(written.width, 64);
        EXPECT_EQ(written.height, 48);
    } else {
        EXPECT_FALSE(written.hasVideo);
    }
    EXPECT_EQ(written.audioCodec, QString::fromLatin1(shape.audioCodec));
    // The late clips last two seconds, their sound alone two seconds less its delay.
    const double seconds = shape.source == Source::clip ? 1 : written.hasVideo ? 2 : 2 - soundDelay(shape.source);
    EXPECT_NEAR(written.duration, seconds, shape.source == Source::clip ? 0.3 : 0.15);
    if (shape.source != Source::clip && written.hasVideo) {
        // Two frames at 25 per second: what an encoder's priming and the frame grid may add, far below what
        // a lost start offset (a quarter of a second) takes away.
        const test::FlashAndBeep seen = test::flashAndBeep(output.path());
        ASSERT_TRUE(seen.flash && seen.beep);
        EXPECT_NEAR(*seen.beep - *seen.flash, 0, 0.05);
    }
}

const char* codecRefused = "Choose a video codec supported by this output format.";

INSTANTIATE_TEST_SUITE_P(Shapes, MediaConverterSweepTest,
    testing::Values(Shape{"mp4", Format::mp4, Codec::h264, "h264", "aac"},
        Shape{"mov", Format::mov, Codec::hevc, "hevc", "aac"}, Shape{"m4v", Format::m4v, Codec::mpeg4, "mpeg4", "aac"},
        // The ipod muxer behind M4V has no sample entry for HEVC.
        Shape{"m4vHevc", Format::m4v, Codec::hevc, "", "", Source::clip, codecRefused},
        Shape{"avi", Format::avi, Codec::mpeg4, "mpeg4", "mp3"},
        // AVI keeps no start times: the late sound must be delayed by silence.
        Shape{"aviLateBeep", Format::avi, Codec::mpeg4, "mpeg4", "mp3", Source::lateBeep},
        Shape{"mpeg", Format::mpeg, Codec::mpeg2, "mpeg2video", "mp2"}, Shape{"ts", Format::ts, Codec::h264, "h264", "aac"},
        Shape{"threeGP", Format::threeGP, Codec::h264, "h264", "aac"},
        Shape{"mkv", Format::mkv, Codec::proRes, "prores", "aac"},
        // ffmpeg's Matroska muxer tags each track with the time it ends, not with its length.
        Shape{"matroskaLateBeepToMp4", Format::mp4, Codec::h264, "h264", "aac", Source::lateBeepMatroska},
        Shape{"matroskaLateBeepToWav", Format::wav, Codec::h264, "", "pcm_s16le", Source::lateBeepMatroska},
        Shape{"webm", Format::webm, Codec::vp9, "vp9", "opus"}, Shape{"mp3", Format::mp3, Codec::h264, "", "mp3"},
        Shape{"aac", Format::aac, Codec::h264, "", "aac"}, Shape{"m4a", Format::m4a, Codec::h264, "", "aac"},
        Shape{"alac", Format::alac, Codec::h264, "", "alac"}, Shape{"flac", Format::flac, Codec::h264, "", "flac"},
        Shape{"wav", Format::wav, Codec::h264, "", "pcm_s16le"},
        Shape{"aiff", Format::aiff, Codec::h264, "", "pcm_s16be"}),
    [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

// An HDR10 source keeps its base layer: 10-bit HEVC with its PQ transfer and BT.2020 colour, and the same
// through ProRes; H.264 is refused before anything runs.
TEST(MediaConverterConvertTest, anHdrSourceKeepsItsBaseLayer)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("hdr.mkv"));
    // The pixel format and the three colour options are what mark the clip as HDR; the checks
    // after conversion look for the same primaries and colour space.
    test::makeClip(source, {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-x265-params"),
                               QStringLiteral("log-level=error"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"),
                               QStringLiteral("-color_trc"), QStringLiteral("smpte2084"), QStringLiteral("-color_primaries"),
                               QStringLiteral("bt2020"), QStringLiteral("-colorspace"), QStringLiteral("bt2020nc"),
                               QStringLiteral("-c:a"), QStringLiteral("aac")});
    const DetectedFile input = *MediaConverter::inspect(FileUrl::fromPath(source));
    // If the clip were not detected as HDR, the refusal at the end would not apply and the loop
    // would prove nothing about keeping HDR.
    ASSERT_TRUE(input.media->videoIsHDR);
    for (const auto& [format, codec] : {std::pair{Format::mp4, Codec::hevc}, std::pair{Format::mov, Codec::proRes}}) {
        ConversionOptions options;
        options.media.videoCodec = codec;
        // Each format gives its own file name, which O_EXCL requires because both outputs lie in
        // one folder.
        const OutputFile output(folder.filePath(rawValue(format)));
        MediaConverter::convert({input, format, options}, output.fd(), std::nullopt, {});
        const MediaInfo written = MediaConverter::readMedia(MediaConverter::probe(FileUrl::fromPath(output.path()),
                                                                std::nullopt, MediaToolchain::fromResources()))
                                      ->info;
        EXPECT_TRUE(written.videoIsHDR);
        EXPECT_EQ(written.videoColorPrimaries, QStringLiteral("bt2020"));
        EXPECT_EQ(written.videoColorSpace, QStringLiteral("bt2020nc"));
    }
    // The request carries default options, so the refusal falls on the codec chosen by default and
    // not on the MP4 container, which the loop has just used with HEVC.
    const OutputFile refused(folder.filePath(QStringLiteral("h264")));
    EXPECT_EQ(failureOf([&] { MediaConverter::convert({input, Format::mp4, {}}, refused.fd(), std::nullopt, {}); }),
        QStringLiteral("Choose a compatible HEVC or ProRes output to preserve this HDR video."));
    // A size of zero shows that the refusal came before any byte was written.
    EXPECT_EQ(QFileInfo(refused.path()).size(), 0);
}

TEST(MediaConverterConvertTest, refusesBeforeTouchingTheOutput)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("clip.mp4"));
    test::makeVideoClip(source);
    const DetectedFile input = *MediaConverter::inspect(FileUrl::fromPath(source));

    // Drops the media details but keeps the rest of the detected file, as if it had never been
    // probed.
    DetectedFile unidentified = input;
    unidentified.media.reset();
    // This one file serves the first two refusals and then the third. The order matters: once a
    // byte is in it, the message about a non-empty output could come up instead.
    const OutputFile output(folder.filePath(QStringLiteral("output")));
    EXPECT_EQ(failureOf([&] { MediaConverter::convert({unidentified, Format::mp4, {}}, output.fd(), std::nullopt, {}); }),
        QStringLiteral("The media file needs to be identified again."));
    EXPECT_EQ(failureOf([&] { MediaConverter::convert({input, Format::png, {}}, output.fd(), std::nullopt, {}); }),
        QStringLiteral("Choose a compatible media output format."));

    // A single byte is enough to make the output count as used.
    ASSERT_EQ(::write(output.fd(), "x", 1), 1);
    EXPECT_EQ(failureOf([&] { MediaConverter::convert({input, Format::mp4, {}}, output.fd(), std::nullopt, {}); }),
        QStringLiteral("A media conversion needs a new, empty output file."));

    // A pipe has no file position, so its write end is a valid, writable descriptor that still
    // cannot be an output.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    EXPECT_EQ(failureOf([&] { MediaConverter::convert({input, Format::mp4, {}}, ends[1], std::nullopt, {}); }),
        QStringLiteral("The output file is not seekable. Choose a regular local folder."));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(MediaConverterProgressTest, fractionsNeverDecreaseAndStayBelowOne)
{
    // The argument is the expected length in seconds: progress is the encoded time divided by 10.
    MediaConverter::ProgressLines lines(10);
    int sizeReads = 0;
    // Counts its calls, so the test can tell whether the output size was asked for on lines that
    // give no report.
    const auto size = [&sizeReads] {
        ++sizeReads;
        return std::int64_t{42};
    };
    // Lines with another key, or with a time that is not a number, yield no report and must not
    // cost a size lookup.
    EXPECT_EQ(lines.read(QStringLiteral("frame=12"), size), std::nullopt);
    EXPECT_EQ(lines.read(QStringLiteral("out_time_us=N/A"), size), std::nullopt);
    EXPECT_EQ(sizeReads, 0);
    // A time before the start is raised to zero for both the fraction and the elapsed seconds, yet
    // it still counts as a report and carries the output size.
    const auto negative = lines.read(QStringLiteral("out_time_us=-5"), size);
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->fraction, 0);
    EXPECT_EQ(negative->elapsedSeconds, 0);
    EXPECT_EQ(negative->outputBytes, 42);
    // The value is in microseconds: 5,000,000 is 5 seconds, and 5 / 10 gives 0.5.
    EXPECT_EQ(lines.read(QStringLiteral("out_time_us=5000000"), size)->fraction, 0.5);
    // When the time steps back to 4 seconds, the fraction stays at its highest value, 0.5, while
    // the elapsed time follows the line and says 4.
    const auto back = lines.read(QStringLiteral("out_time_us=4000000"), size);
    EXPECT_EQ(back->fraction, 0.5);
    EXPECT_EQ(back->elapsedSeconds, 4);
    // 9.99 / 10 is 0.999 as it stands. The next line gives 12 / 10 = 1.2 and is held at 0.999,
    // which leaves 1 free for the finished conversion.
    EXPECT_EQ(lines.read(QStringLiteral("out_time_us=9990000"), size)->fraction, 0.999);
    EXPECT_EQ(lines.read(QStringLiteral("out_time_us=12000000"), size)->fraction, 0.999);
    // The furthest time is not capped by the expected length: 12 seconds stay 12 although 10 were
    // announced.
    EXPECT_EQ(lines.furthestElapsed(), 12);
}

// A toolchain whose ffmpeg lists the real encoders but "converts" by making its output a sparse file just
// over the AIFF limit, and then either keeps running or exits at once.
class SparseTools {
public:
    explicit SparseTools(bool keepsRunning)
    {
        // A listing call has its option as second argument and is handed to the real ffmpeg; any
        // other call enlarges standard output, which works only if that is the output file itself.
        // A sparse file reaches its size without filling the disk. With exec, sleep takes over the
        // shell's process, so ending that process leaves no child behind.
        const QByteArray script = "#!/bin/sh\ncase \"$2\" in\n-encoders|-decoders) exec /usr/bin/ffmpeg \"$@\" ;;\nesac\n"
                                  "truncate -s 4294000001 /proc/self/fd/1\n"
                                  + QByteArray(keepsRunning ? "exec sleep 30\n" : "exit 0\n");
        QFile file(m_folder.filePath(QStringLiteral("ffmpeg")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        // Flushes the buffered script to disk before it is made executable and run.
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), 0700);
        // Probing still goes to the real ffprobe through a symbolic link, so a toolchain folder
        // needs both names.
        EXPECT_TRUE(QFile::link(QStringLiteral("/usr/bin/ffprobe"), m_folder.filePath(QStringLiteral("ffprobe"))));
    }
    // The returned toolchain refers to the temporary folder, which is deleted with this object;
    // keep the object alive while the toolchain is in use.
    MediaToolchain toolchain() const { return MediaToolchain(FileUrl::fromPath(m_folder.path())); }

private:
    QTemporaryDir m_folder;
};

TEST(MediaConverterConvertTest, anAiffOutputPastItsLimitIsStopped)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("tone.wav"));
    test::makeClip(source, {}, true);
    const DetectedFile input = *MediaConverter::inspect(FileUrl::fromPath(source));
    const QString message = QStringLiteral("AIFF cannot represent this much audio. Choose WAV/RF64 or FLAC instead.");
    // With true, the size must be noticed while ffmpeg is still at work; with false, ffmpeg has
    // already exited with status 0, and that success must not hide the oversized file. Both end in
    // the same sentence.
    for (const bool keepsRunning : {true, false}) {
        const SparseTools tools(keepsRunning);
        const OutputFile output(folder.filePath(keepsRunning ? QStringLiteral("running") : QStringLiteral("exited")));
        EXPECT_EQ(failureOf([&] { MediaConverter::convert({input, Format::aiff, {}}, output.fd(), tools.toolchain(), {}); }),
            message);
    }
}

// ffprobe's answer for an output of the video builder's source (10 s, 1920x1080, 48 kHz stereo).
Json videoOutput()
{
    // The length is 0.02 seconds over the source, so even the plain matching case relies on some
    // tolerance. Neither stream has a duration of its own, which the cases without a container
    // duration build on.
    return Json{{"format", {{"duration", "10.020000"}}},
        {"streams",
            Json::array({{{"codec_type", "video"}, {"width", 1920}, {"height", 1080}, {"pix_fmt", "yuv420p"},
                             {"start_time", "0.000000"}},
                {{"codec_type", "audio"}, {"sample_rate", "48000"}, {"channels", 2}, {"start_time", "0.000000"}}})}};
}

Json audioOutput()
{
    return Json{{"format", {{"duration", "10.000000"}}},
        {"streams", Json::array({{{"codec_type", "audio"}, {"sample_rate", "44100"}, {"channels", 2},
                        {"bit_rate", "192000"}, {"bits_per_sample", 16}}})}};
}

// One output to judge: the ffprobe answer, the request that is said to have produced it, and the
// expected sentence.
struct VerifyCase {
    const char* name;
    Json document;
    ConversionRequest request;
    // Seconds of media the encoder reported as processed, passed to verify beside the duration
    // found in the document.
    double encoded;
    const char* message;
};

// Turns the document into text and parses it again, so a row takes the same way into verify as
// real ffprobe output.
QString verifyFailure(const VerifyCase& row)
{
    return failureOf([&row] {
        MediaConverter::verify(MediaConverter::ProbeDocument::parse(QByteArray::fromStdString(row.document.dump())),
            row.request, row.encoded);
    });
}

// What failureOf gives back when the call does not throw; a row with this text expects verify to
// pass.
const char* accepted = "(accepted)";
const char* durationMismatch = "The converted media duration did not match the full source. The incomplete output was not kept.";

// Takes the document by value, so the edit is made on a copy and a base shared by several rows
// stays as it was.
template <class Change>
Json changed(Json document, Change change)
{
    change(document);
    return document;
}

std::vector<VerifyCase> verifyCases()
{
    using test::mediaRequest;
    const MediaInfo video = test::videoInfo();
    const MediaInfo audio = test::audioInfo();
    MediaInfo fiveFps = video;
    fiveFps.frameRate = 5;
    MediaInfo slow = video;
    slow.frameRate = 0.5;
    MediaInfo twoHours = video;
    twoHours.duration = 7200;
    twoHours.audioDuration = 7200;
    twoHours.videoDuration = 7200;
    MediaInfo estimated = audio;
    estimated.durationMayBeEstimated = true;
    MediaInfo hdr = test::hdrInfo();
    MediaOptions hevc;
    hevc.videoCodec = MediaVideoCodec::hevc;
    MediaOptions vbr;
    vbr.mp3VariableBitRate = true;
    MediaOptions depth24;
    depth24.audioBitDepth = 24;
    MediaOptions mono;
    mono.audioChannels = 1;
    const Json hdrVideo = changed(videoOutput(), [](Json& d) {
        d["streams"][0]["pix_fmt"] = "yuv420p10le";
        d["streams"][0]["color_transfer"] = "smpte2084";
        d["streams"][0]["color_primaries"] = "bt2020";
        d["streams"][0]["color_space"] = "bt2020nc";
    });
    const auto withDuration = [](Json d, const char* seconds) {
        d["format"]["duration"] = seconds;
        return d;
    };
    // The sound starts a quarter of a second after the picture; AVI carries that as leading silence, and
    // its header then declares as many sound packets as its data holds (427 of 24 ms, 10.248 s).
    MediaInfo lateSound = video;
    lateSound.audioStartTime = 0.25;
    MediaOptions mpeg4;
    mpeg4.videoCodec = MediaVideoCodec::mpeg4;
    MediaInfo latePicture = video;
    latePicture.videoStartTime = 0.5;
    MediaOptions mpeg2;
    mpeg2.videoCodec = MediaVideoCodec::mpeg2;
    const auto aviPackets = [&withDuration](const char* read) {
        return changed(withDuration(videoOutput(), "10.25"), [read](Json& d) {
            d["streams"][1]["duration"] = "10.248000";
            d["streams"][1]["nb_frames"] = "427";
            d["streams"][1]["nb_read_packets"] = read;
        });
    };
    return {
        {"videoMatches", videoOutput(), mediaRequest(video, Format::mp4), 10, accepted},
        {"within25FpsTolerance", withDuration(videoOutput(), "10.29"), mediaRequest(video, Format::mp4), 10, accepted},
        {"beyond25FpsTolerance", withDuration(videoOutput(), "10.31"), mediaRequest(video, Format::mp4), 10,
            durationMismatch},
        {"within5FpsTolerance", withDuration(videoOutput(), "10.6"), mediaRequest(fiveFps, Format::mp4), 10, accepted},
        {"slowSourceAllowsThreeSeconds", withDuration(videoOutput(), "7.0"), mediaRequest(slow, Format::mp4), 10, accepted},
        {"twoHoursAllowHalfAPercent", withDuration(videoOutput(), "7235"), mediaRequest(twoHours, Format::mp4), 7200,
            accepted},
        {"twoHoursBeyondHalfAPercent", withDuration(videoOutput(), "7236.5"), mediaRequest(twoHours, Format::mp4), 7200,
            durationMismatch},
        {"streamDurationWhenContainerHasNone", changed(videoOutput(), [](Json& d) {
             d["format"].erase("duration");
             d["streams"][1]["duration"] = "9.9";
         }), mediaRequest(video, Format::mp4), 10, accepted},
        {"noDurationAtAll", changed(videoOutput(), [](Json& d) { d.erase("format"); }), mediaRequest(video, Format::mp4),
            10, durationMismatch},
        {"estimatedSourceMeasuredByEncodedTime", withDuration(audioOutput(), "30.0"), mediaRequest(estimated, Format::flac),
            30, accepted},
        {"aacMeasuredByEncodedTime", withDuration(audioOutput(), "14.0"), mediaRequest(audio, Format::aac), 10, accepted},
        {"videoMissing", changed(videoOutput(), [](Json& d) { d["streams"].erase(0); }), mediaRequest(video, Format::mp4),
            10, "The output video track is missing."},
        {"dimensionsChanged", changed(videoOutput(), [](Json& d) { d["streams"][0]["width"] = 1918; }),
            mediaRequest(video, Format::mp4), 10, "The output video dimensions were not preserved as requested."},
        {"dimensionsMissing", changed(videoOutput(), [](Json& d) { d["streams"][0].erase("height"); }),
            mediaRequest(video, Format::mp4), 10, "The output video dimensions were not preserved as requested."},
        {"hdrKept", hdrVideo, mediaRequest(hdr, Format::mp4, hevc), 10, accepted},
        {"hdrTransferLost", changed(hdrVideo, [](Json& d) { d["streams"][0].erase("color_transfer"); }),
            mediaRequest(hdr, Format::mp4, hevc), 10,
            "The output did not retain the HDR base-layer color and 10-bit depth. It was not kept."},
        {"hdrEightBit", changed(hdrVideo, [](Json& d) { d["streams"][0]["pix_fmt"] = "yuv420p"; }),
            mediaRequest(hdr, Format::mp4, hevc), 10,
            "The output did not retain the HDR base-layer color and 10-bit depth. It was not kept."},
        {"audioTrackMissing", changed(videoOutput(), [](Json& d) { d["streams"].erase(1); }),
            mediaRequest(video, Format::mp4), 10, "The output audio track is missing."},
        {"timingShifted", changed(videoOutput(), [](Json& d) { d["streams"][1]["start_time"] = "0.5"; }),
            mediaRequest(video, Format::mp4), 10, "The output audio/video timing did not match the source. It was not kept."},
        {"timingAQuarterSecondOff", changed(videoOutput(), [](Json& d) { d["streams"][1]["start_time"] = "0.25"; }),
            mediaRequest(video, Format::mp4), 10, "The output audio/video timing did not match the source. It was not kept."},
        {"timingWithinPriming", changed(videoOutput(), [](Json& d) { d["streams"][1]["start_time"] = "-0.021333"; }),
            mediaRequest(video, Format::mp4), 10, accepted},
        // ffmpeg repeats the first frame of a constant-rate picture over its late start.
        {"mpeg2HoldsALatePicturesFirstFrame", withDuration(videoOutput(), "10.5"), mediaRequest(latePicture, Format::mpeg, mpeg2),
            10.5, accepted},
        {"aviLateSoundPadded", aviPackets("427"), mediaRequest(lateSound, Format::avi, mpeg4), 10.25, accepted},
        // Ten packets (0.24 s) fewer than declared: the sound plays that much early.
        {"aviLateSoundShiftLost", aviPackets("417"), mediaRequest(lateSound, Format::avi, mpeg4), 10.25,
            "The output audio/video timing did not match the source. It was not kept."},
        {"timingWithoutStartTimes", changed(videoOutput(), [](Json& d) {
             d["streams"][0].erase("start_time");
             d["streams"][1]["start_time"] = "0.5";
         }), mediaRequest(video, Format::mp4), 10, accepted},
        {"audioMatches", audioOutput(), mediaRequest(audio, Format::mp3), 10, accepted},
        {"audioMissing", changed(audioOutput(), [](Json& d) { d["streams"][0]["codec_type"] = "video"; }),
            mediaRequest(audio, Format::mp3), 10, "The converted audio track is missing."},
        {"sampleRateChanged", changed(audioOutput(), [](Json& d) { d["streams"][0]["sample_rate"] = "48000"; }),
            mediaRequest(audio, Format::mp3), 10,
            "The encoder could not retain the selected sample rate and channel count. Choose compatible settings; the "
            "output was not kept."},
        {"channelsChanged", audioOutput(), mediaRequest(audio, Format::mp3, mono), 10,
            "The encoder could not retain the selected sample rate and channel count. Choose compatible settings; the "
            "output was not kept."},
        {"mp3BitRateChanged", changed(audioOutput(), [](Json& d) { d["streams"][0]["bit_rate"] = "160000"; }),
            mediaRequest(audio, Format::mp3), 10,
            "The MP3 encoder could not retain the selected constant bit rate. Choose a lower compatible bit rate; the "
            "output was not kept."},
        {"mp3VariableBitRateNotChecked", changed(audioOutput(), [](Json& d) { d["streams"][0]["bit_rate"] = "160000"; }),
            mediaRequest(audio, Format::mp3, vbr), 10, accepted},
        {"depthKept", changed(audioOutput(), [](Json& d) { d["streams"][0]["bits_per_raw_sample"] = "24"; }),
            mediaRequest(audio, Format::flac, depth24), 10, accepted},
        {"depthLost", audioOutput(), mediaRequest(audio, Format::wav, depth24), 10,
            "The encoder could not retain the selected audio bit depth. The output was not kept."},
    };
}

class MediaConverterVerifyTest : public testing::TestWithParam<VerifyCase> {};

TEST_P(MediaConverterVerifyTest, judgesTheOutput)
{
    EXPECT_EQ(verifyFailure(GetParam()), QString::fromUtf8(GetParam().message));
}

// Row names become test names, so they have to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Outputs, MediaConverterVerifyTest, testing::ValuesIn(verifyCases()),
    [](const testing::TestParamInfo<VerifyCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace sorvane
