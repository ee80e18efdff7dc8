/*
 * Has test::makeClip write small media files into a temporary folder, passes them to
 * MediaConverter::inspect and checks the kind, track details and note that come back, or the
 * refusal. The expected values thus rest on real files with real streams. Each test owns its
 * folder, which is removed with its contents when the test ends.
 */
#include "media/MediaConverter.h"

#include "MediaClipBuilder.h"
#include "MediaSourceBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(MediaConverterRealFileTest, aCoverPictureMakesNoVideo)
{
    QTemporaryDir folder;
    const QString cover = folder.filePath(QStringLiteral("cover.png"));
    test::makeClip(cover, {QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-frames:v"), QStringLiteral("1")});
    const QString song = folder.filePath(QStringLiteral("song.mp3"));
    // The cover is added as input 1, so 0:a takes the sound of the clip's own input and 1:v the
    // picture. The attached_pic disposition marks that stream as cover art, not as moving video.
    test::makeClip(song, {QStringLiteral("-i"), cover, QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                             QStringLiteral("1:v"), QStringLiteral("-c:v"), QStringLiteral("png"),
                             QStringLiteral("-disposition:v"), QStringLiteral("attached_pic")},
        true);
    const std::optional<DetectedFile> file = MediaConverter::inspect(FileUrl::fromPath(song));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, InputKind::audio);
    EXPECT_FALSE(file->media->hasVideo);
    // The picture still counts as a track: one audio stream is used and one is left over, the same
    // 1 that the note names.
    EXPECT_EQ(file->media->additionalTrackCount, 1);
    EXPECT_EQ(file->typeName, QStringLiteral("MP3 audio"));
    EXPECT_TRUE(file->note->contains(QStringLiteral(
        "Uses the primary/default video and audio tracks. 1 additional tracks, captions or cover images are not included.")));
    EXPECT_TRUE(file->note->contains(QStringLiteral("This format may report an estimated duration;")));
}

TEST(MediaConverterRealFileTest, aFileWith257StreamsIsRefused)
{
    QTemporaryDir folder;
    const QString many = folder.filePath(QStringLiteral("many.mka"));
    QStringList arguments;
    for (int index = 0; index < 257; ++index)
        arguments << QStringLiteral("-map") << QStringLiteral("0:a");
    test::makeClip(many, arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"), true);
    try {
        MediaConverter::inspect(FileUrl::fromPath(many));
        // Reached only when inspect returns normally; without it a file that was accepted would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("This media file contains too many tracks to process safely."));
    }
}

TEST(MediaConverterRealFileTest, aDvdStyleAnamorphicClipIsShownAtItsDisplayWidth)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("dvd.mkv"));
    test::makeClip(clip, {QStringLiteral("-vf"), QStringLiteral("scale=72:48,setsar=16/15"), QStringLiteral("-c:v"),
                             QStringLiteral("mpeg2video"), QStringLiteral("-c:a"), QStringLiteral("mp2")});
    const std::optional<DetectedFile> file = MediaConverter::inspect(FileUrl::fromPath(clip));
    ASSERT_TRUE(file);
    // 72 stored pixels at an aspect of 16/15 make 76.8, reported as 77; the height stays 48.
    EXPECT_EQ(file->media->width, 77);
    EXPECT_EQ(file->media->height, 48);
    EXPECT_EQ(file->typeName, QStringLiteral("Matroska / WebM video"));
    EXPECT_TRUE(file->note->contains(QStringLiteral("anamorphic pixels are normalized on export.")));
}

} // namespace
} // namespace sorvane
