/*
 * Checks the installed resources against what the program offers: the desktop entry's commands,
 * actions and file types, and the help page copied into the build. The entry is parsed by
 * readDesktopEntry() into groups of keys, and the tests look values up in that map. The MIME
 * checks compare the declared types with the system's MIME database and with the picture formats
 * Qt can read here. The folders come from the environment variables SORVANE_SOURCE_DIR and
 * SORVANE_BINARY_DIR, which must be set for the run.
 */
#include "ProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// With the variable unset the path starts at the root folder, where the entry is not expected, so
// the tests fail rather than read another file.
QString entryPath()
{
    return qEnvironmentVariable("SORVANE_SOURCE_DIR") + QStringLiteral("/Sorvane/resources/sorvane.desktop");
}

// The groups of a desktop entry with their keys; comments and blank lines are skipped.
QMap<QString, QMap<QString, QString>> readDesktopEntry(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty map, and the lookups then return empty strings that fail
    // the comparisons.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QMap<QString, QString>> groups;
    QString group;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Drops the two brackets: "[Desktop Entry]" has 15 characters, and the 13 from
            // position 1 are the name.
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Without an equals sign the index is -1, and with an empty key it is 0; both lines are
        // skipped. Only the first sign splits, so "Name=a=b" gives the value "a=b". A key that
        // comes twice in a group keeps its last value.
        if (equals > 0)
            groups[group][line.left(equals)] = line.mid(equals + 1);
    }
    return groups;
}

// Lists in a desktop entry usually end with a semicolon; skipping empty parts keeps that from
// adding an empty item.
QStringList listValue(const QString& value)
{
    return value.split(u';', Qt::SkipEmptyParts);
}

} // namespace

TEST(DesktopEntryTest, StartsTheProgramWithLocalFilesAndOffersTheTrayMenuActions)
{
    const auto groups = readDesktopEntry(entryPath());
    const auto entry = groups.value(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Sorvane"));
    // The field code %F stands for a list of local files, so several files reach one start of the
    // program.
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("sorvane %F"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), QStringLiteral("sorvane"));
    EXPECT_EQ(listValue(entry.value(QStringLiteral("Actions"))),
        (QStringList{"choose-files", "open-converter"}));
    // Each identifier listed under Actions needs a group named "Desktop Action" followed by that
    // identifier.
    const auto chooseFiles = groups.value(QStringLiteral("Desktop Action choose-files"));
    EXPECT_EQ(chooseFiles.value(QStringLiteral("Name")), QString::fromUtf8("Choose Files\u2026"));
    EXPECT_EQ(chooseFiles.value(QStringLiteral("Exec")), QStringLiteral("sorvane --choose-files"));
    const auto openConverter = groups.value(QStringLiteral("Desktop Action open-converter"));
    EXPECT_EQ(openConverter.value(QStringLiteral("Name")), QStringLiteral("Open Converter"));
    EXPECT_EQ(openConverter.value(QStringLiteral("Exec")), QStringLiteral("sorvane --open-converter"));
}

TEST(DesktopEntryTest, DeclaresEveryKindOfInputTheReadersAccept)
{
    const QStringList declared = listValue(
        readDesktopEntry(entryPath()).value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType")));
    ASSERT_FALSE(declared.isEmpty());
    const QMimeDatabase database;
    // The database turns an alias into its main type, so the entry may list a type under either
    // name.
    const auto isDeclared = [&](const QMimeType& type) {
        if (declared.contains(type.name()))
            return true;
        const QStringList aliases = type.aliases();
        return std::any_of(
            aliases.begin(), aliases.end(), [&](const QString& alias) { return declared.contains(alias); });
    };

    // The fixed part of the list; the loop below adds what this Qt installation can read, so more
    // image plugins demand more declared types.
    QStringList expected{"application/pdf", "text/plain", "text/rtf", "text/html", "application/msword",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "image/heif", "image/heic"};
    // Every picture type the picture reader opens.
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        expected.append(QString::fromLatin1(type));
    for (const QString& name : expected) {
        const QMimeType type = database.mimeTypeForName(name);
        // A type the database does not know has no aliases to try, so the entry must list exactly
        // this name.
        EXPECT_TRUE(type.isValid() ? isDeclared(type) : declared.contains(name)) << name.toStdString();
    }

    // The extensions the media inspector knows as audio or video.
    const char* mediaExtensions[] = {"mp3", "aac", "m4a", "m4b", "flac", "wav", "aif", "aiff", "aifc", "ogg",
        "opus", "mp4", "mov", "m4v", "avi", "mpg", "mpeg", "mts", "m2ts", "ts", "3gp", "3g2", "mkv", "webm", "dv",
        "wmv", "wma"};
    for (const char* extension : mediaExtensions) {
        // Some extensions name other types too (".ts" is also a translation source); one of them is enough.
        const QList<QMimeType> types =
            database.mimeTypesForFileName(QStringLiteral("clip.") + QString::fromLatin1(extension));
        // The types are looked up by name alone, so no clip has to exist.
        EXPECT_TRUE(std::any_of(types.begin(), types.end(), isDeclared)) << extension;
    }
}

TEST(DesktopEntryTest, PassesTheDesktopEntryValidator)
{
    const QString validator = QStringLiteral("/usr/bin/desktop-file-validate");
    if (!QFileInfo(validator).isExecutable())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    const test::ProgramRun run = test::runProgram({.executable = validator, .arguments = {entryPath()}});
    EXPECT_TRUE(run.outcome.isSuccess()) << run.standardOutput.toStdString() << run.standardError.toStdString();
    // The validator can succeed and still print remarks, so its output must be empty as well.
    EXPECT_EQ(run.standardOutput, QByteArray()) << run.standardOutput.toStdString();
}

TEST(HelpPageTest, IsInTheResourcesFolderOfTheBuild)
{
    QFile source(qEnvironmentVariable("SORVANE_SOURCE_DIR") + QStringLiteral("/Sorvane/resources/Help.html"));
    QFile built(qEnvironmentVariable("SORVANE_BINARY_DIR") + QStringLiteral("/share/sorvane/Help.html"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    // The page is kept because a second readAll() would start at the end of the file and return
    // nothing.
    const QByteArray page = source.readAll();
    EXPECT_EQ(built.readAll(), page);
    EXPECT_TRUE(page.contains("<title>Sorvane Help</title>"));
    EXPECT_TRUE(page.contains("never changed"));
}
