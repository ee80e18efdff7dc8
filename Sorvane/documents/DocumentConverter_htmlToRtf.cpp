#include "documents/DocumentConverter.h"

#include "documents/DocumentConverterSteps.h"
#include "platform/Cancellation.h"
#include "platform/ChildProcess.h"
#include "platform/ConversionError.h"
#include "platform/PosixError.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace sorvane::DocumentConverter {
namespace {

// Used by both waiting loops; it sets roughly how late an exit, a deadline or a cancellation is
// noticed.
constexpr std::chrono::milliseconds pollInterval{25};
constexpr std::chrono::seconds killGrace{1};

// O_EXCL makes an existing file of that name an error instead of overwriting it, and mode 0600
// keeps the document readable by its owner only. A short write resumes at the offset reached.
void writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwPosixError();
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw posixError(error);
        }
        offset += written;
    }
    ::close(fd);
}

QByteArray readOutput(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throwPosixError();
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw posixError(error);
        }
        if (got == 0)
            break;
        // Tested before the append, so the buffer never passes the limit; exactly 268435456 bytes
        // are still accepted.
        if (bytes.size() + got > maximumDocumentSize) {
            ::close(fd);
            throw ConversionError(QStringLiteral("This HTML document could not be converted locally."));
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

// Stops a child that is still running: SIGTERM, then SIGKILL when it has not ended a second later, and in
// every case waits for it, so that no child outlives the conversion.
void stopAndReap(ChildProcess& child)
{
    child.terminate();
    const auto killAt = std::chrono::steady_clock::now() + killGrace;
    while (child.isRunning()) {
        if (std::chrono::steady_clock::now() >= killAt) {
            // SIGKILL cannot be caught or ignored, so the blocking wait after the loop does not
            // depend on the tool's cooperation.
            child.kill();
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    child.wait();
}

} // namespace

QString HtmlConversionTool::htmlConversionToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/sorvane/sorvane-textutil");
}

void removeItemQuietly(const FileUrl& url) noexcept
{
    // The error code covers file system failures only; building the path can still throw, for
    // instance when memory runs out, and an exception leaving a noexcept function would end the
    // program.
    try {
        // remove_all removes symbolic links themselves and never follows them.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(url.path()).toStdString()), ignored);
    } catch (...) {
        // Nothing could be done about a failed removal.
    }
}

QByteArray convertHTMLToRTF(const QByteArray& html)
{
    return convertHTMLToRTF(html, HtmlConversionTool{});
}

QByteArray convertHTMLToRTF(const QByteArray& html, const HtmlConversionTool& tool)
{
    // The folder goes away on every path, success, failure or cancellation.
    TemporaryFolder folder = TemporaryFolder::create(QStringLiteral("SRN-HTML-"));
    const QString input = folder.url().appendingPathComponent(QStringLiteral("input.html")).path();
    const QString output = folder.url().appendingPathComponent(QStringLiteral("output.rtf")).path();
    writeNewFile(input, html);

    ChildProcess child = ChildProcess::launch({.executable = tool.executable,
        .arguments = {QStringLiteral("-convert"), QStringLiteral("rtf"), QStringLiteral("-format"),
            QStringLiteral("html"), QStringLiteral("-noload"), QStringLiteral("-nostore"), QStringLiteral("-timeout"),
            QStringLiteral("5"), QStringLiteral("-output"), output, input},
        .environment = {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("LANG=C.UTF-8")},
        .standardOutput = ChildProcess::Output::nullDevice(),
        .standardError = ChildProcess::Output::nullDevice()});
    // Counted from after the launch on the steady clock, so changes to the system time neither
    // shorten nor extend it.
    const auto deadline = std::chrono::steady_clock::now() + tool.deadline;
    while (child.isRunning()) {
        if (std::chrono::steady_clock::now() >= deadline || isCancelled())
            break;
        std::this_thread::sleep_for(pollInterval);
    }
    // No outcome means the loop gave up on a running child. Deadline and cancellation share this
    // one error.
    if (!child.outcome()) {
        stopAndReap(child);
        throw ConversionError(QStringLiteral(
            "The HTML conversion took too long or was canceled. Simplify the document and try again."));
    }
    // Catches a cancellation that arrived as the tool was finishing, before its result is used.
    checkCancellation();
    if (!child.outcome()->isSuccess())
        throw ConversionError(QStringLiteral("This HTML document could not be converted locally."));
    return readOutput(output);
}

} // namespace sorvane::DocumentConverter
