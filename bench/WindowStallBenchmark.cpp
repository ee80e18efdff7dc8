// How long the converter window's event loop is kept from turning while it works: the real window, offscreen,
// through a 100-file picture batch (identification, the estimate, the conversion to PNG) and the conversion of
// a 90-second video made by ffmpeg. A zero-interval timer measures the time between two turns of the main
// thread's event loop; a window stays fluid while that stays under one 60 Hz frame (16 ms).
//
// Prints, per phase, the longest stall, its ratio to the 16 ms frame, the longest stall of the same window
// idle for the same time (the reference: what the toolkit alone costs), the number of stalls over 16 ms, the
// phase's duration, and the process's peak memory.

#include "BenchPictures.h"

#include "conversion/MediaOptions.h"
#include "platform/Task.h"
#include "ui/AppAppearance.h"
#include "ui/AppDelegate.h"
#include "ui/ConvertButton.h"
#include "workflow/ConverterModel.h"
#include "workflow/FileChooser.h"
#include "workflow/FileViewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ctime>
#include <sys/resource.h>

using namespace sorvane;

namespace {

constexpr double frameMilliseconds = 16.0;
constexpr int pictureCount = 100;
constexpr int videoSeconds = 90;

class NoChooser final : public FileChooser {
public:
    std::optional<std::vector<FileUrl>> run(const FileChooserRequest&) override { return std::nullopt; }
};

class NoViewer final : public FileViewer {
public:
    void reveal(const std::vector<FileUrl>&) override {}
};

// Watches the gaps between consecutive turns of the event loop.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            m_clock.restart();
            m_longest = std::max(m_longest, gap);
            if (gap > frameMilliseconds) {
                ++m_overFrame;
                // With SORVANE_STALL_TIMES set, each long stall's end on the monotonic clock, for matching
                // against a profile recorded with "perf record -k CLOCK_MONOTONIC".
                if (qEnvironmentVariableIsSet("SORVANE_STALL_TIMES")) {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::fprintf(stderr, "stall %.1f ms ending at %ld.%06ld\n", gap, static_cast<long>(now.tv_sec),
                        now.tv_nsec / 1000);
                }
            }
        });
    }

    void start()
    {
        m_longest = 0;
        m_overFrame = 0;
        m_clock.start();
        m_timer.start();
    }

    void stop() { m_timer.stop(); }
    double longest() const { return m_longest; }
    int overFrame() const { return m_overFrame; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
    int m_overFrame = 0;
};

long peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Turns the event loop until `done` holds or the time is up; answers whether it held.
bool runUntil(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void idleFor(qint64 milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QImage photo(int seed)
{
    return bench::noisyPicture(1600, 1200, seed, 32, [](int noise) { return 140 + noise; });
}

struct Phase {
    const char* name;
    double longestStall = 0;
    int stallsOverFrame = 0;
    double seconds = 0;
    double idleReference = 0;
    bool completed = false;
};

void print(const Phase& phase)
{
    std::printf("%s longest-stall=%.1f ms ratio-to-16ms=%.2f stalls-over-16ms=%d idle-reference=%.1f ms "
                "duration=%.1f s peak=%ld MiB%s\n",
        phase.name, phase.longestStall, phase.longestStall / frameMilliseconds, phase.stallsOverFrame,
        phase.idleReference, phase.seconds, peakMiB(), phase.completed ? "" : " (did not finish)");
    std::fflush(stdout);
}

// Runs `work` until `done`, measuring the stalls, then measures the idle window for as long for reference.
Phase measure(const char* name, StallMeter& meter, const std::function<void()>& work, const std::function<bool()>& done,
    int timeoutSeconds)
{
    Phase phase{name};
    QElapsedTimer clock;
    meter.start();
    clock.start();
    work();
    phase.completed = runUntil(done, timeoutSeconds);
    phase.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    meter.stop();
    phase.longestStall = meter.longest();
    phase.stallsOverFrame = meter.overFrame();
    meter.start();
    idleFor(std::min<qint64>(clock.elapsed(), 5000));
    meter.stop();
    phase.idleReference = meter.longest();
    return phase;
}

void clickConvert(const QMainWindow& window)
{
    auto* button = window.findChild<ConvertButton*>();
    if (button && button->isEnabled())
        button->click();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // "--pictures-only" leaves the video out, for profiling the picture batch alone.
    const bool picturesOnly = QCoreApplication::arguments().contains(QStringLiteral("--pictures-only"));
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);

    std::printf("making %d pictures and a %d-second video...\n", pictureCount, videoSeconds);
    std::fflush(stdout);
    std::vector<FileUrl> pictures;
    for (int index = 0; index < pictureCount; ++index) {
        const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(index, 3, 10, QLatin1Char('0')));
        if (!photo(index).save(path, "JPEG", 90))
            return 1;
        pictures.push_back(FileUrl::fromPath(path));
    }
    const QString video = folder.filePath(QStringLiteral("clip.mp4"));
    const int made = picturesOnly ? 0 : QProcess::execute(QStringLiteral("ffmpeg"),
        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f", "lavfi",
            "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(videoSeconds), "-c:v", "libx264",
            "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", video});
    if (made != 0) {
        std::fprintf(stderr, "ffmpeg could not make the video clip\n");
        return 1;
    }
    const QString pictureOutputs = folder.filePath(QStringLiteral("pictures-out"));
    const QString videoOutputs = folder.filePath(QStringLiteral("video-out"));
    QDir().mkpath(pictureOutputs);
    QDir().mkpath(videoOutputs);

    AppDelegate delegate({.settings = settings,
        .appearance = AppAppearance::shared(),
        .chooser = std::make_shared<NoChooser>(),
        .viewer = std::make_shared<NoViewer>(),
        .tray = AppDelegate::Tray::never,
        .terminate = [] {}});
    delegate.applicationDidFinishLaunching();
    ConverterModel& model = delegate.model();
    const QMainWindow& window = *delegate.window();
    StallMeter meter;
    const auto idle = [&] { return !model.busy() && !model.estimating(); };

    std::vector<Phase> phases;
    phases.push_back(measure(
        "pictures-identify-and-estimate", meter, [&] { delegate.openUrls(pictures); }, idle, 600));
    model.setCustomFolder(FileUrl::fromPath(pictureOutputs));
    model.setFormat(OutputFormat::png);
    model.refreshEstimate();
    phases.push_back(measure("pictures-estimate-png", meter, [] {}, idle, 600));
    phases.push_back(measure(
        "pictures-convert-png", meter, [&] { clickConvert(window); },
        [&] { return !model.busy() && !model.results().empty(); }, 900));
    std::printf("pictures saved: %zu\n", model.results().size());

    if (picturesOnly) {
        for (const Phase& phase : phases)
            print(phase);
        TaskRuntime::waitForStragglers(std::chrono::seconds(10));
        return 0;
    }
    model.clearFiles();
    phases.push_back(measure(
        "video-identify", meter, [&] { delegate.openUrls({FileUrl::fromPath(video)}); }, idle, 120));
    model.setCustomFolder(FileUrl::fromPath(videoOutputs));
    model.setFormat(OutputFormat::mp4);
    phases.push_back(measure(
        "video-convert-mp4", meter, [&] { clickConvert(window); },
        [&] { return !model.busy() && !model.results().empty(); }, 1800));
    std::printf("video outputs: %zu%s\n", model.results().size(),
        model.error() ? (" error: " + model.error()->toStdString()).c_str() : "");

    for (const Phase& phase : phases)
        print(phase);
    delegate.model().clearFiles();
    TaskRuntime::waitForStragglers(std::chrono::seconds(10));
    return 0;
}
