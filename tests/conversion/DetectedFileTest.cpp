/*
 * Checks that a detected file gets a fresh id each time it is constructed, keeps that id when
 * copied, and stores its constructor arguments in the matching fields.
 */
#include "conversion/DetectedFile.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The arguments are fixed, so two results can differ only in what construction itself adds, which
// is the id.
DetectedFile makePicture()
{
    return DetectedFile(FileUrl::fromPath(QStringLiteral("/photos/cat.gif")), InputKind::image,
        QStringLiteral("GIF image"), 2048, 3, QSizeF(640, 480), {OutputFormat::jpeg, OutputFormat::png, OutputFormat::pdf},
        QStringLiteral("3 frames"));
}

TEST(DetectedFileTest, IdentifyingTheSameFileTwiceGivesTwoIds)
{
    const DetectedFile first = makePicture();
    const DetectedFile second = makePicture();
    EXPECT_FALSE(first.id == second.id);
    // A copy is the same value, so it keeps its id.
    const DetectedFile copy = first;
    EXPECT_TRUE(copy.id == first.id);
}

TEST(DetectedFileTest, KeepsEveryFieldInOrderAndLeavesMediaOutByDefault)
{
    const DetectedFile file = makePicture();
    EXPECT_EQ(file.url.path().toStdString(), "/photos/cat.gif");
    EXPECT_EQ(file.kind, InputKind::image);
    EXPECT_EQ(file.typeName.toStdString(), "GIF image");
    EXPECT_EQ(file.byteCount, 2048);
    EXPECT_EQ(file.pageCount, 3);
    // This must be an ASSERT: the next lines dereference the optional, which is undefined when it
    // is empty.
    ASSERT_TRUE(file.pixelSize.has_value());
    EXPECT_EQ(file.pixelSize->width(), 640);
    EXPECT_EQ(file.pixelSize->height(), 480);
    // The extra parentheses stop the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(file.formats, (std::vector<OutputFormat>{OutputFormat::jpeg, OutputFormat::png, OutputFormat::pdf}));
    EXPECT_EQ(file.note, QStringLiteral("3 frames"));
    EXPECT_FALSE(file.media.has_value());

    MediaInfo info;
    info.duration = 12.5;
    info.hasAudio = true;
    // Pixel size and note are passed as nullopt because the arguments are positional and the media
    // info comes last.
    const DetectedFile clip(FileUrl::fromPath(QStringLiteral("/music/a.wav")), InputKind::audio,
        QStringLiteral("WAV audio"), 100, 1, std::nullopt, {OutputFormat::mp3}, std::nullopt, info);
    ASSERT_TRUE(clip.media.has_value());
    EXPECT_TRUE(*clip.media == info);
    EXPECT_FALSE(clip.pixelSize.has_value());
    EXPECT_FALSE(clip.note.has_value());
}

} // namespace
} // namespace sorvane
