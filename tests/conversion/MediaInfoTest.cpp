/*
 * Checks the media description as a plain value: its field order, its equality and the text made
 * from its duration. The equality test changes one field of sampleVideo at a time and expects a
 * mismatch. The duration table is run twice through expectDurationTexts, once under the current
 * locale and once under German settings, and must give the same texts both times.
 */
#include "conversion/MediaInfo.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

// A video with sound, every field set, built memberwise in field order.
MediaInfo sampleVideo()
{
    return MediaInfo{12.5, true, true, 1920, 1080, 48000, 2, QStringLiteral("aac"), QStringLiteral("h264"),
        QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), 0, 1, 0, -90, false, 1, QStringLiteral("bt709"),
        QStringLiteral("bt709"), QStringLiteral("bt709"), 29.97, 12.4, 12.5, 0.02, 0, false};
}

// Many neighbouring fields share a type, so reordering them would still compile. Distinct values
// such as 1920 and 1080 make a swap show up here.
TEST(MediaInfoTest, MemberwiseValueKeepsTheFieldOrder)
{
    const MediaInfo info = sampleVideo();
    EXPECT_EQ(info.duration, 12.5);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_EQ(info.audioSampleRate, 48000);
    EXPECT_EQ(info.audioChannels, 2);
    EXPECT_EQ(info.formatName.toStdString(), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(info.videoStreamIndex, 0);
    EXPECT_EQ(info.audioStreamIndex, 1);
    EXPECT_EQ(info.rotation, -90);
    EXPECT_EQ(info.additionalTrackCount, 1);
    EXPECT_EQ(info.frameRate, 29.97);
    EXPECT_EQ(info.audioDuration, 12.4);
    EXPECT_EQ(info.videoDuration, 12.5);
    EXPECT_EQ(info.audioStartTime, 0.02);
    EXPECT_EQ(info.videoStartTime, 0);
}

TEST(MediaInfoTest, EqualityComparesEveryFieldAndNumbersAsNumbers)
{
    EXPECT_TRUE(sampleVideo() == sampleVideo());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each change must give a value that differs from the one in sampleVideo, or its row would
    // fail. The rows that reset an optional check that an absent value differs from a present one.
    // A new field needs its own row, since nothing here notices a missing one.
    const std::vector<std::pair<std::string, std::function<void(MediaInfo&)>>> changes = {
        {"duration", [](MediaInfo& i) { i.duration = 13; }},
        {"hasVideo", [](MediaInfo& i) { i.hasVideo = false; }},
        {"hasAudio", [](MediaInfo& i) { i.hasAudio = false; }},
        {"width", [](MediaInfo& i) { i.width = 1280; }},
        {"height", [](MediaInfo& i) { i.height = 720; }},
        {"audioSampleRate", [](MediaInfo& i) { i.audioSampleRate = 44100; }},
        {"audioChannels", [](MediaInfo& i) { i.audioChannels = 1; }},
        {"audioCodec absent", [](MediaInfo& i) { i.audioCodec.reset(); }},
        {"videoCodec", [](MediaInfo& i) { i.videoCodec = QStringLiteral("hevc"); }},
        {"formatName", [](MediaInfo& i) { i.formatName = QStringLiteral("media"); }},
        {"videoStreamIndex", [](MediaInfo& i) { i.videoStreamIndex = 2; }},
        {"audioStreamIndex absent", [](MediaInfo& i) { i.audioStreamIndex.reset(); }},
        {"audioBitDepth", [](MediaInfo& i) { i.audioBitDepth = 16; }},
        {"rotation", [](MediaInfo& i) { i.rotation = 90; }},
        {"videoIsHDR", [](MediaInfo& i) { i.videoIsHDR = true; }},
        {"additionalTrackCount", [](MediaInfo& i) { i.additionalTrackCount = 0; }},
        {"videoColorPrimaries", [](MediaInfo& i) { i.videoColorPrimaries = QStringLiteral("bt2020"); }},
        {"videoTransfer", [](MediaInfo& i) { i.videoTransfer = QStringLiteral("smpte2084"); }},
        {"videoColorSpace", [](MediaInfo& i) { i.videoColorSpace = QStringLiteral("bt2020nc"); }},
        {"frameRate", [](MediaInfo& i) { i.frameRate = 30; }},
        {"audioDuration absent", [](MediaInfo& i) { i.audioDuration.reset(); }},
        {"videoDuration", [](MediaInfo& i) { i.videoDuration = 12; }},
        {"audioStartTime", [](MediaInfo& i) { i.audioStartTime = 0; }},
        {"videoStartTime", [](MediaInfo& i) { i.videoStartTime = 1; }},
        {"durationMayBeEstimated", [](MediaInfo& i) { i.durationMayBeEstimated = true; }},
        {"NaN duration", [nan](MediaInfo& i) { i.duration = nan; }},
        {"NaN video duration", [nan](MediaInfo& i) { i.videoDuration = nan; }},
    };
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        // Starting from a fresh sample keeps the changes from adding up, so a mismatch is due to
        // this row's field alone.
        MediaInfo changed = sampleVideo();
        change(changed);
        EXPECT_FALSE(changed == sampleVideo());
        // The comparison is repeated with the sides swapped, because equality has to give the same
        // answer in both directions.
        EXPECT_FALSE(sampleVideo() == changed);
    }

    // NaN is not equal to itself, so even an exact copy must compare unequal. Comparing raw bytes
    // would get this wrong.
    MediaInfo unknown = sampleVideo();
    unknown.duration = nan;
    const MediaInfo copy = unknown;
    EXPECT_FALSE(unknown == copy);
}

