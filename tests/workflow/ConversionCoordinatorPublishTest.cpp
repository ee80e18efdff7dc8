/*
 * Exercises publishing, the step that turns artifacts held in memory into new files on disk,
 * against a real temporary folder tree. Most tests make originals and an output folder through the
 * fixture, hand ConversionCoordinator::publish one artifact list per original, and compare the
 * returned outputs or the folder's listing with what should be there. The failing runs look at two
 * things together: the sentence or exception type that reaches the caller, and whether outputs
 * written before the failure are gone again. Two tests run publish in a background task and poll
 * for a file to appear, so that they can step in while a write is under way.
 */
#include "workflow/ConversionCoordinator.h"

#include "CoordinatorTestFiles.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/Task.h"
#include "platform/UniqueFd.h"
#include "UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stop_token>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

using namespace coordinatortest;
using Artifacts = std::vector<ConversionArtifact>;

// The default bytes serve the tests that check names or failures and do not read the content back.
ConversionArtifact artifact(const QString& name, const QByteArray& data = "output bytes")
{
    return ConversionArtifact{name, data};
}

// Hidden and System are asked for so that a leftover dot file or a dangling link would also show
// up when a test expects an empty folder. A folder that does not exist gives an empty list as
// well, so the caller must know that it is there.
QStringList namesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted, so that a comparison does not depend on the order the directory returns its entries
    // in.
    names.sort();
    return names;
}

// Keeps the order of the outputs, so comparing the result also checks that they come back in batch
// order.
QStringList outputNames(const std::vector<OwnedConversionOutput>& outputs)
{
    QStringList names;
    for (const OwnedConversionOutput& output : outputs)
        names.append(output.url().lastPathComponent());
    return names;
}

// Every test runs with the usual creation mask, so that mode 0600 arrives as it is.
class ConversionCoordinatorPublishTest : public testing::Test {
protected:
    // The mask belongs to the whole process, so the earlier one is kept here and put back in
    // TearDown. With 022 a file asked for as 0600 stays 0600, while one asked for as 0666 would
    // become 0644, which lets the permission check below tell the two apart.
    void SetUp() override { m_previousMask = ::umask(022); }
    void TearDown() override { ::umask(m_previousMask); }

    // An original in a folder of the temporary tree (made when missing).
    DetectedFile original(const QString& relativePath)
    {
        const QString path = m_root.filePath(relativePath);
        // Succeeds for a folder that exists already, so several originals can share one folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, "original");
        return detectedFile(path, InputKind::image, {OutputFormat::png});
    }

    QString folder(const QString& relativePath)
    {
        const QString path = m_root.filePath(relativePath);
        QDir().mkpath(path);
        return path;
    }

    // A new fixture object is built for each test, so each starts with an empty tree, which is
    // deleted along with the object.
    QTemporaryDir m_root;
    mode_t m_previousMask = 0;
};

