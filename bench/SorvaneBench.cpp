// sorvane-bench: identifies and converts files without the window, for benchmarks and end-to-end checks.

#include "BenchArguments.h"

#include "ConversionArtifact.h"
#include "ConversionError.h"
#include "ConversionRequest.h"
#include "DetectedFile.h"
#include "DocumentConverter.h"
#include "ErrorDescription.h"
#include "FileUrl.h"
#include "ImageConverter.h"
#include "NumberFormat.h"
#include "PosixError.h"
#include "Task.h"
#include "UniqueFd.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvane::bench {
namespace {

void printLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

// The identification chain as far as it exists: the file must be a readable regular file, and then the
// readers are asked in turn: the picture reader, then the document reader. A file no reader answers for is
// refused.
DetectedFile identifyFile(const FileUrl& url)
{
    const QString name = url.lastPathComponent();
    const QFileInfo info(url.path());
    if (!info.isFile() || !info.isReadable())
        throw ConversionError(QStringLiteral("Choose a readable file rather than a folder: ") + name + u'.');
    if (std::optional<DetectedFile> picture = ImageConverter::identify(url))
        return std::move(*picture);
    if (std::optional<DetectedFile> document = DocumentConverter::identify(url))
        return std::move(*document);
    throw ConversionError(name
                          + QStringLiteral(" is not a supported image, document, audio, or video file. Its contents "
                                           "could not be identified safely."));
}

std::vector<ConversionArtifact> convertFile(const ConversionRequest& request)
{
    // Pictures, and PDFs bound for a picture format, go to the picture converter, as the coordinator routes
    // them; everything else to the document converter.
    if (request.input.kind == InputKind::image || (request.input.kind == InputKind::pdf && isImage(request.format)))
        return ImageConverter::convert(request);
    return DocumentConverter::convert(request);
    throw ConversionError(request.input.typeName + QStringLiteral(" cannot be converted to ")
                          + displayName(request.format) + u'.');
}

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

// Writes one artifact into the folder under its suggested name; an existing file is never replaced.
void writeArtifact(const QString& folder, const ConversionArtifact& artifact)
{
    const QString name = FileUrl::fromPath(artifact.suggestedName).lastPathComponent();
    const QByteArray path = QFile::encodeName(FileUrl::fromPath(folder).appendingPathComponent(name).path());
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        throwPosixError();
    qsizetype offset = 0;
    while (offset < artifact.data.size()) {
        const ssize_t written = ::write(fd.get(), artifact.data.constData() + offset,
                                        static_cast<size_t>(artifact.data.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throwPosixError();
        offset += written;
    }
    if (::fsync(fd.get()) != 0)
        throwPosixError();
    printLine(stdout, QStringLiteral("wrote ") + name + u' ' + formatIntegerText(artifact.data.size()));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runIdentify(const IdentifyCommand& command)
{
    for (const QString& path : command.files)
        printLine(stdout, describe(identifyFile(FileUrl::fromPath(QFileInfo(path).absoluteFilePath()))));
    return 0;
}

int runConvert(const ConvertCommand& command)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<DetectedFile> files;
    for (const QString& path : command.files)
        files.push_back(identifyFile(FileUrl::fromPath(QFileInfo(path).absoluteFilePath())));
    const double identifySeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    std::vector<std::vector<ConversionArtifact>> outputs;
    for (const DetectedFile& file : files)
        outputs.push_back(convertFile(ConversionRequest{file, command.format, command.options}));
    const double convertSeconds = secondsSince(start);

    start = std::chrono::steady_clock::now();
    for (const auto& artifacts : outputs)
        for (const ConversionArtifact& artifact : artifacts)
            writeArtifact(command.outputFolder, artifact);
    const double writeSeconds = secondsSince(start);

    printLine(stdout, QStringLiteral("seconds identify=") + formatFixedText(identifySeconds, 3)
                          + QStringLiteral(" convert=") + formatFixedText(convertSeconds, 3)
                          + QStringLiteral(" write=") + formatFixedText(writeSeconds, 3));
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
    const std::optional<bench::Command> command = bench::parseArguments(application.arguments().mid(1));
    if (!command) {
        bench::printLine(stderr, bench::usage());
        return 2;
    }
    // The work runs in a detached task, as it does in the application, so cancellation checks and Qt's
    // thread-bound objects behave the same.
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, [&command] {
        if (const auto* identify = std::get_if<bench::IdentifyCommand>(&*command))
            return bench::runIdentify(*identify);
        return bench::runConvert(std::get<bench::ConvertCommand>(*command));
    });
    int status = 1;
    try {
        status = task.value();
    } catch (...) {
        bench::printLine(stderr, errorDescription(std::current_exception()));
    }
    std::fflush(stdout);
    TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
