/*
 * Runs the bench program as a separate process and judges it by exit status, printed lines and the
 * files it writes. The tests cover conversion with progress output, options adjusted to the target
 * format, listings reused between processes, identification, and a refused codec name. runBench
 * starts the program with the shared test environment; the listing test starts it directly,
 * because it needs its own tools and cache folder.
 */
#include "MediaClipBuilder.h"
#include "ProgramRun.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace sorvane {
namespace {

// The path of the program is a macro that the build has to define as a string literal.
test::ProgramRun runBench(const QStringList& arguments)
{
    return test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH), .arguments = arguments,
        .environment = test::programEnvironment()});
}

TEST(SorvaneBenchMediaTest, convertsMediaThroughTheFileStoreWithProgress)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
    test::makeVideoClip(clip);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
    // The default codec, H.264, is not one WebM takes: the harness adjusts it to VP9 as the window does.
    const test::ProgramRun run = runBench({QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("webm"),
        QStringLiteral("--out"), folder.filePath(QStringLiteral("out")), clip});
    ASSERT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
    // One progress report or result takes one line; empty parts, such as the one after the last
    // newline, are dropped.
    const QStringList lines = QString::fromUtf8(run.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("progress 0.000 \"Preparing output folder \u00B7 Allow folder access if the system asks\""));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("progress 0.")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" \"Converting 1 of 1 \u00B7 clip.mp4\"")));
    const qsizetype finished = lines.indexOf(QStringLiteral("progress 1.000 \"Finished 1 of 1\""));
    // indexOf gives -1 when the line is missing, which this rejects before the result is used as
    // an index. The "wrote" line must come directly after the final progress line.
    ASSERT_GT(finished, 0);
    EXPECT_TRUE(lines[finished + 1].startsWith(QStringLiteral("wrote clip.webm ")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("out/clip.webm"))));
}

// A 96 kHz six-channel source has neither a sample rate nor a channel count MP3 takes; the batch's options
// become 48 kHz stereo and the default bit rate stays one the ladder offers.
TEST(SorvaneBenchMediaTest, adjustsAudioOptionsSoThatDefaultsConvert)
{
    QTemporaryDir folder;
    const QString surround = folder.filePath(QStringLiteral("surround.wav"));
    test::makeClip(surround, {QStringLiteral("-ar"), QStringLiteral("96000"), QStringLiteral("-ac"), QStringLiteral("6")}, true);
    const test::ProgramRun run = runBench({QStringLiteral("convert"), QStringLiteral("--format"), QStringLiteral("mp3"),
        QStringLiteral("--out"), folder.path(), surround});
    ASSERT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
    // Asks ffprobe about the written file instead of trusting the bench output. With csv=p=0 the
    // section name is left out, so a 48 kHz stereo stream prints as "48000,2".
    const test::ProgramRun probe = test::runProgram({.executable = QStringLiteral("/usr/bin/ffprobe"),
        .arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("stream=sample_rate,channels"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
            folder.filePath(QStringLiteral("surround.mp3"))}});
    EXPECT_EQ(probe.standardOutput, QByteArray("48000,2\n"));
}

