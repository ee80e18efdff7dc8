/*
 * Checks the life of a TemporaryFolder on the real file system: its name and mode on creation, its
 * removal when the object goes out of scope, and the error when it cannot be made. Each fixture
 * test works under a parent directory that SetUp creates and TearDown deletes. The last test
 * covers userTemporaryDirectory, which depends on the TMPDIR variable and so changes the
 * environment of the whole process.
 */
#include "platform/TemporaryFolder.h"

#include "platform/Cancellation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace sorvane {
namespace {

class TemporaryFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test processes that run at the same time out of each other's
        // directories.
        m_parent = QDir::tempPath() + QStringLiteral("/sorvane-tmp-test-") + QString::number(::getpid());
        ASSERT_TRUE(QDir().mkpath(m_parent));
    }
    void TearDown() override { QDir(m_parent).removeRecursively(); }

    QString m_parent;
};

TEST_F(TemporaryFolderTest, IsPrivateAndNamedWithPrefixAndUuid)
{
    // With no mask, the mode seen below is the one create asked for; a mask of 077 would turn even
    // 0777 into 0700 and hide a mistake. The mask belongs to the whole process, so it is put back
    // at once.
    const mode_t previousMask = ::umask(0);
    TemporaryFolder folder = TemporaryFolder::create(QStringLiteral("SRN-Word-"), m_parent);
    ::umask(previousMask);
    const QString name = folder.url().lastPathComponent();
    ASSERT_TRUE(name.startsWith(QStringLiteral("SRN-Word-")));
    // The prefix has 9 characters and a UUID without braces has 36.
    EXPECT_EQ(name.size(), 9 + 36);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder.url().path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(TemporaryFolderTest, IsRemovedWithItsContentsOnEveryPath)
{
    QString normalPath;
    {
        TemporaryFolder folder = TemporaryFolder::create(QStringLiteral("SRN-HTML-"), m_parent);
        normalPath = folder.url().path();
        ASSERT_TRUE(QDir().mkpath(normalPath + QStringLiteral("/parts/word")));
        // Declared after the folder, so the file is closed before the folder is removed.
        QFile file(normalPath + QStringLiteral("/parts/word/document.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<x/>");
    }
    EXPECT_FALSE(QFileInfo::exists(normalPath));

    QString thrownPath;
    try {
        TemporaryFolder folder = TemporaryFolder::create(QStringLiteral("SRN-HTML-"), m_parent);
        thrownPath = folder.url().path();
        std::stop_source source;
        // The stop is requested before the scope opens, so checkCancellation throws at once and
        // unwinding destroys the folder before the handler runs.
        source.request_stop();
        CancellationScope scope(source.get_token());
        checkCancellation();
    } catch (const CancellationError&) {
    }
    EXPECT_FALSE(thrownPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(thrownPath));
}

TEST_F(TemporaryFolderTest, RemovalDoesNotFollowSymbolicLinks)
{
    // The link's target lies beside the temporary folder, not in it, so only following the link
    // could delete keep.txt.
    const QString outside = m_parent + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile keep(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    {
        TemporaryFolder folder = TemporaryFolder::create(QStringLiteral("SRN-Word-"), m_parent);
        ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                            QFile::encodeName(folder.url().path() + QStringLiteral("/link")).constData()),
                  0);
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

TEST_F(TemporaryFolderTest, FailsWithThePosixErrorWhenTheParentIsMissing)
{
    try {
        TemporaryFolder::create(QStringLiteral("SRN-Word-"), m_parent + QStringLiteral("/missing"));
        FAIL() << "created a folder in a missing parent";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST(UserTemporaryDirectoryTest, FollowsTmpdirWithoutTrailingSlash)
{
    // A null value means TMPDIR was unset, which differs from empty; in that case it simply stays
    // unset at the end.
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/var/tmp/");
    EXPECT_EQ(userTemporaryDirectory(), QStringLiteral("/var/tmp"));
    qunsetenv("TMPDIR");
    EXPECT_EQ(userTemporaryDirectory(), QStringLiteral("/tmp"));
    if (!saved.isNull())
        qputenv("TMPDIR", saved);
}

} // namespace
} // namespace sorvane
