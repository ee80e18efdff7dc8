/*
 * Checks the cache that gives each listed file an icon: the theme's icon for the type its name
 * suggests, else the icon of the type's group, else a document drawn in the given ink. The files
 * are never created, so only their paths can lead to an icon. Tests that depend on the theme keep
 * an IconThemeFolder alive while they ask, because it changes the icon theme of the whole
 * application.
 */
#include "ui/FileIconCache.h"

#include "ui/Symbol.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// Only the path varies. The description says PNG image even for a .csv or .flac path, so an icon
// that fits such a name cannot have come from the description.
DetectedFile fileAt(const QString& path)
{
    return DetectedFile(FileUrl::fromPath(path), InputKind::image, QStringLiteral("PNG image"), 10, 1, QSizeF(1, 1),
        {OutputFormat::jpeg}, std::nullopt);
}

// A small icon theme with one icon for PNG pictures and one for the generic text group.
class IconThemeFolder {
public:
    IconThemeFolder()
    {
        const QDir root(m_folder.path());
        root.mkpath(QStringLiteral("tester/16x16/mimetypes"));
        QFile index(root.filePath(QStringLiteral("tester/index.theme")));
        if (index.open(QIODevice::WriteOnly))
            index.write("[Icon Theme]\nName=tester\nDirectories=16x16/mimetypes\n\n[16x16/mimetypes]\nSize=16\n");
        // Closed here so that the index is fully written before Qt is pointed at the theme below.
        index.close();
        for (const char* name : {"image-png", "text-x-generic"}) {
            QImage square(16, 16, QImage::Format_ARGB32);
            square.fill(Qt::red);
            square.save(root.filePath(QStringLiteral("tester/16x16/mimetypes/") + QString::fromLatin1(name) + ".png"));
        }
        m_savedPaths = QIcon::themeSearchPaths();
        m_savedTheme = QIcon::themeName();
        // The search paths are replaced, not extended, so that themes installed on the machine do
        // not supply icons.
        QIcon::setThemeSearchPaths({m_folder.path()});
        QIcon::setThemeName(QStringLiteral("tester"));
    }

    // This body runs before m_folder is destroyed, so the application stops using the folder
    // before it is deleted.
    ~IconThemeFolder()
    {
        QIcon::setThemeSearchPaths(m_savedPaths);
        QIcon::setThemeName(m_savedTheme);
    }

private:
    QTemporaryDir m_folder;
    QStringList m_savedPaths;
    QString m_savedTheme;
};

} // namespace

TEST(FileIconCacheTest, TakesTheThemeIconOfTheTypeTheNameSuggests)
{
    const IconThemeFolder theme;
    FileIconCache cache;
    // The file does not exist: its name alone chooses the icon.
    EXPECT_EQ(cache.iconFor(fileAt(QStringLiteral("/nowhere/a.png")), Qt::gray).name(), QStringLiteral("image-png"));
    // No icon of its own in the theme: its group's.
    EXPECT_EQ(cache.iconFor(fileAt(QStringLiteral("/nowhere/notes.csv")), Qt::gray).name(),
        QStringLiteral("text-x-generic"));
}

TEST(FileIconCacheTest, DrawsADocumentWhenTheThemeHasNothing)
{
    const IconThemeFolder theme;
    FileIconCache cache;
    const QIcon icon = cache.iconFor(fileAt(QStringLiteral("/nowhere/song.flac")), QColor(90, 90, 90));
    // A drawn icon has no theme name to check, so the pixels are compared, both in one format so
    // that only the picture counts.
    EXPECT_EQ(icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
        symbolIcon(Symbol::doc, QColor(90, 90, 90)).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32));
}

// After a change of appearance the drawn document is asked for in the new ink, and drawn in it; a theme's
// icon stays as it is.
TEST(FileIconCacheTest, DrawsTheDocumentAgainInANewInk)
{
    const IconThemeFolder theme;
    FileIconCache cache;
    const DetectedFile song = fileAt(QStringLiteral("/nowhere/song.flac"));
    const DetectedFile picture = fileAt(QStringLiteral("/nowhere/a.png"));
    const auto picture32 = [](const QIcon& icon) {
        return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QIcon dark = cache.iconFor(song, QColor(30, 30, 30));
    const QIcon light = cache.iconFor(song, QColor(230, 230, 230));
    EXPECT_EQ(picture32(light), picture32(symbolIcon(Symbol::doc, QColor(230, 230, 230))));
    EXPECT_NE(picture32(light), picture32(dark));
    EXPECT_EQ(cache.iconFor(picture, Qt::black).name(), QStringLiteral("image-png"));
    EXPECT_EQ(cache.iconFor(picture, Qt::white).name(), QStringLiteral("image-png"));
    // Four requests for two files leave two entries: a new ink replaces a file's icon and does not
    // add another.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(FileIconCacheTest, LooksUpEachFileOnceAndForgetsFilesNoLongerListed)
{
    FileIconCache cache;
    const DetectedFile first = fileAt(QStringLiteral("/nowhere/a.png"));
    const DetectedFile second = fileAt(QStringLiteral("/nowhere/b.png"));
    const QIcon icon = cache.iconFor(first, Qt::gray);
    // An equal cache key means that the stored icon was handed out again.
    EXPECT_EQ(cache.iconFor(first, Qt::gray).cacheKey(), icon.cacheKey());
    cache.iconFor(second, Qt::gray);
    EXPECT_EQ(cache.size(), 2u);
    const std::vector<DetectedFile> listed{second};
    cache.retainOnly(listed);
    EXPECT_EQ(cache.size(), 1u);
    // The first file was dropped by retainOnly, so it is looked up anew and gets an icon with
    // another key.
    EXPECT_NE(cache.iconFor(first, Qt::gray).cacheKey(), icon.cacheKey());
}
