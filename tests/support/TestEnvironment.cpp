#include "TestEnvironment.h"

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace sorvane::test {
namespace {

void setDefault(const char* name, const char* value)
{
    // A variable set to an empty string counts as unset.
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, QByteArray(value));
}

} // namespace

QString fixturePath(const QString& relative)
{
    const QString path = qEnvironmentVariable("SORVANE_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + relative;
    if (!QFileInfo::exists(path))
        ADD_FAILURE() << "the fixture " << path.toStdString() << " is missing";
    return path;
}

QStringList programEnvironment(const QStringList& extra)
{
    return QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen"),
               QStringLiteral("XDG_CACHE_HOME=" SORVANE_TEST_BINARY_DIR "/test-cache")}
           + extra;
}

void prepareTestEnvironment()
{
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("SORVANE_SOURCE_DIR", SORVANE_TEST_SOURCE_DIR);
    setDefault("SORVANE_BINARY_DIR", SORVANE_TEST_BINARY_DIR);
    // The media converter keeps ffmpeg's listings in the user's cache folder; tests keep theirs in the build
    // tree, so that none reads or writes outside the repository.
    qputenv("XDG_CACHE_HOME", QByteArray(SORVANE_TEST_BINARY_DIR "/test-cache"));
}

} // namespace sorvane::test
