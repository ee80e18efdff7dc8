/*
 * Checks how MediaToolchain composes the paths of ffmpeg and ffprobe, and when fromResources
 * accepts what it finds under SORVANE_RESOURCES. For each table row the test builds a new
 * resources folder, fills it through makeEntry, points the variable at it with ResourcesOverride
 * and compares either the paths found or the error text. The folder has to be complete before
 * fromResources is called.
 */
#include "media/MediaToolchain.h"

#include "platform/ConversionError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace sorvane {
namespace {

// Expected only when the resources folder itself does not exist. Once it exists, every other
// failing row expects the second message, even if MediaTools is absent.
const std::string missingMessage =
    "The bundled media tools are missing. Reinstall the app from your protected download.";
const std::string cannotRunMessage =
    "The bundled media tools are missing or cannot run. Reinstall the app from your protected download.";

// Points SORVANE_RESOURCES somewhere for one test and puts the previous value back afterwards.
class ResourcesOverride {
public:
    explicit ResourcesOverride(const QString& folder)
    {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after setenv.
        if (const char* value = std::getenv(name))
            m_previous = value;
        ::setenv(name, QFile::encodeName(folder).constData(), 1);
    }
    ~ResourcesOverride()
    {
        // An empty optional means the variable was not set at all, which is restored by removing
        // it; a variable set to an empty text gets that text back.
        if (m_previous)
            ::setenv(name, m_previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A copy would restore the environment twice.
    ResourcesOverride(const ResourcesOverride&) = delete;
    ResourcesOverride& operator=(const ResourcesOverride&) = delete;

private:
    static constexpr const char* name = "SORVANE_RESOURCES";
    std::optional<std::string> m_previous;
};

// The kinds differ in what a lookup sees: readOnly is a regular file without execute permission,
// and the two links differ in whether their target exists.
enum class Entry { none, executable, readOnly, folder, linkToExecutable, danglingLink };

// Makes toolsFolder/name the given kind of entry.
void makeEntry(const QString& toolsFolder, const QString& name, Entry entry)
{
    const QString path = toolsFolder + u'/' + name;
    const QByteArray nativePath = QFile::encodeName(path);
    switch (entry) {
    // Returns before touching the disk, so rows without a MediaTools folder can pass this kind.
    case Entry::none:
        return;
    case Entry::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        // A folder with mode 0755 has its execute bits set, so a test for those bits alone would
        // take it for a program.
        ASSERT_EQ(::chmod(nativePath.constData(), 0755), 0);
        return;
    case Entry::linkToExecutable:
        // Creates ffmpeg.real, for instance, as the real script and then ffmpeg as a link to it.
        makeEntry(toolsFolder, name + QStringLiteral(".real"), Entry::executable);
        ASSERT_TRUE(QFile::link(path + QStringLiteral(".real"), path));
        return;
    case Entry::danglingLink:
        ASSERT_TRUE(QFile::link(toolsFolder + QStringLiteral("/nowhere"), path));
        return;
    case Entry::executable:
    case Entry::readOnly: {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // The mode is set explicitly, so it does not depend on the umask of the process running
        // the test.
        ASSERT_EQ(::chmod(nativePath.constData(), entry == Entry::executable ? 0755 : 0644), 0);
        return;
    }
    }
}

// The constructor only joins names to a folder; nothing has to exist at /opt/tools for this.
TEST(MediaToolchainTest, InitAppendsTheProgramNamesToTheFolder)
{
    const MediaToolchain toolchain(FileUrl::fromPath(QStringLiteral("/opt/tools")));
    EXPECT_EQ(toolchain.ffmpeg.path().toStdString(), "/opt/tools/ffmpeg");
    EXPECT_EQ(toolchain.ffprobe.path().toStdString(), "/opt/tools/ffprobe");
}

// Both programs must be regular executable files, directly or through a link. Rows with one good
// and one bad program cover each side, so a check of only ffmpeg or only ffprobe would fail here.
TEST(MediaToolchainTest, FromResourcesNeedsTwoExecutableFiles)
{
    const struct {
        const char* name;
        bool resourcesExist;
        bool toolsFolderExists;
        Entry ffmpeg;
        Entry ffprobe;
        std::string message; // empty when the toolchain is found
    } cases[] = {
        {"no resources folder", false, false, Entry::none, Entry::none, missingMessage},
        {"no MediaTools folder", true, false, Entry::none, Entry::none, cannotRunMessage},
        {"empty MediaTools folder", true, true, Entry::none, Entry::none, cannotRunMessage},
        {"ffprobe not executable", true, true, Entry::executable, Entry::readOnly, cannotRunMessage},
        {"ffmpeg not executable", true, true, Entry::readOnly, Entry::executable, cannotRunMessage},
        {"ffmpeg missing", true, true, Entry::none, Entry::executable, cannotRunMessage},
        {"ffmpeg is a folder", true, true, Entry::folder, Entry::executable, cannotRunMessage},
        {"ffprobe is a dangling link", true, true, Entry::executable, Entry::danglingLink, cannotRunMessage},
        {"both executable", true, true, Entry::executable, Entry::executable, ""},
        {"both linked to executables", true, true, Entry::linkToExecutable, Entry::linkToExecutable, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A new folder for each row keeps the entries of one case from reaching the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString resources = root.path() + QStringLiteral("/resources");
        const QString tools = resources + QStringLiteral("/MediaTools");
        if (row.resourcesExist) {
            ASSERT_TRUE(QDir().mkpath(resources));
        }
        if (row.toolsFolderExists) {
            ASSERT_TRUE(QDir().mkpath(tools));
        }
        makeEntry(tools, QStringLiteral("ffmpeg"), row.ffmpeg);
        makeEntry(tools, QStringLiteral("ffprobe"), row.ffprobe);

        // Declared after root and so destroyed before it: the variable is restored while the
        // folder still exists.
        const ResourcesOverride override(resources);
        try {
            const MediaToolchain toolchain = MediaToolchain::fromResources();
            EXPECT_TRUE(row.message.empty()) << "found a toolchain, but expected: " << row.message;
            // For the linked row too the path is that of the link in MediaTools, not of its .real
            // target.
            EXPECT_EQ(toolchain.ffmpeg.path(), tools + QStringLiteral("/ffmpeg"));
            EXPECT_EQ(toolchain.ffprobe.path(), tools + QStringLiteral("/ffprobe"));
        } catch (const ConversionError& error) {
            // If a row that should succeed throws instead, its message is empty, so this
            // comparison fails and shows the error text.
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

} // namespace
} // namespace sorvane
