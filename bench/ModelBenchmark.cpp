// The converter model's estimate against the bare in-memory conversion it wraps: a batch of 20 generated
// pictures to JPEG, timed in the model from the last option change to the shown estimate, and timed bare as
// one ConversionCoordinator::convert of the same batch with the same options. The model's time includes its
// 0.45 s pause by design; the aim is nothing beyond the pause and 5 %.
//
// Each side runs in a child process of this program (so that each peak memory is its own); the child
// times its own part, after start-up and identification, and leaves the seconds in a file.

#include "BenchPictures.h"
#include "BenchRun.h"

#include "platform/MainThread.h"
#include "platform/Task.h"
#include "workflow/ConversionCoordinator.h"
#include "workflow/ConverterModel.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace sorvane;

constexpr int pictureCount = 20;
constexpr int repeats = 5;
constexpr double preparationPause = 0.45;

QImage noisyPicture(int seed)
{
    return bench::noisyPicture(1600, 1200, seed, 40, [seed](int noise) { return 100 + seed * 7 + noise; });
}

std::vector<FileUrl> batchIn(const QString& folder)
{
    std::vector<FileUrl> urls;
    for (int index = 0; index < pictureCount; ++index)
        urls.push_back(FileUrl::fromPath(folder + QStringLiteral("/picture%1.png").arg(index + 1)));
    return urls;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool writeSeconds(const QString& path, double seconds)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray::number(seconds, 'f', 6)) > 0;
}

double readSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double seconds = file.readAll().toDouble(&ok);
    return ok ? seconds : -1;
}

// The bare conversion: the batch identified and converted once at the first settings, as the model's first
// estimate does, so that both sides are timed warm; then converted again at the changed quality.
int runBare(const QString& folder, const QString& resultPath)
{
    std::vector<DetectedFile> files;
    for (const FileUrl& url : batchIn(folder))
        files.push_back(ConversionCoordinator::identify(url).file);
    ConversionOptions options;
    if (ConversionCoordinator::convert(files, OutputFormat::jpeg, options).size() != files.size())
        return 1;
    options.quality = 0.8;
    const auto start = std::chrono::steady_clock::now();
    const auto artifacts = ConversionCoordinator::convert(files, OutputFormat::jpeg, options);
    const double seconds = secondsSince(start);
    if (artifacts.size() != files.size())
        return 1;
    return writeSeconds(resultPath, seconds) ? 0 : 1;
}

// The model: the batch taken in and its first estimate shown, then one option change timed to the estimate
// that follows it.
int runModel(const QString& folder, const QString& resultPath)
{
    constexpr std::chrono::minutes patience(5);
    ConverterModel model;
    model.addFiles(batchIn(folder));
    if (!MainThread::runUntil([&model] { return !model.busy() && !model.estimating(); }, patience) || model.error()
        || model.format() != OutputFormat::jpeg)
        return 1;
    const auto start = std::chrono::steady_clock::now();
    model.setQuality(0.8);
    model.refreshEstimate();
    if (!MainThread::runUntil([&model] { return !model.estimating(); }, patience) || !model.estimate())
        return 1;
    const double seconds = secondsSince(start);
    if (model.outputCount() != pictureCount)
        return 1;
    return writeSeconds(resultPath, seconds) ? 0 : 1;
}

// Runs one side `repeats` times in a child, keeping the fastest timed part and the largest peak memory.
bench::RunMeasure measureSide(const std::string& self, const char* side, const QString& folder)
{
    bench::RunMeasure best;
    best.seconds = -1;
    const QString resultPath = folder + QStringLiteral("/seconds-") + QString::fromLatin1(side);
    for (int run = 0; run < repeats; ++run) {
        const bench::RunMeasure child = bench::measureRun({self, side, folder.toStdString(), resultPath.toStdString()});
        const double seconds = readSeconds(resultPath);
        if (child.exitStatus != 0 || seconds < 0) {
            std::fprintf(stderr, "ModelBenchmark: the %s run failed\n", side);
            std::exit(1);
        }
        best.peakKiB = std::max(best.peakKiB, child.peakKiB);
        best.seconds = best.seconds < 0 ? seconds : std::min(best.seconds, seconds);
        best.exitStatus = 0;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4) {
        const int status = arguments[1] == QLatin1String("bare")    ? runBare(arguments[2], arguments[3])
                           : arguments[1] == QLatin1String("model") ? runModel(arguments[2], arguments[3])
                                                                    : 2;
        TaskRuntime::waitForStragglers(std::chrono::seconds(5));
        return status;
    }

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    for (int index = 0; index < pictureCount; ++index) {
        if (!noisyPicture(index + 1).save(work.filePath(QStringLiteral("picture%1.png").arg(index + 1)), "png"))
            return 1;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const bench::RunMeasure model = measureSide(self, "model", work.path());
    const bench::RunMeasure bare = measureSide(self, "bare", work.path());
    bench::printRatio("estimate-20-pictures-to-jpeg", model, bare);
    // What the model adds beyond its deliberate pause, against the aim of 5 % of the bare conversion.
    const double beyondPause = model.seconds - preparationPause;
    std::printf("beyond-pause model=%.3f s bare=%.3f s ratio=%.3f (aim at most 1.050)\n", beyondPause, bare.seconds,
        bare.seconds > 0 ? beyondPause / bare.seconds : 0.0);
    return 0;
}
