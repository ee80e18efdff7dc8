#include "platform/FileUrl.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

struct PathCase {
    const char* path;
    const char* lastComponent;
    const char* parent;
    const char* stem;
    const char* extension;
};

TEST(FileUrlTest, SplitsPathsWithThePlatformsMeaning)
{
    const PathCase cases[] = {
        {"/home/ana/photo.png", "photo.png", "/home/ana", "photo", "png"},
        {"/home/ana/", "ana", "/home", "ana", ""},
        {"/home/ana//", "ana", "/home", "ana", ""},
        {"/photo.png", "photo.png", "/", "photo", "png"},
        {"/", "/", "/", "/", ""},
        {"archive.tar.gz", "archive.tar.gz", "", "archive.tar", "gz"},
        {"/a/README", "README", "/a", "README", ""},
        {"/a/.bashrc", ".bashrc", "/a", ".bashrc", ""},
        {"/a/trailing.", "trailing.", "/a", "trailing.", ""},
        {"/a/..x", "..x", "/a", ".", "x"},
        {"/a/Résumé.docx", "Résumé.docx", "/a", "Résumé", "docx"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const FileUrl url = FileUrl::fromPath(QString::fromUtf8(c.path));
        EXPECT_EQ(url.lastPathComponent(), QString::fromUtf8(c.lastComponent));
        EXPECT_EQ(url.deletingLastPathComponent().path(), QString::fromUtf8(c.parent));
        EXPECT_EQ(url.stem(), QString::fromUtf8(c.stem));
        EXPECT_EQ(url.pathExtension(), QString::fromUtf8(c.extension));
    }
}

TEST(FileUrlTest, AppendsAndReplacesComponentsAndExtensions)
{
    const FileUrl folder = FileUrl::fromPath(QStringLiteral("/tmp/out/"));
    EXPECT_EQ(folder.appendingPathComponent(QStringLiteral("a.txt")).path(), QStringLiteral("/tmp/out/a.txt"));
    EXPECT_EQ(FileUrl::fromPath(QStringLiteral("/tmp")).appendingPathComponent(QStringLiteral("a")).path(),
              QStringLiteral("/tmp/a"));

    const FileUrl file = FileUrl::fromPath(QStringLiteral("/tmp/report.final.doc"));
    EXPECT_EQ(file.deletingPathExtension().path(), QStringLiteral("/tmp/report.final"));
    EXPECT_EQ(file.deletingPathExtension().appendingPathExtension(QStringLiteral("pdf")).path(),
              QStringLiteral("/tmp/report.final.pdf"));
    // A name without an extension is kept whole, so the new extension is added, not substituted.
    const FileUrl hidden = FileUrl::fromPath(QStringLiteral("/tmp/.profile"));
    EXPECT_EQ(hidden.deletingPathExtension().appendingPathExtension(QStringLiteral("rtf")).path(),
              QStringLiteral("/tmp/.profile.rtf"));
}

TEST(FileUrlTest, SplitsBareNames)
{
    EXPECT_EQ(splitFileName(QStringLiteral("photo (1).png")).stem, QStringLiteral("photo (1)"));
    EXPECT_EQ(splitFileName(QStringLiteral("photo (1).png")).extension, QStringLiteral("png"));
    EXPECT_EQ(splitFileName(QStringLiteral("README")).extension, QString());
    EXPECT_EQ(splitFileName(QString()).stem, QString());
}

} // namespace
} // namespace sorvane