struct DurationCase {
    double duration;
    const char* expected;
};

// Seconds are rounded before they are split: 59.5 becomes 60 and prints 1:00, and 3599.5 becomes
// 3600 and gains an hours part. The sign is judged before rounding, so -0.4 is unknown although it
// would round to zero, while -0.0 counts as zero. In the largest accepted value, 2562047788015215
// hours leave 784 seconds, which is 13:04.
const DurationCase durationCases[] = {
    {0, "0:00"},
    {-0.0, "0:00"},
    {0.5, "0:01"},
    {59.5, "1:00"},
    {61.49, "1:01"},
    {3599.4, "59:59"},
    {3599.5, "1:00:00"},
    {3661, "1:01:01"},
    {36000, "10:00:00"},
    // The largest double below 2^63 is 9223372036854774784 seconds; its hours do not fit 32 bits.
    {9223372036854774784.0, "2562047788015215:13:04"},
    {9223372036854775808.0, "Unknown duration"},
    {-0.4, "Unknown duration"},
    {-1, "Unknown duration"},
    {std::numeric_limits<double>::quiet_NaN(), "Unknown duration"},
    {std::numeric_limits<double>::infinity(), "Unknown duration"},
    {-std::numeric_limits<double>::infinity(), "Unknown duration"},
};

// Uses only EXPECT checks, so a mismatch does not end the loop and the trace names the duration
// that failed.
void expectDurationTexts()
{
    for (const DurationCase& row : durationCases) {
        SCOPED_TRACE(row.duration);
        MediaInfo info;
        info.duration = row.duration;
        EXPECT_EQ(info.durationText().toStdString(), row.expected);
    }
}

TEST(MediaInfoTest, DurationTextRoundsAndFormats)
{
    expectDurationTexts();
}

TEST(MediaInfoTest, DurationTextIgnoresTheLocale)
{
    // German groups thousands with periods; neither Qt's default locale nor the C library's numeric
    // locale may reach the digits. The C locale is switched only where the system has it installed.
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Passing nullptr only queries the locale. The name is copied into a string because a later
    // setlocale call may overwrite the returned buffer.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // A failed call returns null and leaves the locale as it was, so the second spelling is tried
    // only when the first is not installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "de_DE");
    expectDurationTexts();
    // Both settings belong to the whole process, so they are put back for the tests that run
    // later.
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previousDefault);
}

} // namespace
} // namespace sorvane
