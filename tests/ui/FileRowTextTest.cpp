/*
 * Checks the texts that a file's row shows: name, type with size, pixels, pages, media summary and
 * note. Two builders make a DetectedFile from the few values a case varies, fileRowText turns it
 * into a FileRowText, and the tests compare its fields. A part with nothing to show is expected as
 * std::nullopt, not as empty text. The locale is passed in with each call, so the results do not
 * depend on the machine's settings.
 */
#include "ui/FileRowText.h"

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

DetectedFile picture(QSizeF size, std::int64_t frames = 1)
{
    return DetectedFile(FileUrl::fromPath(QStringLiteral("/home/ana/Fotos/IMG 0042.heic")), InputKind::image,
        QStringLiteral("HEIC image"), 2'400'000, frames, size, {OutputFormat::png}, std::nullopt);
}

DetectedFile media(std::int64_t sampleRate, std::int64_t channels, bool video)
{
    MediaInfo info;
    info.hasVideo = video;
    // hasAudio follows the channel count alone, so a case with a sample rate and 0 channels
    // describes a file without audio.
    info.hasAudio = channels > 0;
    info.audioSampleRate = sampleRate;
    info.audioChannels = channels;
    return DetectedFile(FileUrl::fromPath(QStringLiteral("/tmp/clip.mov")), video ? InputKind::video : InputKind::audio,
        QStringLiteral("QuickTime movie"), 12'345, 1, std::nullopt, {OutputFormat::mp4}, std::nullopt, info);
}

} // namespace

TEST(FileRowTextTest, APictureShowsItsNameTypeSizeAndPixels)
{
    const FileRowText text = fileRowText(picture(QSizeF(4032, 3024)), english);
    EXPECT_EQ(text.name, QStringLiteral("IMG 0042.heic"));
    // Sizes use decimal units: 2,400,000 bytes read as 2.4 MB, where dividing by 1,048,576 would
    // give about 2.3.
    EXPECT_EQ(text.typeAndSize, QString::fromUtf8("HEIC image \u00B7 2.4 MB"));
    EXPECT_EQ(text.pixels, QString::fromUtf8("4032 \u00D7 3024 pixels"));
    EXPECT_EQ(text.media, std::nullopt);
    EXPECT_EQ(text.pages, std::nullopt);
    EXPECT_EQ(text.note, std::nullopt);
}

TEST(FileRowTextTest, PixelsAreTruncatedTowardZero)
{
    EXPECT_EQ(fileRowText(picture(QSizeF(1919.99, 1080.5)), english).pixels,
        QString::fromUtf8("1919 \u00D7 1080 pixels"));
    // A width that is not a number drops the whole pixel text, even though the height of 10 is
    // usable.
    EXPECT_EQ(fileRowText(picture(QSizeF(std::nan(""), 10)), english).pixels, std::nullopt);
}

TEST(FileRowTextTest, CountsPagesFromTwoOnAndKeepsTheWholeNote)
{
    const std::pair<std::int64_t, std::optional<QString>> rows[] = {
        {1, std::nullopt},
        {2, QStringLiteral("2 pages / frames")},
        {12, QStringLiteral("12 pages / frames")},
    };
    for (const auto& [pages, expected] : rows) {
        DetectedFile file(FileUrl::fromPath(QStringLiteral("/tmp/report.pdf")), InputKind::pdf, QStringLiteral("PDF"),
            1000, pages, std::nullopt, {OutputFormat::txt}, QStringLiteral("A long note that must never be cut."));
        const FileRowText text = fileRowText(file, english);
        EXPECT_EQ(text.pages, expected) << pages;
        EXPECT_EQ(text.pixels, std::nullopt);
        EXPECT_EQ(text.note, QStringLiteral("A long note that must never be cut."));
    }
}

TEST(FileRowTextTest, SummarisesTheAudioOfMediaFiles)
{
    // A zero leaves its part out together with the separator, and two zeros leave no summary at
    // all. The 22050 row shows that the rate is given even when hasAudio is false.
    const struct {
        std::int64_t sampleRate;
        std::int64_t channels;
        bool video;
        std::optional<QString> expected;
    } rows[] = {
        {44100, 2, false, QString::fromUtf8("44,100 Hz \u00B7 2 channels")},
        {48000, 1, false, QString::fromUtf8("48,000 Hz \u00B7 1 channel")},
        {0, 6, true, QStringLiteral("6 channels")},
        {22050, 0, false, QStringLiteral("22,050 Hz")},
        {0, 0, true, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(fileRowText(media(row.sampleRate, row.channels, row.video), english).media, row.expected);
}

TEST(FileRowTextTest, GroupsTheSampleRateTheLocaleWay)
{
    // German groups thousands with a dot, so 44100 becomes 44.100, while the word "channels" stays
    // English.
    const QLocale german(QLocale::German, QLocale::Germany);
    MediaInfo info;
    info.audioSampleRate = 44100;
    info.audioChannels = 2;
    EXPECT_EQ(mediaSummary(info, german), QString::fromUtf8("44.100 Hz \u00B7 2 channels"));
    EXPECT_EQ(fileRowText(media(44100, 2, false), german).typeAndSize,
        QString::fromUtf8("QuickTime movie \u00B7 12 KB"));
}
