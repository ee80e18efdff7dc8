#include "Task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test program has an application object, as the real program does, so that Qt's event loop and
// its queued calls to the main thread behave as they do in the application.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sorvane::TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
