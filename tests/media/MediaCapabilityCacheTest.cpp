/*
 * Checks that encoder and decoder listings stored on disk for one tool identity come back for that
 * identity alone, and that a bad cache file counts as a miss. Every test but the last works in a
 * temporary folder of its own, calling store and load on it and comparing whole listings. The
 * parameterised test first plants something under the cache's file name, expects a miss, then
 * stores and loads again. The last test sets environment variables of the whole process, so it has
 * to put them back.
 */
#include "media/MediaCapabilityCache.h"

#include "MediaSourceBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {
namespace {

using Json = nlohmann::json;
using MediaCapabilityCache::ToolIdentity;

// A path, a newline and numbers split by colons. The cases below plant entries under this same
// key, so a differing key can't be what makes them miss.
const ToolIdentity ffmpeg{QStringLiteral("/usr/bin/ffmpeg\n1:2:3:4.000000000:5.000000000")};

// As the listings give them: the legend lines of their headers contribute "=".
MediaConverter::Capabilities someCapabilities()
{
    // The "=" has to survive the round trip as well: a name check in the cache that refused it
    // would fail the comparisons with this value.
    return {{QStringLiteral("libx264"), QStringLiteral("aac"), QStringLiteral("=")},
        {QStringLiteral("h264"), QStringLiteral("aac"), QStringLiteral("=")}};
}

// The folder is only named here, not created: a load before any write or store meets a missing
// folder.
class CacheFolder {
public:
    CacheFolder() : m_folder(m_root.filePath(QStringLiteral("sorvane"))) {}
    const QString& path() const { return m_folder; }
    // Must be the name the cache itself uses, or planted files would go unnoticed and every miss
    // would pass for the wrong reason. The folder listing in the first test pins it.
    QString file() const { return m_folder + QStringLiteral("/media-capabilities.json"); }

    // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
    // recorded.
    void write(const QByteArray& bytes, QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) const
    {
        QDir().mkpath(m_folder);
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        // Set explicitly on the finished file, since the mode a new file gets depends on the
        // process's umask, which could drop the write bit for others.
        ASSERT_TRUE(out.setPermissions(permissions));
    }

    QByteArray read() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    // Has to stay declared before m_folder, whose initialiser asks it for a path. Its destructor
    // removes the whole tree, including what a case puts beside the cache folder.
    QTemporaryDir m_root;
    QString m_folder;
};

// A document with a correct checksum around whatever entries it is given: only its content can fail it.
QByteArray signedDocument(const Json& entries)
{
    // The checksum covers the compact text of the entries alone, so bytes outside them can change
    // without breaking it.
    const std::string text = entries.dump();
    const QByteArray sum = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex();
    return QByteArray::fromStdString(Json{{"format", "sorvane-media-capabilities"}, {"version", 1}, {"entries", entries},
        {"checksum", sum.toStdString()}}
                                         .dump());
}

Json entry(const std::string& tool, Json encoders = Json::array({"libx264", "aac"}))
{
    return Json{{"tool", tool}, {"encoders", std::move(encoders)}, {"decoders", Json::array({"h264", "aac"})}};
}

TEST(MediaCapabilityCacheTest, keepsListingsForTheSameProgramOnly)
{
    const CacheFolder folder;
    // Nothing exists on disk yet, so a missing folder is a plain miss.
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), ffmpeg), std::nullopt);
    MediaCapabilityCache::store(folder.path(), ffmpeg, someCapabilities());
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), ffmpeg), someCapabilities());
    // The same path with another size, time or file is another program.
    const ToolIdentity replaced{QStringLiteral("/usr/bin/ffmpeg\n1:9:3:4.000000000:5.000000000")};
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), replaced), std::nullopt);
    struct stat status {};
    // The store made both folder and file, and they must be the owner's alone: 0700 and 0600. The
    // mask strips the file type bits from st_mode.
    ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder.file()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Hidden names are listed too, so a temporary file left behind by the store would show up
    // here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("media-capabilities.json")});
}

TEST(MediaCapabilityCacheTest, keepsTheFourProgramsListedLast)
{
    const CacheFolder folder;
    std::vector<ToolIdentity> tools;
    for (int index = 0; index < 5; ++index) {
        tools.push_back({QStringLiteral("/opt/ffmpeg-%1\n1:2:3:4.0:5.0").arg(index)});
        MediaCapabilityCache::store(folder.path(), tools.back(), someCapabilities());
    }
    // Five stores into room for four: number 0, the oldest, is gone, and 1 to 4 remain.
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), tools[0]), std::nullopt);
    for (int index = 1; index < 5; ++index)
        EXPECT_EQ(MediaCapabilityCache::load(folder.path(), tools[index]), someCapabilities()) << index;
}

struct HostileCase {
    // Also becomes the last part of the test's name, so it needs to be unique and made of letters,
    // digits or underscores.
    const char* name;
    // Runs before anything has created the folder, so each case makes the folder itself or through
    // write.
    std::function<void(const CacheFolder&)> plant;
    // Whether a later store puts a good file in its place: never into a folder others may write, never over
    // a folder.
    bool replaced = true;
};

class MediaCapabilityCacheHostileTest : public testing::TestWithParam<HostileCase> {};

