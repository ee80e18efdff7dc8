#include "platform/Task.h"
#include "StartupLook.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QPalette recordedStartupPalette;

} // namespace

const QPalette& sorvane::test::startupPalette()
{
    return recordedStartupPalette;
}

// The window's tests need a QApplication rather than the QCoreApplication of the other test programs.
int main(int argc, char** argv)
{
    sorvane::test::prepareTestEnvironment();
    // The shared appearance object reads and writes the user's settings; these tests keep theirs apart.
    const QTemporaryDir settingsHome;
    if (!settingsHome.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsHome.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsHome.path());
    QApplication application(argc, argv);
    // A start-up style other than Fusion, so that returning to the start-up look is seen to happen.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    recordedStartupPalette = QApplication::palette();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sorvane::TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
