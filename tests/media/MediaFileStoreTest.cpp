/*
 * Drives MediaFileStore through batch conversions, refusals and space checks, and looks at both
 * the result and what remains on disk. A conversion test puts a WrappedTools in place, makes clips
 * in a temporary folder, lets identify record them as a Batch and hands both halves of that batch
 * to convert. Failures are compared as text through failureOf, while entries lists a folder with
 * its hidden items, so a leftover working folder shows up as well as a leftover output. The
 * WrappedTools has to live through the conversion, since its destructor puts back the variable
 * that leads to its programs.
 */
#include "media/MediaFileStore.h"

#include "FailureText.h"
#include "media/MediaConverter.h"
#include "MediaClipBuilder.h"
#include "MediaSourceBuilder.h"
#include "platform/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stop_token>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

using Format = OutputFormat;

// A resources folder whose MediaTools/ffmpeg is a wrapper around the real program: listings pass straight
// through, and before each conversion the wrapper runs the given shell commands (which may find the input
// path in $input). ffprobe is the real one.
class WrappedTools {
public:
    explicit WrappedTools(const QByteArray& beforeConversion = {})
    {
        // The folder name and the two program names below are the layout
        // MediaToolchain::fromResources looks for under SORVANE_RESOURCES.
        const QString tools = m_resources.filePath(QStringLiteral("MediaTools"));
        EXPECT_TRUE(QDir().mkpath(tools));
        QFile script(tools + QStringLiteral("/ffmpeg"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The listing option is expected as the second argument. Listings leave the script here,
        // so commands such as "exit 1" hit conversions only and never the query for encoders and
        // decoders. For the rest, the loop remembers the previous argument and takes the one after
        // -i as the input without its "file:" prefix: "-i file:/tmp/clip.mov" gives
        // input=/tmp/clip.mov. The loop leaves "$@" intact for the final exec.
        script.write("#!/bin/sh\ncase \"$2\" in -encoders|-decoders) exec /usr/bin/ffmpeg \"$@\" ;; esac\n"
                     "previous=\nfor argument in \"$@\"; do\n"
                     "  if [ \"$previous\" = -i ]; then input=\"${argument#file:}\"; fi\n"
                     "  previous=\"$argument\"\ndone\n"
                     + beforeConversion + "\nexec /usr/bin/ffmpeg \"$@\"\n");
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing. The mode is then set because a newly written file has no execute
        // permission.
        script.close();
        ::chmod(QFile::encodeName(script.fileName()).constData(), 0700);
        EXPECT_TRUE(QFile::link(QStringLiteral("/usr/bin/ffprobe"), tools + QStringLiteral("/ffprobe")));
        m_previous = qgetenv("SORVANE_RESOURCES");
        qputenv("SORVANE_RESOURCES", QFile::encodeName(m_resources.path()));
    }
    // The body runs before the members are destroyed, so the variable stops naming the temporary
    // folder before that folder is removed.
    ~WrappedTools() { qputenv("SORVANE_RESOURCES", m_previous); }
    // A copy would restore the variable a second time, at a moment of its own.
    WrappedTools(const WrappedTools&) = delete;
    WrappedTools& operator=(const WrappedTools&) = delete;

private:
    QTemporaryDir m_resources;
    QByteArray m_previous;
};

// The originals of a batch and what intake recorded about them.
struct Batch {
    // Parallel to versions: the entry at one index describes the same original in both vectors,
    // and convert takes them as two separate arguments.
    std::vector<DetectedFile> files;
    std::vector<SourceVersion> versions;
};

// Inspects each path as intake would and keeps the order of paths, which decides the "1 of 2"
// numbering and which file gets the first free name.
Batch identify(const QStringList& paths)
{
    Batch batch;
    for (const QString& path : paths) {
        std::optional<DetectedFile> file = MediaConverter::inspect(FileUrl::fromPath(path));
        EXPECT_TRUE(file);
        // The version has to be taken first, because the next line moves the file, and its url
        // with it, out of the optional.
        batch.versions.push_back(SourceVersion::of(file->url));
        batch.files.push_back(std::move(*file));
    }
    return batch;
}

// Lists what matches the .sorvane-* pattern. QDir leaves out names with a leading dot unless
// QDir::Hidden is given; the pattern itself keeps "." and ".." out.
QStringList hiddenFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".sorvane-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Lists everything in a folder, sorted by name so that it can be compared with a literal list.
// QDir::System is needed for broken symbolic links, which QDir otherwise skips, and QDir::Hidden
// for names with a leading dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// One call of the progress callback, kept so that the whole sequence can be checked after convert
// has returned.
struct Report {
    QString status;
    double fraction;
};

using test::failureOf;

// Shared by the tests that encode MP4. Only the video bit rate is set; everything else keeps its
// default.
ConversionOptions smallVideo()
{
    ConversionOptions options;
    options.media.videoBitRate = 300000;
    return options;
}

// Without a chosen folder (std::nullopt) the output goes next to its original, under the same base
// name.
TEST(MediaFileStoreTest, publishesBesideTheOriginalAndReportsEachStep)
{
    const WrappedTools tools;
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("clip.mov"));
    test::makeVideoClip(source);
    const Batch batch = identify({source});
    std::vector<Report> reports;
    const std::vector<OwnedConversionOutput> outputs = MediaFileStore::convert(batch.files, batch.versions, Format::mp4,
        smallVideo(), std::nullopt, [&reports](const QString& status, double fraction) { reports.push_back({status, fraction}); });

    ASSERT_EQ(outputs.size(), 1u);
    // The returned path has its symbolic links resolved, so the expected one is built from
    // canonicalPath; a temporary folder reached through a link would otherwise not match.
    EXPECT_EQ(outputs[0].url().path(), QDir(folder.path()).canonicalPath() + QStringLiteral("/clip.mp4"));
    EXPECT_TRUE(outputs[0].isUnchanged());
    EXPECT_TRUE(outputs[0].directory());
    EXPECT_EQ(entries(folder.path()), (QStringList{QStringLiteral("clip.mov"), QStringLiteral("clip.mp4")}));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(outputs[0].url().path()).constData(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: the published file is readable
    // and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Three is the least that holds a first report, a last one and one conversion step between
    // them, so the loop below is sure to check something.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().status, QStringLiteral("Preparing output folder \u00B7 Allow folder access if the system asks"));
    EXPECT_EQ(reports.front().fraction, 0);
    EXPECT_EQ(reports.back().status, QStringLiteral("Finished 1 of 1"));
    EXPECT_EQ(reports.back().fraction, 1);
    double previous = 0;
    // Skips the first and last reports, which have their own texts. The fraction may stay the same
    // from one report to the next but must not fall.
    for (std::size_t index = 1; index + 1 < reports.size(); ++index) {
        EXPECT_EQ(reports[index].status, QStringLiteral("Converting 1 of 1 \u00B7 clip.mov"));
        EXPECT_GE(reports[index].fraction, previous);
        previous = reports[index].fraction;
    }
}

// Both originals reduce to the base name "clip", so they compete for the same names. clip.mp4 and
// clip (1).mp4 are taken beforehand, the first file gets clip (2).mp4, and the second, finding
// that one taken too, gets clip (3).mp4.
TEST(MediaFileStoreTest, takenNamesAreSkippedAndNothingIsReplaced)
{
    const WrappedTools tools;
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(out));
    // A folder and a dangling symbolic link hold the first two names.
    ASSERT_TRUE(QDir().mkdir(out + QStringLiteral("/clip.mp4")));
    // An existence test that follows links reports this name as free, since the target does not
    // exist. The name still counts as taken, and the link must survive.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(out + QStringLiteral("/clip (1).mp4")).constData()), 0);
    const QString first = folder.filePath(QStringLiteral("clip.mov"));
    const QString second = folder.filePath(QStringLiteral("clip.mkv"));
    test::makeVideoClip(first);
    test::makeClip(second, {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("flac")});
    const Batch batch = identify({first, second});
    const std::vector<OwnedConversionOutput> outputs
        = MediaFileStore::convert(batch.files, batch.versions, Format::mp4, smallVideo(), FileUrl::fromPath(out), {});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].url().lastPathComponent(), QStringLiteral("clip (2).mp4"));
    EXPECT_EQ(outputs[1].url().lastPathComponent(), QStringLiteral("clip (3).mp4"));
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/clip.mp4")).isDir());
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/clip (1).mp4")).isSymLink());
    EXPECT_TRUE(hiddenFolders(out).isEmpty());
}