TEST_F(ConversionCoordinatorPublishTest, takesTheFirstFreeNameAndRecordsEveryNewFile)
{
    const QString out = folder(QStringLiteral("out"));
    // With photo.png and photo (1).png taken, the first free counter for that name is 2. README
    // has no extension, so its counter has to go at the very end.
    writeFile(out + QStringLiteral("/photo.png"), "taken");
    writeFile(out + QStringLiteral("/photo (1).png"), "taken too");
    writeFile(out + QStringLiteral("/README"), "taken");
    const DetectedFile first = original(QStringLiteral("in/photo.heic"));
    const DetectedFile second = original(QStringLiteral("in/notes.txt"));

    // The two artifacts named photo.png also collide with each other: the first takes photo
    // (2).png, and since that file then exists, the second moves on to photo (3).png. For a/b.png
    // the folder part is dropped and b.png is created directly in the output folder. The artifact
    // without bytes still becomes a file.
    const auto outputs = ConversionCoordinator::publish(
        {Artifacts{artifact(QStringLiteral("photo.png"), "first"), artifact(QStringLiteral("photo.png"), "second")},
            Artifacts{artifact(QStringLiteral("README"), "readme"), artifact(QStringLiteral("a/b.png"), "b"),
                artifact(QStringLiteral("empty.txt"), QByteArray())}},
        {first, second}, FileUrl::fromPath(out));

    EXPECT_EQ(outputNames(outputs), (QStringList{QStringLiteral("photo (2).png"), QStringLiteral("photo (3).png"),
                                        QStringLiteral("README (1)"), QStringLiteral("b.png"), QStringLiteral("empty.txt")}));
    // Reading the content back shows that the bytes went to the matching name, not just that the
    // right set of names exists.
    EXPECT_EQ(readFile(out + QStringLiteral("/photo (2).png")), "first");
    EXPECT_EQ(readFile(out + QStringLiteral("/photo (3).png")), "second");
    EXPECT_EQ(readFile(out + QStringLiteral("/README (1)")), "readme");
    EXPECT_EQ(readFile(out + QStringLiteral("/b.png")), "b");
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/empty.txt")).size(), 0);
    EXPECT_EQ(readFile(out + QStringLiteral("/photo.png")), "taken");
    for (const OwnedConversionOutput& output : outputs) {
        EXPECT_EQ(permissions(output.url().path()), 0600u) << output.url().path().toStdString();
        EXPECT_TRUE(output.isUnchanged());
        // Each holds the folder it was created in, and is removed through it.
        ASSERT_NE(output.directory(), nullptr);
        EXPECT_EQ(output.directory()->url(), FileUrl::fromPath(out));
    }
}

TEST_F(ConversionCoordinatorPublishTest, writesBesideEachOriginalWithoutAFolder)
{
    const DetectedFile first = original(QStringLiteral("a/photo.heic"));
    const DetectedFile second = original(QStringLiteral("b/scan.heic"));
    // Without a chosen folder, the list at each index goes to the folder of the original at the
    // same index, so the two outputs land in a and b.
    const auto outputs = ConversionCoordinator::publish(
        {Artifacts{artifact(QStringLiteral("photo.png"))}, Artifacts{artifact(QStringLiteral("scan.png"))}},
        {first, second}, std::nullopt);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].url().path(), m_root.filePath(QStringLiteral("a/photo.png")));
    EXPECT_EQ(outputs[1].url().path(), m_root.filePath(QStringLiteral("b/scan.png")));
    // Zero lists match zero files, so an empty batch is a valid call that returns nothing, not a
    // mismatch.
    EXPECT_TRUE(ConversionCoordinator::publish({}, {}, std::nullopt).empty());
}

TEST_F(ConversionCoordinatorPublishTest, neverOpensOrReplacesAnExistingFileOrLink)
{
    const QString out = folder(QStringLiteral("out"));
    const QString victim = m_root.filePath(QStringLiteral("victim.png"));
    writeFile(victim, "precious");
    // A link to an existing file, and a dangling link whose target would be created by a plain open.
    ASSERT_EQ(::symlink(native(victim).constData(), native(out + QStringLiteral("/photo.png")).constData()), 0);
    const QString absent = m_root.filePath(QStringLiteral("absent.png"));
    // A check that follows links would call this name free, because its target is missing. The
    // link itself occupies the name, so the counter has to go past both links to photo (2).png.
    ASSERT_EQ(::symlink(native(absent).constData(), native(out + QStringLiteral("/photo (1).png")).constData()), 0);

    const auto outputs = ConversionCoordinator::publish(
        {Artifacts{artifact(QStringLiteral("photo.png"), "new")}}, {original(QStringLiteral("in/photo.heic"))},
        FileUrl::fromPath(out));

    EXPECT_EQ(outputNames(outputs), QStringList{QStringLiteral("photo (2).png")});
    EXPECT_EQ(readFile(victim), "precious");
    // Had the dangling link been opened for creation, the new file would have appeared here,
    // outside the output folder.
    EXPECT_FALSE(QFileInfo::exists(absent));
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/photo.png")).symLinkTarget(), victim);
    EXPECT_EQ(readFile(out + QStringLiteral("/photo (2).png")), "new");
}

