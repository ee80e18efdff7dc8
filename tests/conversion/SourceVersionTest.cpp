/*
 * Checks when two readings of a file on disk count as the same version. The tests call
 * SourceVersion::of before and after a change and compare the results as a whole and field by
 * field. The changes are made with POSIX calls in a temporary folder, so that one property moves
 * while others are held still.
 */
#include "conversion/SourceVersion.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace sorvane {
namespace {

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on and fails later at the
// path it expected. The bytes are flushed when QFile is destroyed on return; callers examine the
// path right afterwards.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(SourceVersionTest, recordsSizeTimeAndIdentity)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.wav"));
    writeFile(path, "12345");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    const SourceVersion version = SourceVersion::of(FileUrl::fromPath(path));
    EXPECT_EQ(version.size, 5u);
    EXPECT_EQ(version.fileNumber, status.st_ino);
    EXPECT_EQ(version.volumeNumber, status.st_dev);
    EXPECT_NE(version.modified, SourceVersion::distantPast);
    EXPECT_EQ(SourceVersion::of(FileUrl::fromPath(path)), version);
}

TEST(SourceVersionTest, aNewModificationTimeAloneMakesANewVersion)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.wav"));
    writeFile(path, "12345");
    const SourceVersion before = SourceVersion::of(FileUrl::fromPath(path));
    // Access and modification time in seconds since 1970. This one lies in 2001, far from the time
    // the file was just written, so the clock's resolution can't hide the change.
    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    const SourceVersion after = SourceVersion::of(FileUrl::fromPath(path));
    EXPECT_NE(after, before);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.fileNumber, before.fileNumber);
}

TEST(SourceVersionTest, aReplacedFileOfTheSameSizeIsANewVersion)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.wav"));
    const QString other = folder.filePath(QStringLiteral("b.wav"));
    writeFile(path, "12345");
    writeFile(other, "54321");
    const SourceVersion before = SourceVersion::of(FileUrl::fromPath(path));
    // Same size and the same modification time; only the file number tells them apart.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The access time comes first, then the modification time. Copying the timespec values keeps
    // the nanoseconds; whole seconds would leave the files apart in time, and the file number
    // would no longer be what decides.
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
    // Both files exist until this call, so their inode numbers must differ. Deleting and rewriting
    // a.wav could give the new file the old number again.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    const SourceVersion after = SourceVersion::of(FileUrl::fromPath(path));
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.modified, before.modified);
    EXPECT_NE(after, before);
}

TEST(SourceVersionTest, aMissingFileThrowsThePosixError)
{
    QTemporaryDir folder;
    try {
        SourceVersion::of(FileUrl::fromPath(folder.filePath(QStringLiteral("missing"))));
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// A linked original is versioned as the file it reaches, so touching the target or pointing the link
// elsewhere is a change; a link that reaches nothing cannot be examined.
TEST(SourceVersionTest, followsSymbolicLinks)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("a.wav"));
    const QString other = folder.filePath(QStringLiteral("b.wav"));
    const QString link = folder.filePath(QStringLiteral("link.wav"));
    writeFile(target, "12345");
    writeFile(other, "123");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const SourceVersion throughLink = SourceVersion::of(FileUrl::fromPath(link));
    EXPECT_EQ(throughLink, SourceVersion::of(FileUrl::fromPath(target)));
    EXPECT_EQ(throughLink.size, 5u);

    struct utimbuf times {1000000000, 1000000000};
    ASSERT_EQ(::utime(QFile::encodeName(target).constData(), &times), 0);
    const SourceVersion touched = SourceVersion::of(FileUrl::fromPath(link));
    EXPECT_NE(touched, throughLink);

    // The old link has to go first, as symlink fails with EEXIST when the name is taken.
    ASSERT_EQ(::unlink(QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(SourceVersion::of(FileUrl::fromPath(link)), SourceVersion::of(FileUrl::fromPath(other)));

    // The link itself remains but now leads nowhere, so following it gives ENOENT just as a
    // missing file does.
    ASSERT_EQ(::unlink(QFile::encodeName(other).constData()), 0);
    try {
        SourceVersion::of(FileUrl::fromPath(link));
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

} // namespace
} // namespace sorvane
