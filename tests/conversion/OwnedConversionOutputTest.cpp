#include "conversion/OwnedConversionOutput.h"

#include "conversion/OutputRemoval.h"
#include "conversion/OwnedOutputDirectory.h"
#include "platform/ConversionError.h"
#include "UnprivilegedRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates a new file at the path the way the system does and records it.
OwnedConversionOutput create(const QString& path, std::shared_ptr<const OwnedOutputDirectory> directory = nullptr)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    OwnedConversionOutput output = OwnedConversionOutput::record(FileUrl::fromPath(path), fd, std::move(directory));
    ::close(fd);
    return output;
}

// Another file takes the name. It is made while the old one still exists, so that it cannot be given the
// inode number the old one frees.
void replaceWithAnotherFile(const QString& path)
{
    const QString newcomer = path + QStringLiteral(".new");
    QFile file(newcomer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone else's");
    file.close();
    ASSERT_EQ(::rename(native(newcomer).constData(), native(path).constData()), 0);
}

std::errc openFailure(const QString& path)
{
    try {
        OwnedOutputDirectory::open(FileUrl::fromPath(path));
    } catch (const std::system_error& error) {
        return static_cast<std::errc>(error.code().value());
    }
    return std::errc();
}

TEST(OwnedOutputDirectoryTest, holdsTheFolderItOpened)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const auto directory = OwnedOutputDirectory::open(FileUrl::fromPath(folder));
    struct stat status {};
    ASSERT_EQ(::stat(native(folder).constData(), &status), 0);
    EXPECT_EQ(directory->inode(), status.st_ino);
    EXPECT_EQ(directory->device(), status.st_dev);
    EXPECT_TRUE(directory->isUnchanged());
    EXPECT_EQ(::fcntl(directory->descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

    // Another folder under the same path is not the held one.
    ASSERT_TRUE(QDir().rename(folder, parent.filePath(QStringLiteral("moved"))));
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(directory->isUnchanged());
    ASSERT_TRUE(QDir().rmdir(folder));
    EXPECT_FALSE(directory->isUnchanged());
}

TEST(OwnedOutputDirectoryTest, refusesLinksFilesAndMissingFoldersWithThePosixError)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = parent.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(native(folder).constData(), native(link).constData()), 0);
    const QString file = parent.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(openFailure(link), std::errc::not_a_directory);
    EXPECT_EQ(openFailure(file), std::errc::not_a_directory);
    EXPECT_EQ(openFailure(parent.filePath(QStringLiteral("missing"))), std::errc::no_such_file_or_directory);
}

TEST(OwnedOutputDirectoryTest, aFolderThatMayNotBeSearchedGetsTheAccessSentence)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(folder));
    if (test::runsAsSuperuser()) {
        // The parent must be open to the user the open runs as; the folder is that user's, closed to it.
        ASSERT_EQ(::chmod(native(parent.path()).constData(), 0711), 0);
        ASSERT_EQ(::chown(native(folder).constData(), test::nobody, test::nobody), 0);
    }
    ASSERT_EQ(::chmod(native(folder).constData(), 0600), 0);
    EXPECT_EQ(test::runUnprivileged([&] { OwnedOutputDirectory::open(FileUrl::fromPath(folder)); }),
        QStringLiteral("The output folder is not accessible. Allow access if the system asks, or choose another folder."));
    ::chmod(native(folder).constData(), 0700);
}

TEST(OwnedConversionOutputTest, withoutAFolderOnlyTheRecordedFileIsRemoved)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.png"));
    const OwnedConversionOutput output = create(path);
    EXPECT_TRUE(output.isUnchanged());
    EXPECT_TRUE(output.remove());
    EXPECT_FALSE(QFile::exists(path));
    // Gone already: still a success.
    EXPECT_TRUE(output.remove());
    EXPECT_FALSE(output.isUnchanged());

    const OwnedConversionOutput replaced = create(path);
    replaceWithAnotherFile(path);
    EXPECT_FALSE(replaced.isUnchanged());
    EXPECT_TRUE(replaced.remove());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(OwnedConversionOutputTest, aSymbolicLinkInItsPlaceIsLeftAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("out.png"));
    const QString target = folder.filePath(QStringLiteral("target"));
    const OwnedConversionOutput output = create(path);
    // The link points at the recorded file itself, under another name: following it would match.
    ASSERT_EQ(::rename(native(path).constData(), native(target).constData()), 0);
    ASSERT_EQ(::symlink(native(target).constData(), native(path).constData()), 0);
    EXPECT_FALSE(output.isUnchanged());
    EXPECT_TRUE(output.remove());
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST(OwnedConversionOutputTest, withAHeldFolderTheFolderMustStillBeThere)
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const auto directory = OwnedOutputDirectory::open(FileUrl::fromPath(folder));
    const OwnedConversionOutput output = create(folder + QStringLiteral("/clip.mp4"), directory);
    EXPECT_TRUE(output.isUnchanged());

    // The folder moves away and another one with a copy of the name takes its place.
    const QString moved = parent.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QDir().mkdir(folder));
    QFile(folder + QStringLiteral("/clip.mp4")).open(QIODevice::WriteOnly);
    EXPECT_FALSE(output.isUnchanged());

    // Removal works relative to the held folder, wherever it went, and leaves the newcomer alone.
    EXPECT_TRUE(output.remove());
    EXPECT_FALSE(QFile::exists(moved + QStringLiteral("/clip.mp4")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/clip.mp4")));
}

TEST(OwnedConversionOutputTest, aHeldFolderOutputReplacedByAnotherFileIsLeftAlone)
{
    QTemporaryDir folder;
    const auto directory = OwnedOutputDirectory::open(FileUrl::fromPath(folder.path()));
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    const OwnedConversionOutput output = create(path, directory);
    replaceWithAnotherFile(path);
    EXPECT_FALSE(output.isUnchanged());
    EXPECT_TRUE(output.remove());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(OutputRemovalTest, removeOutputsAnswersThoseThatStayed)
{
    QTemporaryDir folder;
    const OwnedConversionOutput first = create(folder.filePath(QStringLiteral("a.png")));
    const OwnedConversionOutput last = create(folder.filePath(QStringLiteral("c.png")));
    // A name the file system cannot even look up (longer than any name may be) fails with ENAMETOOLONG
    // rather than ENOENT, so this output counts as not removed.
    const int fd = ::open(native(folder.filePath(QStringLiteral("b.png"))).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const OwnedConversionOutput stuck
        = OwnedConversionOutput::record(FileUrl::fromPath(folder.filePath(QString(300, u'b'))), fd);
    ::close(fd);
    EXPECT_EQ(OutputRemoval::removeOutputs({first, stuck, last}), std::vector<FileUrl>{stuck.url()});
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("a.png"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("c.png"))));
    EXPECT_TRUE(OutputRemoval::removeOutputs({}).empty());
}

} // namespace
} // namespace sorvane
