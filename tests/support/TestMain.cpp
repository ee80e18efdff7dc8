#include "Task.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Every test program has an application object, as the real program does, so that Qt's event loop and
// its queued calls to the main thread behave as they do in the application. It is a GUI application (on the
// offscreen platform CTest selects) because text layout and PDF writing need fonts.
int main(int argc, char** argv)
{
    // Test discovery runs the programs outside CTest, where no platform was chosen and no display may exist.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SORVANE_SOURCE_DIR"))
        qputenv("SORVANE_SOURCE_DIR", SORVANE_TEST_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("SORVANE_BINARY_DIR"))
        qputenv("SORVANE_BINARY_DIR", SORVANE_TEST_BINARY_DIR);
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sorvane::TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