// Whatever lies under the cache's name, it yields no listings, breaks nothing, and a later store replaces
// it where the folder is the user's own.
TEST_P(MediaCapabilityCacheHostileTest, isAMissAndIsReplaced)
{
    const CacheFolder folder;
    GetParam().plant(folder);
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), ffmpeg), std::nullopt);
    MediaCapabilityCache::store(folder.path(), ffmpeg, someCapabilities());
    EXPECT_EQ(MediaCapabilityCache::load(folder.path(), ffmpeg),
        GetParam().replaced ? std::optional(someCapabilities()) : std::nullopt);
}

// Defined after ffmpeg because globals of one source file are initialised in order. The lambdas
// below use it without a capture.
const std::string key = ffmpeg.key.toStdString();

// The signed cases differ from a good document in one respect each. In cutShort, nlohmann sorts
// the object's fields, so the text ends in "version":1} and losing 9 bytes leaves it ending in
// "ve, inside a field name. Swapping libx264 for libx265 keeps the JSON valid but no longer
// matches the checksum.
INSTANTIATE_TEST_SUITE_P(Files, MediaCapabilityCacheHostileTest,
    testing::Values(HostileCase{"notJson", [](const CacheFolder& f) { f.write("{\"format\": sorvane"); }},
        HostileCase{"cutShort", [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key)})).chopped(9)); }},
        HostileCase{"nameChangedAfterSigning",
            [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key)})).replace("libx264", "libx265")); }},
        HostileCase{"signedButNameHasASpace",
            [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key, Json::array({"lib x264"}))}))); }},
        HostileCase{"signedButNameHasAControlCharacter",
            [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key, Json::array({"aac\n"}))}))); }},
        HostileCase{"signedButNamesAreNumbers",
            [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key, Json::array({1, 2}))}))); }},
        HostileCase{"signedButNoNames",
            [](const CacheFolder& f) { f.write(signedDocument(Json::array({entry(key, Json::array())}))); }},
        HostileCase{"signedWithAnExtraField",
            [](const CacheFolder& f) {
                // The field is added before signing, so the checksum matches.
                Json changed = entry(key);
                changed["more"] = 1;
                f.write(signedDocument(Json::array({changed})));
            }},
        HostileCase{"deeplyNested", [](const CacheFolder& f) { f.write(QByteArray(200000, '[') + QByteArray(200000, ']')); }},
        HostileCase{"tooLarge",
            [](const CacheFolder& f) {
                // Trailing spaces are valid JSON and lie outside the checksum; only the size, over
                // 1048576 bytes, is wrong.
                f.write(signedDocument(Json::array({entry(key)})) + QByteArray(1048576, ' '));
            }},
        HostileCase{"othersMayWriteTheFile",
            [](const CacheFolder& f) {
                f.write(signedDocument(Json::array({entry(key)})),
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther);
            }},
        HostileCase{"othersMayWriteTheFolder",
            [](const CacheFolder& f) {
                // The file keeps its good content and mode 0600; only the folder's mode causes the
                // miss.
                f.write(signedDocument(Json::array({entry(key)})));
                ::chmod(QFile::encodeName(f.path()).constData(), 0777);
            },
            false},
        HostileCase{"symbolicLinkToAnotherFile",
            [](const CacheFolder& f) {
                // Beside the cache folder, still inside the temporary root. Its content is good,
                // so only the link can be refused.
                const QString elsewhere = f.path() + QStringLiteral("-elsewhere.json");
                QDir().mkpath(f.path());
                QFile out(elsewhere);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(signedDocument(Json::array({entry(key)})));
                out.close();
                ASSERT_TRUE(QFile::link(elsewhere, f.file()));
            }},
        HostileCase{"aFifoThatNobodyWrites",
            [](const CacheFolder& f) {
                QDir().mkpath(f.path());
                // Opening a FIFO for reading normally blocks until a writer comes, so a load that
                // did so would hang here.
                ASSERT_EQ(::mkfifo(QFile::encodeName(f.file()).constData(), 0600), 0);
            }},
        HostileCase{"aFolderInItsPlace", [](const CacheFolder& f) { QDir().mkpath(f.file()); }, false}),
    [](const testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

TEST(MediaCapabilityCacheTest, theUsersCacheFolder)
{
    // qgetenv gives a null array for an unset variable, which restore below relies on to unset it
    // again.
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_CACHE_HOME", "/var/tmp/cache");
    qputenv("HOME", "/home/someone");
    // The checks are EXPECT, not ASSERT, so a mismatch doesn't return before the variables are
    // restored.
    EXPECT_EQ(MediaCapabilityCache::defaultFolder(), QStringLiteral("/var/tmp/cache/sorvane"));
    // A relative path is passed over in favour of .cache under HOME.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(MediaCapabilityCache::defaultFolder(), QStringLiteral("/home/someone/.cache/sorvane"));
    qunsetenv("XDG_CACHE_HOME");
    qputenv("HOME", "");
    EXPECT_EQ(MediaCapabilityCache::defaultFolder(), QString());
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_CACHE_HOME", xdg);
    restore("HOME", home);
}

} // namespace
} // namespace sorvane
