#include "platform/Task.h"
#include "TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// Every test program has an application object, as the real program does, so that Qt's event loop and
// its queued calls to the main thread behave as they do in the application. It is a GUI application (on the
// offscreen platform) because text layout and PDF writing need fonts.
int main(int argc, char** argv)
{
    sorvane::test::prepareTestEnvironment();
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sorvane::TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