TEST_F(ConversionCoordinatorPublishTest, refusesNamesThatLeaveNoFileNameAndRemovesWhatItWrote)
{
    const QString out = folder(QStringLiteral("out"));
    // Each of these leaves no usable last component: it is empty, a dot entry, or contains a NUL.
    // The explicit length 3 keeps the NUL inside the string; without it the text would end after
    // "a", which is a valid name.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("pages/.."),
             QStringLiteral("/"), QString::fromUtf8("a\0b", 3)}) {
        EXPECT_EQ(failureText([&] {
            // The good name comes first, so the refused second one has an earlier output that
            // could be left behind.
            ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("good.png")), artifact(bad)}},
                {original(QStringLiteral("in/photo.heic"))}, FileUrl::fromPath(out));
        }),
            QStringLiteral("An output filename is invalid."))
            << bad.toStdString();
        // Checked in each round, since all rounds share one folder and a leftover would blur the
        // next result.
        EXPECT_TRUE(namesIn(out).isEmpty());
    }
}

TEST_F(ConversionCoordinatorPublishTest, refusesABatchThatNoLongerMatchesItsFiles)
{
    const QString out = folder(QStringLiteral("out"));
    EXPECT_EQ(failureText([&] {
        // Two lists stand against one file. The second list is empty but still counts, and the
        // valid a.png of the first must not appear either.
        ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("a.png"))}, Artifacts{}},
            {original(QStringLiteral("in/a.heic"))}, FileUrl::fromPath(out));
    }),
        QStringLiteral("The prepared batch no longer matches the selected files."));
    EXPECT_TRUE(namesIn(out).isEmpty());
}

TEST_F(ConversionCoordinatorPublishTest, aVanishedFolderOfALaterFileRemovesTheEarlierOutputs)
{
    const DetectedFile first = original(QStringLiteral("a/photo.heic"));
    const DetectedFile second = original(QStringLiteral("b/scan.heic"));
    // The folder goes after its DetectedFile was made, so the batch still matches its files and
    // the failure arises at the second file's folder.
    ASSERT_TRUE(QDir(m_root.filePath(QStringLiteral("b"))).removeRecursively());

    EXPECT_EQ(failureText([&] {
        ConversionCoordinator::publish(
            {Artifacts{artifact(QStringLiteral("photo.png")), artifact(QStringLiteral("photo.png"))},
                Artifacts{artifact(QStringLiteral("scan.png"))}},
            {first, second}, std::nullopt);
    }),
        QStringLiteral("The output folder is no longer available. Choose another folder."));
    // Both earlier outputs, photo.png and photo (1).png, are gone, while the original in the same
    // folder is left alone.
    EXPECT_EQ(namesIn(m_root.filePath(QStringLiteral("a"))), QStringList{QStringLiteral("photo.heic")});

    // A chosen folder that is a file is no folder either.
    const QString notAFolder = m_root.filePath(QStringLiteral("plain"));
    writeFile(notAFolder, "x");
    EXPECT_EQ(failureText([&] {
        ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("photo.png"))}}, {first},
            FileUrl::fromPath(notAFolder));
    }),
        QStringLiteral("The output folder is no longer available. Choose another folder."));
}

TEST_F(ConversionCoordinatorPublishTest, anOpenFailureOtherThanATakenNameIsThePosixErrorAndRollsBack)
{
    const QString out = folder(QStringLiteral("out"));
    // 304 characters in all, above the 255 bytes that common file systems allow for one name.
    const QString longName = QString(300, u'n') + QStringLiteral(".png");
    // Caught by hand because the exception's type and code matter here, not its text: an error the
    // counter cannot solve must come through as a system_error.
    try {
        ConversionCoordinator::publish(
            {Artifacts{artifact(QStringLiteral("first.png")), artifact(longName)}},
            {original(QStringLiteral("in/photo.heic"))}, FileUrl::fromPath(out));
        FAIL() << "published a name longer than the file system allows";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::filename_too_long);
    }
    EXPECT_TRUE(namesIn(out).isEmpty());
}

