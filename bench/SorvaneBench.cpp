// sorvane-bench: identifies and converts files without the window, for benchmarks and end-to-end checks.

#include "BenchArguments.h"

#include "conversion/ConversionArtifact.h"
#include "conversion/DetectedFile.h"
#include "conversion/OutputRemoval.h"
#include "conversion/SourceVersion.h"
#include "media/MediaConverter.h"
#include "media/MediaFileStore.h"
#include "media/MediaToolchain.h"
#include "pdflayout/PDFLayoutConverter.h"
#include "pdflayout/PDFTextBackground.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"
#include "platform/FileUrl.h"
#include "platform/NumberFormat.h"
#include "platform/pdf/PdfObjectDocument.h"
#include "platform/pdf/PdfPageText.h"
#include "platform/PosixError.h"
#include "platform/Task.h"
#include "platform/TerminationSignals.h"
#include "platform/UniqueFd.h"
#include "workflow/ConversionCoordinator.h"
#include "workflow/ConverterModel.h"

#include <QGuiApplication>
#include <QFile>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace sorvane::bench {
namespace {

// Lines are written as the bytes their text stands for, so that a file name that is not UTF-8 is printed as
// the system names it.
void printLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = encodeFileName(line);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    // Each line as it happens, also into a pipe: a progress report that waits for a full buffer says nothing.
    std::fflush(stream);
}

// The names are joined by commas without spaces, so the list stays one word in the describe()
// line; an empty list gives nothing after "formats=".
QString formatList(const std::vector<OutputFormat>& formats)
{
    QStringList names;
    for (const OutputFormat format : formats)
        names.append(rawValue(format));
    return names.join(u',');
}

QString describe(const DetectedFile& file)
{
    return QStringLiteral("kind=") + rawValue(file.kind) + QStringLiteral(" type=\"") + file.typeName
           + QStringLiteral("\" pages=") + formatIntegerText(file.pageCount) + QStringLiteral(" bytes=")
           + formatIntegerText(file.byteCount) + QStringLiteral(" formats=") + formatList(file.formats);
}

// The steady clock is used because a change of the system time during a run would distort a
// wall-clock difference.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A path given on the command line, made absolute against the working folder as it stands: tidying ".."
// away as text would name another file than the kernel does wherever a linked folder lies before it.
FileUrl commandLinePath(const QString& path)
{
    return FileUrl::fromPath(path).absolute(FileUrl::workingDirectory());
}

std::int64_t fileSize(const FileUrl& url)
{
    struct stat status {};
    if (::stat(url.nativePath().constData(), &status) != 0)
        throwPosixError();
    return static_cast<std::int64_t>(status.st_size);
}

// What was published stays only when the run was not cancelled meanwhile: a signal that arrives once the
// outputs are written takes them back, as the window does.
void keepUnlessCancelled(const std::vector<OwnedConversionOutput>& outputs)
{
    try {
        checkCancellation();
    } catch (const CancellationError&) {
        OutputRemoval::removeAndThrow(outputs, std::current_exception(),
            QStringLiteral(" Some output files could not be removed: "));
    }
}

// A named function rather than a lambda, so that runConvert can hand it to std::all_of when it
// picks the road for the batch.
bool isMediaFile(const DetectedFile& file)
{
    return file.media.has_value();
}

// The batch's media options brought into line with the converter's rules exactly as the window's model
// does, so that every format converts with the default options.
MediaOptions adjustMediaOptions(const std::vector<DetectedFile>& files, OutputFormat format, const MediaOptions& options)
{
    std::optional<QSet<QString>> encoders;
    if (std::any_of(files.begin(), files.end(), [](const DetectedFile& file) { return file.media && file.media->hasVideo; }))
        encoders = MediaConverter::capabilities(MediaToolchain::fromResources()).encoders;
    return ConverterModel::adjustedMediaOptions(files, format, options, encoders);
}