// The stop is requested from the progress callback once the second file is announced, when the
// first has already been converted. The final listing therefore shows that one.mp4 is taken back
// along with the unfinished second output.
TEST(MediaFileStoreTest, cancellingDuringTheSecondFileRemovesTheWholeBatch)
{
    const WrappedTools tools;
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("one.mov"));
    const QString second = folder.filePath(QStringLiteral("two.mov"));
    test::makeVideoClip(first);
    test::makeVideoClip(second);
    const Batch batch = identify({first, second});
    std::stop_source source;
    // convert receives no token as an argument; this scope is what connects the stop source to it,
    // so it has to be open before the call.
    const CancellationScope scope(source.get_token());
    const QString outcome = failureOf([&] {
        MediaFileStore::convert(batch.files, batch.versions, Format::mp4, smallVideo(), std::nullopt,
            [&source](const QString& status, double) {
                if (status.startsWith(QStringLiteral("Converting 2 of 2")))
                    source.request_stop();
            });
    });
    EXPECT_EQ(outcome, QStringLiteral("(cancelled)"));
    EXPECT_EQ(entries(folder.path()), (QStringList{QStringLiteral("one.mov"), QStringLiteral("two.mov")}));
}

TEST(MediaFileStoreTest, anOriginalTouchedDuringItsConversionIsDiscarded)
{
    // The touch runs inside the wrapper, after convert has begun and before the real ffmpeg reads
    // the file. The encoding itself can still succeed; what fails is the comparison with the
    // recorded version.
    const WrappedTools tools("touch -d '2001-01-01 00:00:00' \"$input\"");
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("clip.mov"));
    test::makeVideoClip(source);
    const Batch batch = identify({source});
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert(batch.files, batch.versions, Format::mp4, smallVideo(), std::nullopt, {}); }),
        QStringLiteral("clip.mov changed during conversion. Its output was discarded."));
    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("clip.mov")});
}