TEST_F(ConversionCoordinatorPublishTest, tenThousandTakenNamesLeaveNoFreeName)
{
    const QString out = folder(QStringLiteral("out"));
    // Counter 0 stands for the plain name, so the loop takes photo.png and photo (1).png up to
    // photo (9999).png, 10000 names in all.
    for (int counter = 0; counter <= 9999; ++counter) {
        const QString name = counter == 0 ? QStringLiteral("photo.png") : QStringLiteral("photo (%1).png").arg(counter);
        // O_EXCL makes the open fail if the name exists, so each round is sure to add a new file.
        // The descriptor is closed in the same round, as thousands of open ones could exceed the
        // process limit.
        const int fd = ::open(native(out + u'/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    writeFile(out + QStringLiteral("/other.png"), "");
    EXPECT_EQ(failureText([&] {
        // fresh.png finds its name free and comes before the failing artifact, so it has to be
        // rolled back.
        ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("fresh.png")), artifact(QStringLiteral("photo.png"))}},
            {original(QStringLiteral("in/photo.heic"))}, FileUrl::fromPath(out));
    }),
        QStringLiteral("Could not find a free output name. Choose another folder."));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/fresh.png")));
    // The 10000 taken names plus other.png: the rollback removed no file that it had not created.
    EXPECT_EQ(namesIn(out).size(), 10001);
}

TEST_F(ConversionCoordinatorPublishTest, theCleanUpNamesTheOutputsThatStayed)
{
    // Outputs in two folders; the first folder is then replaced by a plain file, so that its outputs can no
    // longer be examined (even by a privileged user) and stay.
    const QString kept = folder(QStringLiteral("kept"));
    const QString gone = folder(QStringLiteral("gone"));
    std::vector<OwnedConversionOutput> created;
    // The output that can be removed sits between the two that cannot, so the clean-up must carry
    // on after a failure and still report both names in order.
    for (const QString& path : {kept + QStringLiteral("/a.png"), gone + QStringLiteral("/c.png"), kept + QStringLiteral("/b.png")}) {
        // The descriptor closes at the end of each round, after record has used it to note which
        // file was created.
        const UniqueFd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        created.push_back(OwnedConversionOutput::record(FileUrl::fromPath(path), fd.get()));
    }
    // The files live on under moved, but their recorded paths now lead through a plain file.
    ASSERT_EQ(::rename(native(kept).constData(), native(m_root.filePath(QStringLiteral("moved"))).constData()), 0);
    writeFile(kept, "a plain file where the folder was");

    const auto failure = std::make_exception_ptr(ConversionError(QStringLiteral("The disk is full.")));
    EXPECT_EQ(failureText([&] { ConversionCoordinator::removeAndThrow(created, failure); }),
        QStringLiteral("The disk is full. Some incomplete output files could not be removed: a.png, b.png"));
    EXPECT_FALSE(QFileInfo::exists(gone + QStringLiteral("/c.png")));

    // When everything went, the error passes unchanged, of its own type.
    const auto posix = std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category()));
    try {
        // This output, c.png, was already removed by the call above. A file that is no longer
        // there counts as gone, so nothing is added to the error.
        ConversionCoordinator::removeAndThrow({created[1]}, posix);
        FAIL() << "the clean-up did not throw";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    }
}