// Audio and video go straight to disk through the media file store, which reports its progress.
int runMediaConvert(const ConvertCommand& command, const std::vector<DetectedFile>& files,
    const std::vector<SourceVersion>& versions, double identifySeconds)
{
    ConversionOptions options = command.options;
    options.media = adjustMediaOptions(files, command.format, options.media);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<OwnedConversionOutput> outputs = MediaFileStore::convert(files, versions, command.format,
        options, commandLinePath(command.outputFolder),
        [](const QString& status, double fraction) {
            printLine(stdout, QStringLiteral("progress ") + formatFixedText(fraction, 3) + QStringLiteral(" \"") + status
                                  + u'"');
        });
    const double convertSeconds = secondsSince(start);
    keepUnlessCancelled(outputs);
    for (const OwnedConversionOutput& output : outputs)
        printLine(stdout, QStringLiteral("wrote ") + output.url().lastPathComponent() + u' '
                              + formatIntegerText(fileSize(output.url())));
    printLine(stdout, QStringLiteral("seconds identify=") + formatFixedText(identifySeconds, 3)
                          + QStringLiteral(" convert=") + formatFixedText(convertSeconds, 3)
                          + QStringLiteral(" write=0.000"));
    return 0;
}

int runIdentify(const IdentifyCommand& command)
{
    for (const QString& path : command.files)
        printLine(stdout, describe(ConversionCoordinator::identify(commandLinePath(path)).file));
    return 0;
}

int runConvert(const ConvertCommand& command)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<DetectedFile> files;
    std::vector<SourceVersion> versions;
    for (const QString& path : command.files) {
        ConversionCoordinator::IdentifiedFile identified
            = ConversionCoordinator::identify(commandLinePath(path));
        versions.push_back(identified.version);
        files.push_back(std::move(identified.file));
    }
    const double identifySeconds = secondsSince(start);
    if ((isAudio(command.format) || isVideo(command.format)) && std::all_of(files.begin(), files.end(), isMediaFile))
        return runMediaConvert(command, files, versions, identifySeconds);

    // Pictures and documents take the application's road: converted in memory as one batch, then published
    // into the folder under free names.
    start = std::chrono::steady_clock::now();
    const std::vector<std::vector<ConversionArtifact>> artifacts
        = ConversionCoordinator::convert(files, command.format, command.options);
    const double convertSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    const std::vector<OwnedConversionOutput> outputs = ConversionCoordinator::publish(
        artifacts, files, commandLinePath(command.outputFolder));
    const double writeSeconds = secondsSince(start);
    keepUnlessCancelled(outputs);
    // One output per artifact, in the artifacts' order.
    std::size_t index = 0;
    for (const auto& list : artifacts)
        for (const ConversionArtifact& artifact : list)
            printLine(stdout, QStringLiteral("wrote ") + outputs[index++].url().lastPathComponent() + u' '
                                  + formatIntegerText(artifact.data.size()));

    printLine(stdout, QStringLiteral("seconds identify=") + formatFixedText(identifySeconds, 3)
                          + QStringLiteral(" convert=") + formatFixedText(convertSeconds, 3)
                          + QStringLiteral(" write=") + formatFixedText(writeSeconds, 3));
    return 0;
}

QByteArray readInput(const QString& path)
{
    const UniqueFd descriptor(::open(commandLinePath(path).nativePath().constData(), O_RDONLY | O_CLOEXEC));
    QFile file;
    if (!descriptor || !file.open(descriptor.get(), QIODevice::ReadOnly))
        throw ConversionError(QStringLiteral("The PDF could not be read."));
    return file.readAll();
}

QString describe(const PDFLayoutConverter::TextLine& line)
{
    QString text = line.text;
    // Backslashes must be doubled before quotes are escaped. The other way round, the backslash
    // just added in front of a quote would be doubled too, and the quote would end the field
    // early.
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("x=") + formatFixedText(line.origin.x, 3) + QStringLiteral(" y=")
           + formatFixedText(line.origin.y, 3) + QStringLiteral(" baseline=") + formatFixedText(line.baseline, 3)
           + QStringLiteral(" width=") + formatFixedText(line.width, 3) + QStringLiteral(" font=\"")
           + line.font.postScriptName + QStringLiteral("\" family=\"") + PDFLayoutConverter::fontFamilyName(line.font)
           + QStringLiteral("\" size=") + formatFixedText(line.font.pointSize, 3) + QStringLiteral(" text=\"") + text
           + u'"';
}

