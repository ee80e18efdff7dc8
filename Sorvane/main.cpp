// Program entry: one running instance per user. A later start hands its files and its action to the
// running one and exits; the first start shows the converter window.

#include "platform/FileUrl.h"
#include "platform/Resources.h"
#include "platform/Task.h"
#include "platform/TerminationSignals.h"
#include "ui/AppAppearance.h"
#include "ui/AppDelegate.h"
#include "ui/BundleVersion.h"
#include "ui/LaunchRequest.h"
#include "ui/SingleInstance.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr const char* usage = "usage: sorvane [--choose-files | --open-converter] [--] [file ...]\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvane;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Sorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    QCoreApplication::setApplicationVersion(aboutVersionText(BundleVersion::ofThisBuild()));
    QGuiApplication::setDesktopFileName(QStringLiteral("sorvane"));

    // The toolkit has taken out its own options already; what is left is ours, read as the bytes it is
    // (QCoreApplication::arguments() would turn a file name that is not UTF-8 into another file's).
    QStringList given;
    for (int index = 1; index < argc; ++index)
        given.append(decodeFileName(argv[index]));
    const LaunchArguments arguments = parseLaunchArguments(given, FileUrl::workingDirectory().path());
    if (!arguments.request) {
        std::fprintf(stderr, "sorvane: %s\n%s", arguments.error.toLocal8Bit().constData(), usage);
        return 2;
    }
    const LaunchRequest& request = *arguments.request;

    // Caught from here on, so that a signal arriving while the window is made still ends the program cleanly.
    // A program ended by a signal says so in its exit status, 128 and the signal's number (143 for SIGTERM),
    // once the delegate has let a running batch take back what it wrote. Signals are read by the event loop,
    // which runs only once the delegate below is there to hear of them.
    int signalNumber = 0;
    std::function<void(int)> onSignal;
    const TerminationSignals terminationSignals([&signalNumber, &onSignal](int received) {
        if (signalNumber == 0)
            signalNumber = received;
        if (onSignal)
            onSignal(received);
    });
    std::optional<SingleInstance> instance;
    if (const std::optional<QString> socketPath = SingleInstance::defaultSocketPath()) {
        instance.emplace(*socketPath);
        if (instance->start(request) == SingleInstance::Start::handedOver)
            return 0;
    }

    QSettings settings;
    AppDelegate delegate({.settings = settings,
        .appearance = AppAppearance::shared(),
        .version = BundleVersion::ofThisBuild(),
        .resourcesFolder = resourcesFolder()});
    onSignal = [&delegate](int received) { delegate.terminateOnSignal(received); };
    if (instance) {
        QObject::connect(&*instance, &SingleInstance::requestReceived, &delegate, &AppDelegate::handleLaunchRequest);
    }

    // Files given on the command line are opened the way a later start's are, and wait for the launch.
    std::vector<FileUrl> files;
    for (const QString& path : request.files)
        files.push_back(FileUrl::fromPath(path));
    delegate.openUrls(files);
    // The launch finishes once the event loop runs, so that the window is shown from inside it.
    QTimer::singleShot(0, &delegate, [&delegate, action = request.action] {
        delegate.applicationDidFinishLaunching();
        if (action == LaunchRequest::Action::chooseFiles)
            delegate.chooseFiles();
    });

    const int status = QApplication::exec();
    onSignal = nullptr;
    TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return signalNumber != 0 ? 128 + signalNumber : status;
}