TEST_F(ConversionCoordinatorPublishTest, aCancelledTaskCreatesNothing)
{
    const QString out = folder(QStringLiteral("out"));
    std::stop_source stop;
    // Requested before the scope is set up, so publish meets a cancelled token from its start.
    stop.request_stop();
    const CancellationScope scope(stop.get_token());
    EXPECT_THROW(ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("a.png"))}},
                     {original(QStringLiteral("in/a.heic"))}, FileUrl::fromPath(out)),
        CancellationError);
    EXPECT_TRUE(namesIn(out).isEmpty());
}

TEST_F(ConversionCoordinatorPublishTest, aCancellationWhileWritingLeavesNothingBehind)
{
    const QString out = folder(QStringLiteral("out"));
    const DetectedFile first = original(QStringLiteral("in/a.heic"));
    const DetectedFile second = original(QStringLiteral("in/b.heic"));
    // Enough pieces that the cancellation lands while the second output is still being written.
    const QByteArray large(64 * 1048576, 'x');
    // The lambda refers to the test's local variables, so the task must end before they do;
    // task.value() below waits for that.
    const auto task = Task<std::vector<OwnedConversionOutput>>::detached(TaskPriority::userInitiated, [&] {
        return ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("a.png"), "small")},
                                                  Artifacts{artifact(QStringLiteral("b.png"), large)}},
            {first, second}, FileUrl::fromPath(out));
    });
    const QByteArray secondOutput = native(out + QStringLiteral("/b.png"));
    // Waits until the second output exists, which means it has been created but hardly filled. The
    // check for a finished task keeps the loop from running forever if publishing fails before it
    // gets there.
    while (::access(secondOutput.constData(), F_OK) != 0 && !task.isFinished()) {
    }
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
    // Covers both files: a.png, which was complete, and b.png, which was cut off in the middle.
    EXPECT_TRUE(namesIn(out).isEmpty());
}

TEST_F(ConversionCoordinatorPublishTest, picturesAndTextIdentifiedConvertedAndPublishedBesideTheirOriginals)
{
    const QString in = folder(QStringLiteral("in"));
    writeFile(in + QStringLiteral("/photo.png"), pngPicture(8, 6));
    writeFile(in + QStringLiteral("/notes.txt"), "Plain words.\n");
    std::vector<DetectedFile> files;
    for (const QString& name : {QStringLiteral("photo.png"), QStringLiteral("notes.txt")})
        files.push_back(ConversionCoordinator::identify(FileUrl::fromPath(in + u'/' + name)).file);
    // Runs the real steps one after another with no prepared artifacts. The result has one list
    // per file in the order of files, which is what publish needs to pair them up again.
    const auto artifacts = ConversionCoordinator::convert(files, OutputFormat::pdf, ConversionOptions{});
    const auto outputs = ConversionCoordinator::publish(artifacts, files, std::nullopt);

    EXPECT_EQ(outputNames(outputs), (QStringList{QStringLiteral("photo.pdf"), QStringLiteral("notes.pdf")}));
    // Each source gives one PDF here, so index 0 of its list is the artifact to compare; at()
    // would throw if the list were empty.
    for (std::size_t index = 0; index < outputs.size(); ++index)
        EXPECT_EQ(readFile(outputs[index].url().path()), artifacts[index].at(0).data);
    EXPECT_EQ(readFile(in + QStringLiteral("/notes.txt")), "Plain words.\n");
}