// The encoder and decoder listings are kept in the user's cache folder: a second process with the same
// ffmpeg runs none, and one after ffmpeg changed lists again.
TEST(SorvaneBenchMediaTest, aLaterProcessReusesTheListings)
{
    QTemporaryDir folder;
    const QString tools = folder.filePath(QStringLiteral("resources/MediaTools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    // The wrapper appends one line here for each listing it is asked for. Because it appends, the
    // count goes on across processes.
    const QString runs = folder.filePath(QStringLiteral("listings"));
    {
        QFile ffmpeg(tools + QStringLiteral("/ffmpeg"));
        ASSERT_TRUE(ffmpeg.open(QIODevice::WriteOnly));
        ffmpeg.write("#!/bin/sh\ncase \"$2\" in -encoders|-decoders) echo \"$2\" >> \"" + QFile::encodeName(runs)
                     + "\" ;; esac\nexec /usr/bin/ffmpeg \"$@\"\n");
        ffmpeg.close();
        ASSERT_TRUE(ffmpeg.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/ffprobe"), tools + QStringLiteral("/ffprobe")));
    const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
    test::makeVideoClip(clip);
    // Runs one new process and returns the total number of listings so far, or 0 if the log does
    // not exist. XDG_CACHE_HOME points into the temporary folder, so the first run starts without
    // a cache and the user's own is left alone.
    const auto identify = [&] {
        const test::ProgramRun run = test::runProgram({.executable = QStringLiteral(SORVANE_BENCH_PATH),
            .arguments = {QStringLiteral("identify"), clip},
            .environment = {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                QStringLiteral("SORVANE_RESOURCES=") + folder.filePath(QStringLiteral("resources")),
                QStringLiteral("XDG_CACHE_HOME=") + folder.filePath(QStringLiteral("cache"))}});
        EXPECT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
    };
    // The first process asks for -encoders and -decoders, which makes 2. The second adds none, so
    // the total stays at 2. After the change of file times both are asked for again: 2 + 2 = 4.
    EXPECT_EQ(identify(), 2);
    EXPECT_EQ(identify(), 2);
    const QByteArray ffmpegPath = QFile::encodeName(tools + QStringLiteral("/ffmpeg"));
    // Only the access and modification times change; content and size stay the same. A cache that
    // compared just those two would keep the old listings and leave the count at 2.
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(ffmpegPath.constData(), &times), 0);
    EXPECT_EQ(identify(), 4);
}

TEST(SorvaneBenchMediaTest, identifiesMediaAndRefusesAnUnknownCodec)
{
    QTemporaryDir folder;
    const QString tone = folder.filePath(QStringLiteral("tone.wav"));
    test::makeClip(tone, {}, true);
    const test::ProgramRun identify = runBench({QStringLiteral("identify"), tone});
    ASSERT_TRUE(identify.outcome.isSuccess());
    // The byte count is read from the generated file, so the expected line does not depend on how
    // large the encoder makes it. An audio file is offered the seven audio formats and no video
    // format.
    EXPECT_EQ(QString::fromUtf8(identify.standardOutput),
        QStringLiteral("kind=audio type=\"WAV audio\" pages=1 bytes=") + QString::number(QFileInfo(tone).size())
            + QStringLiteral(" formats=mp3,aac,m4a,alac,flac,wav,aiff\n"));
    // Codec names are matched by exact spelling here: "H264" in capitals is refused, with exit
    // status 2.
    const test::ProgramRun refused = runBench({QStringLiteral("convert"), QStringLiteral("--format"),
        QStringLiteral("mp4"), QStringLiteral("--video-codec"), QStringLiteral("H264"), QStringLiteral("--out"),
        folder.path(), tone});
    EXPECT_EQ(refused.outcome, ChildProcess::Outcome::exit(2));
}

// The parameter is the format name as it is passed to --format.
class SorvaneBenchMediaFormatTest : public testing::TestWithParam<const char*> {};

// With default options every audio and video format converts from the default clip: the harness adjusts
// what the format does not take.
TEST_P(SorvaneBenchMediaFormatTest, convertsWithDefaultOptions)
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
    test::makeVideoClip(clip);
    // A separate output folder keeps the source clip out of the count below, and keeps the mp4
    // case from meeting a clip.mp4 that already exists.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("out")));
    const test::ProgramRun run = runBench({QStringLiteral("convert"), QStringLiteral("--format"),
        QString::fromLatin1(GetParam()), QStringLiteral("--out"), folder.filePath(QStringLiteral("out")), clip});
    ASSERT_TRUE(run.outcome.isSuccess()) << run.standardError.toStdString();
    // Exactly one file, hidden ones included, so a leftover temporary file would fail the test.
    // The name of the output is not checked.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The last argument makes the format name part of the test name, as in
// Formats/...convertsWithDefaultOptions/webm. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, which a new value has to respect.
INSTANTIATE_TEST_SUITE_P(Formats, SorvaneBenchMediaFormatTest,
    testing::Values("mp3", "aac", "m4a", "alac", "flac", "wav", "aiff", "mp4", "mov", "m4v", "avi", "mpeg", "ts",
        "threeGP", "mkv", "webm"),
    [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

} // namespace
} // namespace sorvane