TEST(MediaFileStoreTest, aChosenFolderRenamedDuringConversionEndsTheBatch)
{
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out"));
    const QString moved = folder.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().mkdir(out));
    // Created after the out folder because the command needs both paths. They stand in single
    // quotes so that the shell takes each as one word.
    const WrappedTools tools("mv '" + QFile::encodeName(out) + "' '" + QFile::encodeName(moved) + "'");
    const QString source = folder.filePath(QStringLiteral("clip.mov"));
    test::makeVideoClip(source);
    const Batch batch = identify({source});
    EXPECT_EQ(failureOf([&] {
        MediaFileStore::convert(batch.files, batch.versions, Format::mp4, smallVideo(), FileUrl::fromPath(out), {});
    }),
        QStringLiteral("The output folder moved or changed during conversion. Choose it again; the new output was discarded."));
    // The folder's old path is gone by the time the batch ends, yet the folder must hold nothing
    // under its new name either.
    EXPECT_TRUE(entries(moved).isEmpty());
}

TEST(MediaFileStoreTest, anOriginalChangedBeforeItsTurnRollsBackTheEarlierOutputs)
{
    const WrappedTools tools;
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("one.wav"));
    const QString second = folder.filePath(QStringLiteral("two.wav"));
    test::makeClip(first, {}, true);
    test::makeClip(second, {}, true);
    Batch batch = identify({first, second});
    // Falsifies the record instead of the file: two.wav is now one byte shorter than its recorded
    // size. The message differs from the one for a change during conversion, and one.flac must not
    // remain beside the originals.
    batch.versions[1].size += 1;
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert(batch.files, batch.versions, Format::flac, {}, std::nullopt, {}); }),
        QStringLiteral("two.wav changed. Drop the current file again."));
    EXPECT_EQ(entries(folder.path()), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
}

// Reading /proc/self/fd needs a descriptor of its own. It is there at each count, so it cancels
// out when two results are compared.
int openDescriptorCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

TEST(MediaFileStoreTest, aConversionFailureLeavesNoOutputNoHiddenFolderAndNoDescriptor)
{
    // The exit keeps the wrapper from reaching the real ffmpeg. The line written to standard error
    // comes back as the end of the failure message.
    const WrappedTools tools("echo 'Conversion failed!' >&2; exit 1");
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("tone.wav"));
    test::makeClip(source, {}, true);
    const Batch batch = identify({source});
    // Counted after identify, so that anything inspection might keep open is not charged to the
    // conversion.
    const int before = openDescriptorCount();
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert(batch.files, batch.versions, Format::mp3, {}, std::nullopt, {}); }),
        QStringLiteral("This media conversion could not be completed. Conversion failed!"));
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("tone.wav")});
}

