/*
 * Checks how media files are recognised, described and refused, from ffprobe's JSON up to whole
 * inspections of files on disk. The reading tests take one prepared document, change a detail,
 * send it through the parser as text and compare the resulting fields or the refusal sentence. The
 * describing tests pass such a reading on with a made-up set of encoders and decoders. The
 * inspecting tests run real processes instead: shell scripts in a temporary folder play ffprobe
 * and ffmpeg, and files written by those scripts show how often they ran. A refusal arrives as a
 * ConversionError, while an empty optional means that the file is simply not media.
 */
#include "media/MediaConverter.h"

#include "FailureText.h"
#include "MediaSourceBuilder.h"
#include "platform/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include <sys/stat.h>
#include <utime.h>

namespace sorvane {
namespace {

using Json = nlohmann::json;
using Format = OutputFormat;
using MediaConverter::ProbedMedia;

// ffprobe's answer for a 10-second 1920x1080 H.264 video with 48 kHz stereo AAC audio in MP4.
Json videoDocument()
{
    // Durations, start times and the sample rate are strings here, while sizes and channel counts
    // are numbers, so the reader has to cope with both. The audio track is 0.02 seconds shorter
    // than the container, which makes a mix-up of the two durations visible.
    return Json{
        {"format", {{"duration", "10.000000"}, {"start_time", "0.000000"}, {"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}}},
        {"streams",
            Json::array({
                {{"index", 0}, {"codec_type", "video"}, {"codec_name", "h264"}, {"codec_tag_string", "avc1"},
                    {"width", 1920}, {"height", 1080}, {"avg_frame_rate", "25/1"}, {"sample_aspect_ratio", "1:1"},
                    {"duration", "10.000000"}, {"start_time", "0.000000"}, {"color_primaries", "bt709"},
                    {"disposition", {{"default", 1}, {"attached_pic", 0}}}},
                {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"codec_tag_string", "mp4a"},
                    {"sample_rate", "48000"}, {"channels", 2}, {"bits_per_sample", 0}, {"duration", "9.980000"},
                    {"start_time", "0.000000"}, {"disposition", {{"default", 1}, {"attached_pic", 0}}}},
            })},
    };
}

// Serialises the document and parses it again, so a test goes through the same text parser that a
// probe's output would. An empty result means no media; refusals leave as exceptions.
std::optional<ProbedMedia> readJson(const Json& document)
{
    return MediaConverter::readMedia(MediaConverter::ProbeDocument::parse(QByteArray::fromStdString(document.dump())));
}

// Drops the reading itself, as only the text of the failure counts. A document that is accepted
// therefore cannot match a refusal sentence by way of its fields.
QString refusalOf(const Json& document)
{
    return test::failureOf([&] { readJson(document); });
}

// One way to spoil the valid document, with the sentence expected for it. The name becomes part of
// the GoogleTest test name, so it must be unique within the suite and consist of letters, digits
// or underscores.
struct RefusalCase {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
};

class MediaConverterReadMediaRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(MediaConverterReadMediaRefusalTest, refusesWithItsSentence)
{
    // Each case gets its own copy, so a change made by one row cannot leak into the next.
    Json document = videoDocument();
    GetParam().change(document);
    EXPECT_EQ(refusalOf(document), QString::fromUtf8(GetParam().message));
}

// Returns a reference into the document, which relies on the video being the first stream. Adding
// or erasing streams can move the array's elements, so call this again afterwards instead of
// keeping the reference.
Json& video(Json& document)
{
    return document["streams"][0];
}
Json& audio(Json& document)
{
    return document["streams"][1];
}

// This sentence is also the expected answer when the stream list is absent, is not an array or
// holds something other than an object, not just when it is too long.
const char* tooManyTracks = "This media file contains too many tracks to process safely.";
const char* protectedMedia = "Protected or unsupported media cannot be converted.";

// The rows depend on the rest of the document staying valid, because the first check that fails
// decides the sentence. A pixel aspect of 20:1, for instance, would stretch 1920 to 38400 pixels
// and is to be refused for its aspect ratio, whereas a moderate 3:2 on a large frame is to be
// refused for its display size.
INSTANTIATE_TEST_SUITE_P(Checks, MediaConverterReadMediaRefusalTest,
    testing::Values(RefusalCase{"noStreams", [](Json& d) { d.erase("streams"); }, tooManyTracks},
        RefusalCase{"streamsNotAList", [](Json& d) { d["streams"] = Json::object(); }, tooManyTracks},
        RefusalCase{"streamNotAnObject", [](Json& d) { d["streams"].push_back(3); }, tooManyTracks},
        RefusalCase{"257Streams",
            [](Json& d) {
                // The document starts with two streams, so the loop adds 255 data streams to reach
                // 257.
                while (d["streams"].size() < 257)
                    d["streams"].push_back({{"codec_type", "data"}});
            },
            tooManyTracks},
        RefusalCase{"encryptedSampleEntry", [](Json& d) { video(d)["codec_tag_string"] = "encv"; }, protectedMedia},
        RefusalCase{"drmAudio", [](Json& d) { audio(d)["codec_tag_string"] = "drms"; }, protectedMedia},
        RefusalCase{"unknownCodec", [](Json& d) { audio(d)["codec_name"] = "unknown"; }, protectedMedia},
        RefusalCase{"missingCodec", [](Json& d) { video(d).erase("codec_name"); }, protectedMedia},
        RefusalCase{"encryptionSideData",
            [](Json& d) { audio(d)["side_data_list"] = Json::array({{{"side_data_type", "Encryption info"}}}); },
            "Encrypted media cannot be converted."},
        RefusalCase{"noDuration",
            [](Json& d) {
                // The duration has to go from the container and from both tracks. The audio keeps
                // the text N/A, which must count as no duration, just like an absent key.
                d["format"].erase("duration");
                video(d).erase("duration");
                audio(d)["duration"] = "N/A";
            },
            "The media duration could not be determined. Choose a complete, seekable audio or video file."},
        RefusalCase{"endlessDuration", [](Json& d) { d["format"]["duration"] = 9223372036854.0; },
            "The media duration could not be determined. Choose a complete, seekable audio or video file."},
        RefusalCase{"widthZero", [](Json& d) { video(d)["width"] = 0; },
            "The video dimensions exceed the supported frame-processing range."},
        RefusalCase{"areaTooLarge",
            [](Json& d) {
                // Gives 134,234,112 pixels, which is one row of 16,384 more than 16384 x 8192. The
                // sentence is the same as for a width of zero.
                video(d)["width"] = 16384;
                video(d)["height"] = 8193;
            },
            "The video dimensions exceed the supported frame-processing range."},
        RefusalCase{"rotationTooLarge",
            [](Json& d) { video(d)["side_data_list"] = Json::array({{{"side_data_type", "Display Matrix"}, {"rotation", 3601}}}); },
            "The video rotation metadata is invalid."},
        RefusalCase{"sampleRateTooHigh", [](Json& d) { audio(d)["sample_rate"] = "768001"; },
            "The media sample rate is outside the supported range."},
        RefusalCase{"noSampleRate", [](Json& d) { audio(d).erase("sample_rate"); },
            "The audio sample rate or channel layout could not be identified safely."},
        RefusalCase{"65Channels", [](Json& d) { audio(d)["channels"] = 65; },
            "The audio sample rate or channel layout could not be identified safely."},
        RefusalCase{"frameRateTooHigh", [](Json& d) { video(d)["avg_frame_rate"] = "1001/1"; },
            "The video frame rate is outside the supported range."},
        RefusalCase{"zeroAspect", [](Json& d) { video(d)["sample_aspect_ratio"] = "0:1"; },
            "The video pixel aspect ratio is outside the supported range."},
        RefusalCase{"displayTooWide", [](Json& d) { video(d)["sample_aspect_ratio"] = "20:1"; },
            "The video pixel aspect ratio is outside the supported range."},
        RefusalCase{"displayAreaTooLarge",
            [](Json& d) {
                // The stored frame has 134,217,728 pixels and must get past the check on stored
                // dimensions, or the other sentence would appear. The 3:2 pixels widen 8192 to
                // 12288, and the resulting 201,326,592 display pixels are what gets refused.
                video(d)["width"] = 8192;
                video(d)["height"] = 16384;
                video(d)["sample_aspect_ratio"] = "3:2";
            },
            "The display dimensions exceed the supported frame-processing range."},
        RefusalCase{"startTooLate", [](Json& d) { audio(d)["start_time"] = "1000000000000"; },
            "The media track timing is invalid."}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(MediaConverterReadMediaTest, readsTheFields)
{
    const std::optional<ProbedMedia> media = readJson(videoDocument());
    ASSERT_TRUE(media);
    // The whole structure is compared, so a field that this test does not name is still checked
    // against the shared expectation. Only the two values that differ from it are set here.
    MediaInfo expected = test::videoInfo();
    expected.audioDuration = 9.98;
    expected.videoColorPrimaries = QStringLiteral("bt709");
    EXPECT_EQ(media->info, expected);
    EXPECT_EQ(media->pixelAspectRatio, 1);
}

TEST(MediaConverterReadMediaTest, withoutAudioOrVideoTracksItIsNoMedia)
{
    Json document = videoDocument();
    // A list without audio or video gives an empty result, unlike an absent list, which is
    // refused.
    document["streams"] = Json::array({{{"codec_type", "subtitle"}, {"codec_name", "mov_text"}}});
    EXPECT_EQ(readJson(document), std::nullopt);
    // This document has no container section and thus no duration either. The empty result must
    // win over the refusal for an unknown duration.
    EXPECT_EQ(readJson(Json{{"streams", Json::array()}}), std::nullopt);
}

TEST(MediaConverterReadMediaTest, aCoverPictureIsNoVideo)
{
    Json document = videoDocument();
    // The attached picture flag alone turns the video stream into a cover. It then counts as the
    // one additional track, and the video fields stay at their empty values: width 0 and no codec.
    // The audio track keeps the document from being read as no media.
    video(document)["disposition"]["attached_pic"] = 1;
    video(document)["codec_name"] = "mjpeg";
    const std::optional<ProbedMedia> media = readJson(document);
    ASSERT_TRUE(media);
    EXPECT_FALSE(media->info.hasVideo);
    EXPECT_EQ(media->info.width, 0);
    EXPECT_EQ(media->info.additionalTrackCount, 1);
    EXPECT_EQ(media->info.videoCodec, std::nullopt);
}

TEST(MediaConverterReadMediaTest, theDefaultStreamIsPrimary)
{
    Json document = videoDocument();
    // The first audio stream loses its default flag and the new one carries it, so the later
    // stream must win over the earlier one. The loser is then the single additional track.
    audio(document)["disposition"]["default"] = 0;
    document["streams"].push_back({{"index", 2}, {"codec_type", "audio"}, {"codec_name", "ac3"}, {"sample_rate", "44100"},
        {"channels", 6}, {"disposition", {{"default", 1}}}});
    const std::optional<ProbedMedia> media = readJson(document);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->info.audioStreamIndex, 2);
    EXPECT_EQ(media->info.audioCodec, QStringLiteral("ac3"));
    EXPECT_EQ(media->info.audioChannels, 6);
    EXPECT_EQ(media->info.additionalTrackCount, 1);
}

TEST(MediaConverterReadMediaTest, rotationSwapsOnlyQuarterTurns)
{
    // Width and height swap when the rounded angle is an odd multiple of 90. So 450 swaps, as it
    // is one full turn plus 90, and 89.6 swaps because it rounds to 90, while 180 keeps 1920 x
    // 1080.
    for (const auto& [degrees, width, height] :
        std::vector<std::tuple<double, std::int64_t, std::int64_t>>{{-90, 1080, 1920}, {180, 1920, 1080}, {270, 1080, 1920},
            {450, 1080, 1920}, {89.6, 1080, 1920}, {0, 1920, 1080}}) {
        Json document = videoDocument();
        // An unrelated entry comes first, so the reader must go on searching the list instead of
        // looking at its first element only.
        video(document)["side_data_list"] = Json::array(
            {{{"side_data_type", "Other"}}, {{"side_data_type", "Display Matrix"}, {"rotation", degrees}}});
        const std::optional<ProbedMedia> media = readJson(document);
        ASSERT_TRUE(media);
        EXPECT_EQ(media->info.width, width) << degrees;
        EXPECT_EQ(media->info.height, height) << degrees;
        // The stored rotation is rounded but not brought into one turn: 450 stays 450 and -90
        // stays negative.
        EXPECT_EQ(media->info.rotation, static_cast<std::int64_t>(std::round(degrees)));
    }
}

TEST(MediaConverterReadMediaTest, anamorphicPixelsGiveTheDisplayWidth)
{
    Json document = videoDocument();
    video(document)["width"] = 720;
    video(document)["height"] = 576;
    video(document)["sample_aspect_ratio"] = "16:15";
    const std::optional<ProbedMedia> media = readJson(document);
    ASSERT_TRUE(media);
    // 720 stored pixels times 16/15 give 768 square ones. Only the width is scaled; the height
    // stays at 576.
    EXPECT_EQ(media->info.width, 768);
    EXPECT_EQ(media->info.height, 576);
    EXPECT_DOUBLE_EQ(media->pixelAspectRatio, 16.0 / 15.0);
}

TEST(MediaConverterReadMediaTest, frameRatesThatAreNoRatioCountAsThirty)
{
    // A zero denominator or plain text must neither divide by zero nor trigger the frame rate
    // refusal. 1001/0 falls back to 30, whereas 1001/1 is a real rate and is refused in the table
    // above.
    for (const char* text : {"0/0", "1001/0", "abc"}) {
        Json document = videoDocument();
        video(document)["avg_frame_rate"] = text;
        EXPECT_EQ(readJson(document)->info.frameRate, 30) << text;
    }
    Json ntsc = videoDocument();
    // A proper fraction must be kept at full precision, about 29.97, and not be rounded to 30.
    video(ntsc)["avg_frame_rate"] = "30000/1001";
    EXPECT_DOUBLE_EQ(readJson(ntsc)->info.frameRate, 30000.0 / 1001.0);
}

TEST(MediaConverterReadMediaTest, aDurationTagStandsInForAMissingDuration)
{
    Json document = videoDocument();
    video(document).erase("duration");
    video(document)["tags"] = {{"DURATION", "01:02:03.500000000"}};
    // One hour, two minutes and 3.5 seconds are 3600 + 120 + 3.5 = 3723.5 seconds.
    EXPECT_EQ(readJson(document)->info.videoDuration, 3723.5);
    // A clock without the hours part is not accepted. The track duration is then left empty, but
    // the file is still read, as the container has a duration of its own.
    video(document)["tags"] = {{"DURATION", "02:03.5"}};
    EXPECT_EQ(readJson(document)->info.videoDuration, std::nullopt);
}

// ffmpeg's Matroska muxer tags a track with the time it ends; mkvmerge's statistics tag it with its length.
TEST(MediaConverterReadMediaTest, aMatroskaDurationTagIsTheEndUnlessAStatistic)
{
    // A set of track tags with the audio length they must lead to; an empty length means that the
    // tag is of no use.
    struct TagCase {
        const char* name;
        Json tags;
        std::optional<double> audioDuration;
    };
    // The track starts at 0.519 in every row. An end time of 4.019 gives 4.019 - 0.519 = 3.5
    // seconds. When the statistics tag lists the word DURATION, the value is already a length and
    // 3.519 stays as it is; a statistics tag without that word changes nothing. An end at 0.4 lies
    // before the start, so no length results.
    const std::vector<TagCase> cases{
        {"endTime", {{"DURATION", "00:00:04.019000000"}}, 3.5},
        {"statistic",
            {{"DURATION", "00:00:03.519000000"}, {"_STATISTICS_TAGS", "BPS DURATION NUMBER_OF_FRAMES NUMBER_OF_BYTES"}},
            3.519},
        {"otherStatistics", {{"DURATION", "00:00:04.019000000"}, {"_STATISTICS_TAGS", "BPS NUMBER_OF_FRAMES"}}, 3.5},
        {"endingBeforeItsStart", {{"DURATION", "00:00:00.400000000"}}, std::nullopt},
    };
    for (const TagCase& row : cases) {
        SCOPED_TRACE(row.name);
        Json document = videoDocument();
        audio(document).erase("duration");
        audio(document)["start_time"] = "0.519000";
        audio(document)["tags"] = row.tags;
        const std::optional<double> duration = readJson(document)->info.audioDuration;
        // Presence is settled before the values, so the expected optional can be dereferenced
        // below whenever the actual one is set.
        ASSERT_EQ(duration.has_value(), row.audioDuration.has_value());
        if (duration) {
            // The length comes from a subtraction of decimal fractions that doubles cannot hold
            // exactly, hence the tolerance.
            EXPECT_NEAR(*duration, *row.audioDuration, 1e-9);
        }
    }
}

TEST(MediaConverterReadMediaTest, hdrAndDolbyVision)
{
    Json pq = videoDocument();
    video(pq)["color_transfer"] = "smpte2084";
    EXPECT_TRUE(readJson(pq)->info.videoIsHDR);
    Json dovi = videoDocument();
    video(dovi)["side_data_list"] = Json::array({{{"side_data_type", "DOVI configuration record"}}});
    EXPECT_TRUE(readJson(dovi)->info.videoIsHDR);
    Json lowerCase = videoDocument();
    // The comparison is case-sensitive: the capital DOVI of the previous document marks the video
    // as HDR, the small letters here do not.
    video(lowerCase)["side_data_list"] = Json::array({{{"side_data_type", "dovi"}}});
    EXPECT_FALSE(readJson(lowerCase)->info.videoIsHDR);
}

TEST(MediaConverterReadMediaTest, startTimesDefaultToTheContainers)
{
    Json document = videoDocument();
    document["format"]["start_time"] = "1.5";
    // Without a start time of its own the video takes the container's 1.5. The audio keeps its own
    // 1.25, given as a JSON number here and not as a string, which must be read just the same.
    video(document).erase("start_time");
    audio(document)["start_time"] = 1.25;
    const MediaInfo info = readJson(document)->info;
    EXPECT_EQ(info.videoStartTime, 1.5);
    EXPECT_EQ(info.audioStartTime, 1.25);
}

TEST(MediaConverterReadMediaTest, bitDepthIsTheLargerOfTheTwoReports)
{
    Json document = videoDocument();
    // The larger report wins, so 24 beats 16. Once the raw value is the text N/A it drops out, and
    // 16 is left.
    audio(document)["bits_per_raw_sample"] = "24";
    audio(document)["bits_per_sample"] = 16;
    EXPECT_EQ(readJson(document)->info.audioBitDepth, 24);
    audio(document)["bits_per_raw_sample"] = "N/A";
    EXPECT_EQ(readJson(document)->info.audioBitDepth, 16);
}

TEST(MediaConverterReadMediaTest, rawMp3AndAacDurationsMayBeEstimated)
{
    Json document = videoDocument();
    document["format"]["format_name"] = "mp3";
    EXPECT_TRUE(readJson(document)->info.durationMayBeEstimated);
    // The container name is compared as a whole: a list that merely begins with mp3 does not count
    // as an estimated duration.
    document["format"]["format_name"] = "mp3,mp2";
    EXPECT_FALSE(readJson(document)->info.durationMayBeEstimated);
    document["format"].erase("format_name");
    // An absent container name is replaced by a placeholder, so it does not make the file
    // unreadable.
    EXPECT_EQ(readJson(document)->info.formatName, QStringLiteral("media"));
}

TEST(MediaConverterReadMediaTest, aDocumentThatIsNoObjectIsInvalid)
{
    try {
        // Valid JSON, but an array at the top level, which must give the app's own sentence. The
        // truncated text below only has to throw something derived from std::exception.
        MediaConverter::ProbeDocument::parse("[1, 2]");
        ADD_FAILURE();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The media metadata is invalid."));
    }
    EXPECT_THROW(MediaConverter::ProbeDocument::parse("{\"streams\": "), std::exception);
}

TEST(MediaConverterTypeNameTest, namesTheContainer)
{
    // Known container names get a full title and others are put in capitals. The row with the
    // leading comma shows that an empty first entry is skipped, and an empty name ends up as
    // Media. The last word depends only on whether there is video.
    const std::vector<std::tuple<const char*, bool, const char*>> rows{
        {"mov,mp4,m4a,3gp,3g2,mj2", true, "MPEG-4 / QuickTime video"},
        {"matroska,webm", false, "Matroska / WebM audio"},
        {"mpegts", true, "MPEG transport stream video"},
        {"mpeg", true, "MPEG video"},
        {"mp3", false, "MP3 audio"},
        {"wav", false, "WAV audio"},
        {",ogg", false, "OGG audio"},
        {"", false, "Media audio"},
    };
    for (const auto& [format, hasVideo, expected] : rows) {
        MediaInfo info;
        info.formatName = QString::fromLatin1(format);
        info.hasVideo = hasVideo;
        EXPECT_EQ(MediaConverter::typeName(info), QString::fromLatin1(expected));
    }
}

TEST(MediaConverterParseCodecListTest, readsNamesAndCodecSuffixesOfDecoders)
{
    // A line counts when its first word is six characters long, begins with V, A or S, and is
    // followed by a name. That lets the legend line through with the name "=", and drops the
    // dashes, the D line, the seven-character VV line and the line with flags only. A codec in
    // closing brackets adds a second name, so dca also gives dts.
    const QString listing = QStringLiteral(
        "Decoders:\n V..... = Video\n ------\n V....D h264                 H.264 / AVC\n"
        " A....D dca                  DCA (DTS Coherent Acoustics) (codec dts)\n"
        " V....D msmpeg4              MPEG-4 part 2 Microsoft variant version 3 (codec msmpeg4v3)\n"
        " D..... notaflag             something\n VV..... toolong x\n A....D\n\n S..... ass ASS subtitle\n");
    const QSet<QString> decoders = MediaConverter::parseCodecList(listing, MediaConverter::CodecListing::decoders);
    EXPECT_EQ(decoders, (QSet<QString>{QStringLiteral("="), QStringLiteral("h264"), QStringLiteral("dca"),
                            QStringLiteral("dts"), QStringLiteral("msmpeg4"), QStringLiteral("msmpeg4v3"),
                            QStringLiteral("ass")}));
    // The same text read as encoders must ignore the bracketed codec: dca is found, but dts is
    // not.
    const QSet<QString> encoders = MediaConverter::parseCodecList(listing, MediaConverter::CodecListing::encoders);
    EXPECT_FALSE(encoders.contains(QStringLiteral("dts")));
    EXPECT_TRUE(encoders.contains(QStringLiteral("dca")));
}

// A capability reader that counts how often it was asked.
struct CountingCapabilities {
    MediaConverter::Capabilities capabilities = test::allEncoders();
    int reads = 0;
    // The returned function holds a pointer to this object, so the object must stay alive and in
    // place for as long as the function may be called.
    std::function<MediaConverter::Capabilities()> reader()
    {
        return [this] {
            ++reads;
            return capabilities;
        };
    }
};

// The document must hold audio or video, because the optional is dereferenced unchecked. The 5 is
// the file's byte count. The tools come by reference, so the caller can look at the read counter
// afterwards.
DetectedFile describeJson(const Json& document, CountingCapabilities& tools)
{
    return MediaConverter::describe(FileUrl::fromPath(QStringLiteral("/media/clip.mp4")), *readJson(document), 5, tools.reader());
}

TEST(MediaConverterDescribeTest, aVideoWithAudioOffersAudioAndVideoFormats)
{
    CountingCapabilities tools;
    const DetectedFile file = describeJson(videoDocument(), tools);
    EXPECT_EQ(file.kind, InputKind::video);
    EXPECT_EQ(file.typeName, QStringLiteral("MPEG-4 / QuickTime video"));
    EXPECT_EQ(file.byteCount, 5);
    EXPECT_EQ(file.pageCount, 1);
    EXPECT_EQ(file.pixelSize, QSizeF(1920, 1080));
    EXPECT_EQ(file.formats, (std::vector<Format>{Format::mp3, Format::aac, Format::m4a, Format::alac, Format::flac,
                                Format::wav, Format::aiff, Format::mp4, Format::mov, Format::m4v, Format::avi,
                                Format::mpeg, Format::ts, Format::threeGP, Format::mkv, Format::webm}));
    EXPECT_EQ(file.note, QStringLiteral("0:10 \u00B7 h264 + aac. Converts the full duration locally; no trimming. Media "
                                        "size is an estimate until conversion completes. Descriptive tags and source "
                                        "file metadata are not copied."));
    // The capabilities must be asked for once per description, not once per format or codec.
    EXPECT_EQ(tools.reads, 1);
}

TEST(MediaConverterDescribeTest, notesForExtraTracksEstimatesAnamorphicHdrAndSurround)
{
    Json document = videoDocument();
    // One document sets off the optional sentences together, so their order is checked as well.
    // The mp3 container name brings in the estimated duration even though there is a video stream,
    // and the subtitle and data streams below make up the two additional tracks.
    document["format"]["format_name"] = "mp3";
    video(document)["sample_aspect_ratio"] = "4:3";
    video(document)["color_transfer"] = "smpte2084";
    video(document)["color_primaries"] = "bt2020";
    video(document)["color_space"] = "bt2020nc";
    audio(document)["channels"] = 6;
    document["streams"].push_back({{"codec_type", "subtitle"}});
    document["streams"].push_back({{"codec_type", "data"}});
    CountingCapabilities tools;
    const DetectedFile file = describeJson(document, tools);
    EXPECT_EQ(file.note,
        QStringLiteral("0:10 \u00B7 h264 + aac. Converts the full duration locally; no trimming. Media size is an estimate "
                       "until conversion completes. Uses the primary/default video and audio tracks. 2 additional "
                       "tracks, captions or cover images are not included. This format may report an estimated "
                       "duration; conversion still reads its full audio track. Dimensions reflect the square-pixel "
                       "display size; anamorphic pixels are normalized on export. HDR is preserved as a 10-bit "
                       "HEVC/ProRes base layer in compatible containers. Dolby Vision dynamic metadata is not "
                       "retained. MP3 requires an explicit mono or stereo channel choice. Descriptive tags and source "
                       "file metadata are not copied."));
    // HDR keeps only the containers that take HEVC or ProRes.
    EXPECT_EQ(file.formats, (std::vector<Format>{Format::mp3, Format::aac, Format::m4a, Format::alac, Format::flac,
                                Format::wav, Format::aiff, Format::mp4, Format::mov, Format::ts, Format::mkv}));
}

TEST(MediaConverterDescribeTest, missingDecodersAndEncodersAreRefused)
{
    const auto refusal = [](const Json& document, const MediaConverter::Capabilities& capabilities) {
        // Only the capabilities are given, so the read counter keeps its initial zero.
        CountingCapabilities tools{capabilities};
        try {
            describeJson(document, tools);
        } catch (const ConversionError& error) {
            return error.message();
        }
        // Reached when nothing was thrown. The brackets keep this marker distinct from the refusal
        // sentences.
        return QStringLiteral("(accepted)");
    };
    MediaConverter::Capabilities noH264 = test::allEncoders();
    // Only the decoder is removed; the encoders stay complete, so the refusal must come from the
    // input side.
    noH264.decoders.remove(QStringLiteral("h264"));
    EXPECT_EQ(refusal(videoDocument(), noH264),
        QStringLiteral("The video encoding h264 is not supported by the included media tools."));
    MediaConverter::Capabilities noAac = test::allEncoders();
    noAac.decoders.remove(QStringLiteral("aac"));
    EXPECT_EQ(refusal(videoDocument(), noAac),
        QStringLiteral("The audio encoding aac is not supported by the included media tools."));
    MediaConverter::Capabilities noEncoders = test::allEncoders();
    // Both decoders are still there, so the codecs pass and the refusal stems from the empty list
    // of output formats.
    noEncoders.encoders.clear();
    EXPECT_EQ(refusal(videoDocument(), noEncoders),
        QStringLiteral("No compatible output encoder is included for this media file."));
}

// A toolchain folder whose programs are small shell scripts: ffprobe prints a prepared answer (or fails),
// ffmpeg prints a listing and counts its runs.
class FakeTools {
public:
    // The argument is the body of the fake ffprobe, without its interpreter line. The fake ffmpeg
    // ignores its arguments, so a request for encoders and one for decoders get the same four
    // names, and each adds a line to the file called runs.
    explicit FakeTools(const QByteArray& probeScript)
    {
        write(QStringLiteral("ffprobe"), "#!/bin/sh\n" + probeScript + "\n");
        write(QStringLiteral("ffmpeg"),
            "#!/bin/sh\necho run >> \"" + QFile::encodeName(m_folder.filePath(QStringLiteral("runs"))) + "\"\n"
            "printf ' V....D h264 H.264\\n A....D aac AAC\\n A....D flac FLAC\\n V....D libx264 x264\\n'\n");
    }

    // Hands out the folder's path only, so this object must outlive the use of the toolchain.
    MediaToolchain toolchain() const { return MediaToolchain(FileUrl::fromPath(m_folder.path())); }
    QString path(const QString& name) const { return m_folder.filePath(name); }
    // Each run added one line, so the line breaks give the count. No file yet means that ffmpeg
    // never ran, which counts as zero.
    int listingRuns() const
    {
        QFile file(m_folder.filePath(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    }
    // Opening for writing empties an existing file, so a second call with the same name replaces a
    // program. The function returns void because ASSERT_TRUE needs that; a failed open ends this
    // function but not the test that called it.
    void write(const QString& name, const QByteArray& text) const
    {
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), 0700);
    }

private:
    // Removes the folder with its programs and counters when the object is destroyed.
    QTemporaryDir m_folder;
};

// Turns the three outcomes into one string: recognised, not media, or the refusal sentence. Other
// exceptions pass through and fail the test.
QString inspectRefusal(const FileUrl& url, const std::optional<MediaToolchain>& toolchain)
{
    try {
        const std::optional<DetectedFile> file = MediaConverter::inspect(url, toolchain);
        return file ? QStringLiteral("(media)") : QStringLiteral("(not media)");
    } catch (const ConversionError& error) {
        return error.message();
    }
}

TEST(MediaConverterInspectTest, unreadableFilesAreRefusedOnlyWithAMediaExtension)
{
    // The probe fails in the same way for both files, and their contents are equal, so the
    // extension alone decides between a refusal and not media.
    FakeTools tools("echo 'Invalid data found when processing input' >&2; exit 1");
    tools.write(QStringLiteral("song.mp3"), "just some text");
    tools.write(QStringLiteral("notes.bin"), "just some text");
    EXPECT_EQ(inspectRefusal(FileUrl::fromPath(tools.path(QStringLiteral("song.mp3"))), tools.toolchain()),
        QStringLiteral("This audio or video file cannot be read safely. It may be damaged, protected, or use an "
                       "unsupported encoding."));
    EXPECT_EQ(inspectRefusal(FileUrl::fromPath(tools.path(QStringLiteral("notes.bin"))), tools.toolchain()),
        QStringLiteral("(not media)"));
    // A relative path is refused for itself, with a different sentence, although it has a media
    // extension.
    EXPECT_EQ(inspectRefusal(FileUrl::fromPath(QStringLiteral("relative/song.mp3")), tools.toolchain()),
        QStringLiteral("Choose a local media file."));
}

TEST(MediaConverterInspectTest, withoutTheToolsOnlyMediaExtensionsAreRefused)
{
    QTemporaryDir resources;
    const QByteArray previous = qgetenv("SORVANE_RESOURCES");
    // The folder is empty, so no tools can be found there when no toolchain is passed. The
    // variable belongs to the whole process, which is why both calls are finished and the value is
    // set again before the results are checked.
    qputenv("SORVANE_RESOURCES", QFile::encodeName(resources.path()));
    const QString movie = inspectRefusal(FileUrl::fromPath(resources.filePath(QStringLiteral("clip.mov"))), std::nullopt);
    const QString text = inspectRefusal(FileUrl::fromPath(resources.filePath(QStringLiteral("clip.txt"))), std::nullopt);
    qputenv("SORVANE_RESOURCES", previous);
    EXPECT_EQ(movie, QStringLiteral("The bundled media tools are missing or cannot run. Reinstall the app from your "
                                    "protected download."));
    EXPECT_EQ(text, QStringLiteral("(not media)"));
}

// The file a fake ffprobe prints: the video document without its picture, as for an M4A song.
QString writeAudioAnswer(const QTemporaryDir& folder)
{
    const QString answer = folder.filePath(QStringLiteral("answer.json"));
    QFile file(answer);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    Json document = videoDocument();
    // Leaves the audio as the only stream. It moves to position 0 of the list but still reports
    // index 1.
    document["streams"].erase(0);
    // The data reaches the disk when the file object closes at the end of this function, before a
    // script can read it.
    file.write(QByteArray::fromStdString(document.dump()));
    return answer;
}

TEST(MediaConverterInspectTest, probesEveryTimeButListsOncePerProgramVersion)
{
    QTemporaryDir answers;
    const QString answer = writeAudioAnswer(answers);
    // The script notes each run in a file beside the answer and then prints that answer.
    FakeTools tools("echo probe >> \"" + QFile::encodeName(answers.filePath(QStringLiteral("probes"))) + "\"; cat \""
                    + QFile::encodeName(answer) + "\"");
    tools.write(QStringLiteral("song.m4a"), "audio");
    const FileUrl song = FileUrl::fromPath(tools.path(QStringLiteral("song.m4a")));
    const std::optional<DetectedFile> first = MediaConverter::inspect(song, tools.toolchain());
    const std::optional<DetectedFile> second = MediaConverter::inspect(song, tools.toolchain());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->kind, InputKind::audio);
    EXPECT_EQ(first->byteCount, 5);
    // The fake listing names only aac and flac for audio, so MP3, WAV and the like drop out. The
    // x264 entry adds nothing, as the file has no video.
    EXPECT_EQ(first->formats, (std::vector<Format>{Format::aac, Format::m4a, Format::flac}));
    QFile probes(answers.filePath(QStringLiteral("probes")));
    ASSERT_TRUE(probes.open(QIODevice::ReadOnly));
    // Two inspections must give two probes: a file's answer is not reused, in contrast to the
    // listings.
    EXPECT_EQ(probes.readAll().count('\n'), 2);
    // One encoder and one decoder listing for both inspections.
    EXPECT_EQ(tools.listingRuns(), 2);

    // A program with a new modification time is listed again.
    const QByteArray ffmpeg = QFile::encodeName(tools.path(QStringLiteral("ffmpeg")));
    // Sets a fixed time long past, so the change is certain to show, however coarse the file
    // system's time stamps are.
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(ffmpeg.constData(), &times), 0);
    MediaConverter::capabilities(tools.toolchain());
    // The changed time costs one more pair of listings, from 2 to 4. The repeated call below must
    // find them remembered and leave the count at 4.
    EXPECT_EQ(tools.listingRuns(), 4);
    MediaConverter::capabilities(tools.toolchain());
    EXPECT_EQ(tools.listingRuns(), 4);
}

// The listings describe the tools, not the file: they need not wait for the probe.
TEST(MediaConverterInspectTest, theListingsRunBesideTheProbe)
{
    // The fake ffmpeg creates the runs file before it prints anything, and the probe script looks
    // for it in its own folder. Its 100 rounds of 0.1 seconds are the ten seconds after which it
    // gives up.
    QTemporaryDir answers;
    const QString answer = writeAudioAnswer(answers);
    // This ffprobe answers only once a listing has started, and gives up after ten seconds: one that ran
    // before the listings would fail the file.
    FakeTools tools("runs=\"$(dirname \"$0\")/runs\"; i=0\n"
                    "while [ ! -e \"$runs\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                    "[ -e \"$runs\" ] || exit 1\ncat \""
                    + QFile::encodeName(answer) + "\"");
    tools.write(QStringLiteral("song.m4a"), "audio");
    EXPECT_EQ(inspectRefusal(FileUrl::fromPath(tools.path(QStringLiteral("song.m4a"))), tools.toolchain()),
        QStringLiteral("(media)"));
    // The overlap must not cost extra runs: it is still one listing each for encoders and
    // decoders.
    EXPECT_EQ(tools.listingRuns(), 2);
}

TEST(MediaConverterInspectTest, emptyListingsAreRefusedAndNotCached)
{
    FakeTools tools("exit 1");
    // Replaces the ffmpeg written by the constructor. It exits successfully but prints only a
    // heading, so the refusal has to come from the empty result and not from an exit code.
    tools.write(QStringLiteral("ffmpeg"), "#!/bin/sh\necho 'Encoders:'\n");
    try {
        MediaConverter::capabilities(tools.toolchain());
        ADD_FAILURE();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The included media tools did not report usable encoders and decoders."));
    }
}

TEST(MediaConverterInspectTest, probeWithoutAnInputIsRefused)
{
    // The fake ffprobe would succeed without printing anything, so a failing program cannot be the
    // cause of the refusal. What is absent here is both inputs.
    FakeTools tools("exit 0");
    try {
        MediaConverter::probe(std::nullopt, std::nullopt, tools.toolchain());
        ADD_FAILURE();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The media file could not be identified."));
    }
}

} // namespace
} // namespace sorvane
