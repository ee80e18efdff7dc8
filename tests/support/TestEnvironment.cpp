/*
 * Gives test programs default environment variables and locates shared fixtures from the source
 * folder that one of them names, so the defaults must be in place before a path is asked for.
 */
#include "TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace sorvane::test {
namespace {

void setDefault(const char* name, const char* value)
{
    // A variable set to an empty string counts as unset.
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, QByteArray(value));
}

} // namespace

QString sharedFixturePath(const QString& relative)
{
    const QString source = qEnvironmentVariable("SORVANE_SOURCE_DIR");
    const QString beside = source + QStringLiteral("/../shared/fixtures/") + relative;
    if (QFile::exists(beside))
        return beside;
    return source + QStringLiteral("/../../shared/fixtures/") + relative;
}

void prepareTestEnvironment()
{
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("SORVANE_SOURCE_DIR", SORVANE_TEST_SOURCE_DIR);
    setDefault("SORVANE_BINARY_DIR", SORVANE_TEST_BINARY_DIR);
}

} // namespace sorvane::test