// The folder is renamed while the first output is written and a link to another folder put in its place: the
// batch ends with the folder sentence, and nothing of it stays, neither in the moved folder (which the
// rollback reaches through the held descriptor) nor behind the link.
TEST_F(ConversionCoordinatorPublishTest, aFolderMovedOrSwappedForALinkBetweenTwoOutputsKeepsNothingAnywhere)
{
    // Both rounds use the same paths, so the first must clear them before the second begins.
    for (const bool swapForLink : {false, true}) {
        SCOPED_TRACE(swapForLink ? "swapped for a link" : "moved");
        const QString out = folder(QStringLiteral("out"));
        const QString moved = m_root.filePath(QStringLiteral("moved"));
        const QString elsewhere = folder(QStringLiteral("elsewhere"));
        const DetectedFile page = original(QStringLiteral("in/scan.pdf"));
        // A first output large enough to be written in many pieces, so that the folder moves before the next.
        const QByteArray large(64 * 1048576, 'x');
        const auto task = Task<std::vector<OwnedConversionOutput>>::detached(TaskPriority::userInitiated, [&] {
            return ConversionCoordinator::publish({Artifacts{artifact(QStringLiteral("scan-page-001.png"), large),
                                                      artifact(QStringLiteral("scan-page-002.png"), "second"),
                                                      artifact(QStringLiteral("scan-page-003.png"), "third")}},
                {page}, FileUrl::fromPath(out));
        });
        const QByteArray firstOutput = native(out + QStringLiteral("/scan-page-001.png"));
        // As soon as the first output has a name, its folder is moved away, while most of its 64
        // MiB are still to be written.
        while (::access(firstOutput.constData(), F_OK) != 0 && !task.isFinished()) {
        }
        // A rename leaves open descriptors valid, so the write under way goes on inside the moved
        // folder even though the old path no longer leads there.
        ASSERT_EQ(::rename(native(out).constData(), native(moved).constData()), 0);
        if (swapForLink) {
            // Now the old path works again but leads to a different folder. Checking that a folder
            // exists there would not be enough to notice the swap.
            ASSERT_EQ(::symlink(native(elsewhere).constData(), native(out).constData()), 0);
        }

        EXPECT_EQ(failureText([&] { task.value(); }),
            QStringLiteral("The output folder is no longer available. Choose another folder."));
        EXPECT_TRUE(namesIn(moved).isEmpty()) << namesIn(moved).join(u' ').toStdString();
        EXPECT_TRUE(namesIn(elsewhere).isEmpty()) << namesIn(elsewhere).join(u' ').toStdString();
        ASSERT_TRUE(QDir(moved).removeRecursively());
        // In the link round QFile::remove deletes the link and not its target. In the other round
        // nothing is left at that path, so it fails and removeRecursively reports success for the
        // missing folder.
        ASSERT_TRUE(QFile::remove(out) || QDir(out).removeRecursively());
    }
}

// A folder one may write into but not list (mode 0300) takes every output: the sync of its entries, which
// needs it opened for reading, is left out there rather than failing the finished batch.
TEST_F(ConversionCoordinatorPublishTest, aFolderThatMayBeWrittenButNotListedKeepsItsOutputs)
{
    const QString out = folder(QStringLiteral("write-only"));
    const DetectedFile first = original(QStringLiteral("in/a.heic"));
    // Permission bits do not hold back a superuser, so publishing has to run as another user for
    // mode 0300 to have any effect.
    if (test::runsAsSuperuser()) {
        // The way there must be open to the user the publishing runs as.
        ASSERT_EQ(::chmod(native(m_root.path()).constData(), 0711), 0);
        // Made the owner, so that the owner bits of 0300 are the ones that apply to that user.
        ASSERT_EQ(::chown(native(out).constData(), test::nobody, test::nobody), 0);
    }
    ASSERT_EQ(::chmod(native(out).constData(), 0300), 0);
    // Returns the failure as text; an empty text means that the whole batch went through.
    const QString failure = test::runUnprivileged([&] {
        ConversionCoordinator::publish(
            {Artifacts{artifact(QStringLiteral("a.png"), "first"), artifact(QStringLiteral("b.png"), "second")}},
            {first}, FileUrl::fromPath(out));
    });
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Listing is allowed again so that an ordinary user can delete the temporary tree afterwards.
    ASSERT_EQ(::chmod(native(out).constData(), 0700), 0);
    EXPECT_EQ(readFile(out + QStringLiteral("/a.png")), "first");
    EXPECT_EQ(readFile(out + QStringLiteral("/b.png")), "second");
}

} // namespace
} // namespace sorvane