// This ffprobe shows no stream side data for common-encryption MP4 (only its packets carry it), so such a
// file passes inspection; ffmpeg then stops at the first undecodable frame and nothing is left behind.
TEST(MediaFileStoreTest, anEncryptedFileFailsWithoutLeavingAnything)
{
    const WrappedTools tools;
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("locked.mp4"));
    test::makeClip(source, {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                               QStringLiteral("-encryption_scheme"), QStringLiteral("cenc-aes-ctr"),
                               QStringLiteral("-encryption_key"), QStringLiteral("76a6c65c5ea762046bd749a2e632ccbb"),
                               QStringLiteral("-encryption_kid"), QStringLiteral("a7e61c373e219033c21091fa607bf3b8")});
    const Batch batch = identify({source});
    const QString outcome = failureOf(
        [&] { MediaFileStore::convert(batch.files, batch.versions, Format::mp4, smallVideo(), std::nullopt, {}); });
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("This media conversion could not be completed."))) << outcome.toStdString();
    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("locked.mp4")});
}

// Four ways to fail the same precondition: no files at all, one file without a version, a format
// missing from the file's own list (mov where only mp4 is offered), and a file without media
// information. The original's path is one this test never creates, so the refusals rest on the
// records alone.
TEST(MediaFileStoreTest, aBatchThatDoesNotShareTheFormatTouchesNothing)
{
    const QString message = QStringLiteral("These files do not share the selected audio or video output.");
    const DetectedFile video = test::mediaFile(test::videoInfo(), QStringLiteral("/nowhere/clip.mov"), {Format::mp4});
    DetectedFile unidentified = video;
    unidentified.media.reset();
    const SourceVersion version;
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert({}, {}, Format::mp4, {}, std::nullopt, {}); }), message);
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert({video}, {}, Format::mp4, {}, std::nullopt, {}); }), message);
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert({video}, {version}, Format::mov, {}, std::nullopt, {}); }), message);
    EXPECT_EQ(failureOf([&] { MediaFileStore::convert({unidentified}, {version}, Format::mp4, {}, std::nullopt, {}); }),
        message);
}

// An estimate of 104857600 bytes (100 MiB) needs 142606336 free (136 MiB), and one byte less is
// refused. Small or missing estimates still need 33554432 bytes (32 MiB). When the free space is
// unknown, even a huge estimate is accepted.
TEST(MediaFileStoreTest, theSpaceCheckKeepsAMargin)
{
    const FileUrl folder = FileUrl::fromPath(QStringLiteral("/volumes/Backup"));
    const QString message = QStringLiteral(
        "There may not be enough space in Backup. Choose another output folder or smaller output settings.");
    const auto check = [&](std::optional<std::int64_t> estimate, std::optional<std::uint64_t> available) {
        return failureOf([&] { MediaFileStore::checkSpace(folder, estimate, available); });
    };
    EXPECT_EQ(check(104857600, 142606336), QStringLiteral("(accepted)"));
    EXPECT_EQ(check(104857600, 142606335), message);
    EXPECT_EQ(check(1000000, 33554432), QStringLiteral("(accepted)"));
    EXPECT_EQ(check(1, 33554431), message);
    EXPECT_EQ(check(std::nullopt, 33554431), message);
    // An estimate near the top of the 64-bit range, where adding a margin could overflow, is
    // accepted with just the 32 MiB minimum free.
    EXPECT_EQ(check(std::int64_t{1} << 62, 33554432), QStringLiteral("(accepted)"));
    EXPECT_EQ(check(1000000000000, std::nullopt), QStringLiteral("(accepted)"));
}

// The .mp3 extension alone is not enough: inspect has to find media in the content, and plain text
// gets the same message as a damaged clip.
TEST(MediaFileStoreTest, filesThatOnlyClaimToBeMediaAreRefusedAtInspection)
{
    QTemporaryDir folder;
    const QString fake = folder.filePath(QStringLiteral("song.mp3"));
    QFile text(fake);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are the lyrics, not the song.\n");
    text.close();
    const QString unreadable = QStringLiteral(
        "This audio or video file cannot be read safely. It may be damaged, protected, or use an unsupported encoding.");
    EXPECT_EQ(failureOf([&] { MediaConverter::inspect(FileUrl::fromPath(fake)); }), unreadable);

    // A clip cut short loses the index at its end.
    const QString clip = folder.filePath(QStringLiteral("cut.mp4"));
    test::makeVideoClip(clip);
    ASSERT_EQ(::truncate(QFile::encodeName(clip).constData(), QFileInfo(clip).size() / 2), 0);
    EXPECT_EQ(failureOf([&] { MediaConverter::inspect(FileUrl::fromPath(clip)); }), unreadable);
}

} // namespace
} // namespace sorvane