// Prints the page's editable text lines, one per output line, in the order the layout finds them.
int runLines(const LinesCommand& command)
{
    // Pages are counted from 1 on the command line and from 0 by the reader, hence the subtraction
    // below.
    const PdfPageTextReader reader = PdfPageTextReader::fromData(readInput(command.file));
    const std::optional<PdfPageText> page = reader.pageText(command.page - 1);
    if (!page)
        throw ConversionError(QStringLiteral("A selected PDF page is unreadable."));
    // A readable page without text lines prints nothing and still succeeds; only a missing page is
    // an error.
    for (const PDFLayoutConverter::TextLine& line : PDFLayoutConverter::extractTextLines(*page))
        printLine(stdout, describe(line));
    return 0;
}

// Writes the page's graphics layer, protecting the rectangles of its text lines (their fonts' glyph bounding
// boxes included), as page-N-graphics.pdf.
int runGraphics(const GraphicsCommand& command)
{
    const QByteArray data = readInput(command.file);
    const PdfPageTextReader reader = PdfPageTextReader::fromData(data);
    const std::optional<PdfPageText> text = reader.pageText(command.page - 1);
    const PdfObjectDocument document = PdfObjectDocument::fromData(data);
    const std::optional<PdfObjectPage> page = document.page(command.page - 1);
    if (!text || !page)
        throw ConversionError(QStringLiteral("A selected PDF page is unreadable."));
    std::vector<PageRect> rectangles;
    for (const PDFLayoutConverter::TextLine& line : PDFLayoutConverter::extractTextLines(*text))
        rectangles.push_back(PDFLayoutConverter::protectedRectangle(line));
    PDFTextBackground writer;
    const QByteArray layer = writer.makeGraphicsPDF(*page, rectangles);
    // Published as the application publishes: under a free name, never replacing a file.
    const ConversionArtifact artifact{
        QStringLiteral("page-") + formatIntegerText(command.page) + QStringLiteral("-graphics.pdf"), layer};
    const FileUrl input = commandLinePath(command.file);
    const std::vector<OwnedConversionOutput> outputs = ConversionCoordinator::publish(
        {{artifact}}, {ConversionCoordinator::identify(input).file},
        commandLinePath(command.outputFolder));
    keepUnlessCancelled(outputs);
    printLine(stdout, QStringLiteral("wrote ") + outputs.front().url().lastPathComponent() + u' '
                          + formatIntegerText(layer.size()));
    return 0;
}

} // namespace
} // namespace sorvane::bench

int main(int argc, char** argv)
{
    using namespace sorvane;
    // Text layout and PDF writing need a GUI application; the harness runs headless, and its standard error
    // carries only the failure sentence, never Qt's remarks about the headless environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QGuiApplication application(argc, argv);
    // The arguments Qt left (it takes out its own), as the bytes they are: QCoreApplication::arguments()
    // would turn a file name that is not UTF-8 into the name of another file.
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(decodeFileName(argv[index]));
    const std::optional<bench::Command> command = bench::parseArguments(arguments);
    if (!command) {
        bench::printLine(stderr, bench::usage());
        return 2;
    }
    // The work runs in a detached task, as it does in the application, so cancellation checks and Qt's
    // thread-bound objects behave the same.
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, [&command] {
        if (const auto* identify = std::get_if<bench::IdentifyCommand>(&*command))
            return bench::runIdentify(*identify);
        if (const auto* lines = std::get_if<bench::LinesCommand>(&*command))
            return bench::runLines(*lines);
        if (const auto* graphics = std::get_if<bench::GraphicsCommand>(&*command))
            return bench::runGraphics(*graphics);
        return bench::runConvert(std::get<bench::ConvertCommand>(*command));
    });
    // An interrupt or a termination never leaves a child running or an output half made: it cancels the
    // work, which stops its child and takes back what it wrote, and the harness then ends with 128 and the
    // signal's number, as the window does. A second signal ends it at once.
    int signalNumber = 0;
    const TerminationSignals terminationSignals([&signalNumber, &task](int received) {
        if (signalNumber != 0) {
            QCoreApplication::exit(128 + signalNumber);
            return;
        }
        signalNumber = received;
        task.cancel();
    });
    task.onCompletion([&signalNumber](const TaskResult<int>& result) {
        int status = 1;
        TaskResult<int> outcome = result;
        try {
            status = outcome.value();
        } catch (...) {
            bench::printLine(stderr, errorDescription(std::current_exception()));
        }
        QCoreApplication::exit(signalNumber != 0 ? 128 + signalNumber : status);
    });
    const int status = QCoreApplication::exec();
    std::fflush(stdout);
    TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
