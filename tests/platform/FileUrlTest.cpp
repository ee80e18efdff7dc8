#include "platform/FileUrl.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace sorvane {
namespace {

// One table row: the input path and the four parts expected from it, as UTF-8. An empty string
// means that there is no such part, like the parent of a bare relative name.
struct PathCase {
    const char* path;
    const char* lastComponent;
    const char* parent;
    const char* stem;
    const char* extension;
};

TEST(FileUrlTest, SplitsPathsWithThePlatformsMeaning)
{
    // The extension starts after the last dot, so archive.tar.gz gives archive.tar and gz. A dot
    // at the very start or end begins no extension, which keeps .bashrc and "trailing." whole,
    // while in ..x the second dot counts and leaves a stem of one dot. Trailing slashes are
    // ignored, and the root is its own name and parent.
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
    // The trailing slash must not be doubled when a component is appended, and /tmp, which has
    // none, must get one.
    const FileUrl folder = FileUrl::fromPath(QStringLiteral("/tmp/out/"));
    EXPECT_EQ(folder.appendingPathComponent(QStringLiteral("a.txt")).path(), QStringLiteral("/tmp/out/a.txt"));
    EXPECT_EQ(FileUrl::fromPath(QStringLiteral("/tmp")).appendingPathComponent(QStringLiteral("a")).path(),
              QStringLiteral("/tmp/a"));

    const FileUrl file = FileUrl::fromPath(QStringLiteral("/tmp/report.final.doc"));
    // Only the last extension goes, so "final" stays part of the name.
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

// Every byte string is a possible file name; the text of each must encode back to exactly its bytes, and
// two names must never share a text (Qt's own decoding gives "caf\xe9" and "caf\xef\xbf\xbd" the same).
TEST(FileUrlTest, NamesThatAreNotUtf8KeepTheirBytesThroughTheirText)
{
    const QByteArray names[] = {
        QByteArray("plain.txt"),
        QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84.txt"),  // UTF-8 of two, three and four bytes
        QByteArray("caf\xe9.mp4"),                                      // Latin-1
        QByteArray("caf\xef\xbf\xbd.mp4"),                              // its misreading, a valid name of its own
        QByteArray("\xc3"),                                             // a sequence cut short
        QByteArray("\xc0\xaf \xe0\x80\xaf"),                            // longer forms of "/"
        QByteArray("\xed\xa0\x80\xed\xb0\x80"),                         // a surrogate pair written as UTF-8
        QByteArray("\xf4\x90\x80\x80 \xff\xfe"),                        // past U+10FFFF, never-valid bytes
        QByteArray("\x80\xbf"),                                         // stray continuation bytes
    };
    std::set<QString> texts;
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString text = decodeFileName(name);
        EXPECT_EQ(encodeFileName(text).toHex(), name.toHex());
        EXPECT_TRUE(texts.insert(text).second) << "shares its text with another name";
        const FileUrl url = FileUrl::fromNativePath("/in/" + name);
        EXPECT_EQ(url.nativePath().toHex(), ("/in/" + name).toHex());
        EXPECT_EQ(encodeFileName(url.lastPathComponent()).toHex(), name.toHex());
    }
    // Valid UTF-8 reads as itself, so that every name that is text shows as that text.
    EXPECT_EQ(decodeFileName("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(encodeFileName(QString::fromUtf8("caf\xc3\xa9")), QByteArray("caf\xc3\xa9"));
}

TEST(FileUrlTest, FileUrlsKeepTheirPercentEncodedBytesAndNamesStayUntidied)
{
    const std::optional<FileUrl> latin = FileUrl::fromLocalFileUrl(QUrl::fromEncoded("file:///tmp/caf%E9%20x.mp4"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->nativePath(), QByteArray("/tmp/caf\xe9 x.mp4"));
    EXPECT_EQ(FileUrl::fromLocalFileUrl(latin->toLocalFileUrl()), latin);
    const std::optional<FileUrl> local
        = FileUrl::fromLocalFileUrl(QUrl::fromLocalFile(QString::fromUtf8("/tmp/caf\xc3\xa9 100%.mp4")));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->nativePath(), QByteArray("/tmp/caf\xc3\xa9 100%.mp4"));
    EXPECT_EQ(FileUrl::fromLocalFileUrl(QUrl::fromEncoded("file://localhost/a/b")), FileUrl::fromPath(QStringLiteral("/a/b")));
    EXPECT_FALSE(FileUrl::fromLocalFileUrl(QUrl::fromEncoded("file://elsewhere/tmp/x")));
    EXPECT_FALSE(FileUrl::fromLocalFileUrl(QUrl::fromEncoded("https://example.org/x")));

    // ".." is the kernel's to resolve: with a linked folder it is not the text's parent.
    const FileUrl base = FileUrl::fromPath(QStringLiteral("/work"));
    EXPECT_EQ(FileUrl::fromPath(QStringLiteral("lnk/../x.mp4")).absolute(base).path(), QStringLiteral("/work/lnk/../x.mp4"));
    EXPECT_EQ(FileUrl::fromPath(QStringLiteral("/d/lnk/../x.mp4")).absolute(base).path(), QStringLiteral("/d/lnk/../x.mp4"));
    EXPECT_TRUE(FileUrl::workingDirectory().isAbsolute());
}

} // namespace
} // namespace sorvane
