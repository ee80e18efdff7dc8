#include "Task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

void setDefault(const char* name, const char* value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

// Every test program has an application object, as the real program does, so that Qt's event loop and
// its queued calls to the main thread behave as they do in the application.
int main(int argc, char** argv)
{
    // Tests never need a display, and they find the sources, the shared fixtures beside them and the build
    // tree without being told; a variable that is already set wins.
    setDefault("QT_QPA_PLATFORM", "offscreen");
    setDefault("SORVANE_SOURCE_DIR", SORVANE_DEFAULT_SOURCE_DIR);
    setDefault("SORVANE_BINARY_DIR", SORVANE_DEFAULT_BINARY_DIR);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sorvane::TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
