#include "media/MediaConverter.h"

#include "media/MediaText.h"
#include "platform/Cancellation.h"
#include "platform/ChildProcess.h"
#include "platform/TemporaryFolder.h"

#include <QStringConverter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <span>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sorvane::MediaConverter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t readBufferSize = 16384;
// A standard-error line this long or longer is dropped unseen; it is no progress line, and a handler
// should never have to look at megabytes of one line.
constexpr qsizetype longestHandedLine = 4095;
// Bytes without a line feed beyond this are discarded, so that a child writing one endless line cannot
// make the runner grow.
constexpr qsizetype mostPendingBytes = 8192;
constexpr std::chrono::milliseconds pollTimeout(100);
constexpr std::chrono::seconds killDelay(1);

QString startFailure()
{
    return QStringLiteral("The included media tools could not start. Reinstall the app if this continues.");
}

QString tooLongMessage()
{
    return QStringLiteral("The media inspection took too long. Try a local, complete file.");
}

QString overflowMessage()
{
    return QStringLiteral("The media metadata exceeds the safe inspection limit.");
}

// The kept standard-error tail and the line splitting for the line handler.
class StandardErrorTail {
public:
    StandardErrorTail(std::int64_t limit, const LineHandler& onLine) : m_limit(limit), m_onLine(onLine) {}

    // Drains the non-blocking pipe until it is empty for now or at its end (readAvailable).
    void readAvailable(PipeReader& reader, std::span<char> buffer)
    {
        reader.drain(buffer, [this](std::span<const char> chunk) { append(chunk); });
    }

    const QByteArray& tail() const noexcept { return m_tail; }

private:
    void append(std::span<const char> chunk)
    {
        m_tail.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
        if (m_tail.size() > m_limit)
            m_tail.remove(0, m_tail.size() - static_cast<qsizetype>(std::max<std::int64_t>(m_limit, 0)));
        if (!m_onLine)
            return;
        m_pending.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
        qsizetype lineFeed = 0;
        while ((lineFeed = m_pending.indexOf('\n')) >= 0) {
            if (lineFeed <= longestHandedLine)
                m_onLine(mediaText::decodeLossy(QByteArrayView(m_pending).first(lineFeed)));
            m_pending.remove(0, lineFeed + 1);
        }
        if (m_pending.size() > mostPendingBytes)
            m_pending.clear();
    }

    std::int64_t m_limit;
    const LineHandler& m_onLine;
    QByteArray m_tail;
    QByteArray m_pending;
};

// Drains the captured standard output; a chunk that would pass the limit is dropped and marks overflow.
void drainStandardOutput(PipeReader& reader, std::span<char> buffer, QByteArray& captured, std::int64_t limit,
    bool& overflow)
{
    if (!reader.isOpen())
        return;
    reader.drain(buffer, [&](std::span<const char> chunk) {
        if (static_cast<std::int64_t>(captured.size()) + static_cast<std::int64_t>(chunk.size()) > limit)
            overflow = true;
        else
            captured.append(chunk.data(), static_cast<qsizetype>(chunk.size()));
    });
}

bool isLineBreakOrControl(char32_t scalar)
{
    switch (scalar) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        break;
    }
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The first count user-perceived characters (grapheme clusters) of the text.
QString firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.first(end);
}

// Remarks that ffmpeg makes whatever the outcome, about how it was called rather than about the file: the
// ipod muxer's doubt about an output named by descriptor, the MPEG muxer's three lines about its default
// buffer size, the note that the later of the two audio codec settings of a WAV or AIFF list wins, and the
// count of repeats of an earlier line. They say nothing about a failure and would take the places of the
// lines that do.
constexpr std::array<std::u16string_view, 6> remarks{
    u"Warning, extension is not .m4a nor .m4v",
    u"VBV buffer size not set, using default size of",
    u"If you want the mpeg file to be compliant to some specification",
    u"Like DVD, VCD or others, make sure you set the correct buffer size",
    u"-vcodec, -scodec or -dcodec options specified for stream",
    u"Last message repeated ",
};

bool isRemark(const QString& line)
{
    return std::any_of(remarks.begin(), remarks.end(), [&line](std::u16string_view remark) {
        return line.contains(QStringView(remark.data(), static_cast<qsizetype>(remark.size())));
    });
}

} // namespace

QString failureMessage(const QByteArray& standardErrorTail)
{
    QStringList kept;
    for (const QString& line : mediaText::decodeLossy(standardErrorTail).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.contains(u'=') && !isRemark(line))
            kept.append(line);
    }
    QStringList shown = kept;
    if (kept.size() > 3)
        shown = {kept[0], kept[1], kept.back()};
    const QString joined = firstGraphemes(shown.join(u' '), 400);
    QString detail;
    for (const char32_t scalar : joined.toUcs4()) {
        if (!isLineBreakOrControl(scalar))
            detail.append(QString::fromUcs4(&scalar, 1));
    }
    QString message = QStringLiteral("This media conversion could not be completed.");
    if (!detail.isEmpty())
        message += u' ' + detail;
    return message;
}

ToolOutput runTool(const ToolRun& run)
{
    checkCancellation();

    ChildProcess child;
    try {
        child = ChildProcess::launch({
            .executable = run.executable.path(),
            .arguments = run.arguments,
            .environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LC_ALL=C"),
                QStringLiteral("HOME=") + userTemporaryDirectory()},
            .standardInput = run.standardInput ? ChildProcess::Input::descriptor(*run.standardInput)
                                               : ChildProcess::Input::nullDevice(),
            .standardOutput = run.standardOutput ? ChildProcess::Output::descriptor(*run.standardOutput)
                                                 : ChildProcess::Output::capture(),
            .standardError = ChildProcess::Output::capture(),
        });
    } catch (const std::system_error&) {
        throw ConversionError(startFailure());
    } catch (const std::invalid_argument&) {
        throw ConversionError(startFailure());
    }

    const Clock::time_point start = Clock::now();
    std::vector<char> buffer(readBufferSize);
    PipeReader& output = child.standardOutput();
    PipeReader& error = child.standardError();
    QByteArray captured;
    bool overflow = false;
    StandardErrorTail tail(run.outputLimit, run.onLine);
    std::exception_ptr stopReason;
    std::optional<Clock::time_point> terminationTime;
    std::chrono::milliseconds idleWait(1);

    // A child that is already gone is not polled at all; the final drain below collects everything.
    while (child.isRunning()) {
        if (!stopReason) {
            if (isCancelled())
                stopReason = std::make_exception_ptr(CancellationError());
            else if (run.timeLimit && std::chrono::duration<double>(Clock::now() - start).count() > *run.timeLimit)
                stopReason = std::make_exception_ptr(ConversionError(tooLongMessage()));
            else if (overflow)
                stopReason = std::make_exception_ptr(ConversionError(overflowMessage()));
            else if (run.shouldStop) {
                if (std::optional<ConversionError> stop = run.shouldStop())
                    stopReason = std::make_exception_ptr(*stop);
            }
            if (stopReason) {
                child.terminate();
                terminationTime = Clock::now();
            }
        } else if (terminationTime && Clock::now() - *terminationTime > killDelay) {
            // Repeated every cycle until the child is gone; the termination time stays the first one.
            child.kill();
        }
        drainStandardOutput(output, buffer, captured, run.outputLimit, overflow);
        tail.readAvailable(error, buffer);
        // Readers at end of file leave the poll set, so a child that closed its streams never spins this
        // loop. Once none is left, the child is usually a moment from its exit: the wait starts at a
        // millisecond and doubles up to the full cycle, rather than costing every run a whole cycle.
        std::array<PipeReader*, 2> readers{&output, &error};
        const bool watching = (output.isOpen() && !output.atEndOfFile()) || (error.isOpen() && !error.atEndOfFile());
        if (watching) {
            PipeReader::poll(readers, pollTimeout);
        } else {
            PipeReader::poll(readers, idleWait);
            idleWait = std::min(idleWait * 2, pollTimeout);
        }
    }

    const ChildProcess::Outcome outcome = child.wait();
    drainStandardOutput(output, buffer, captured, run.outputLimit, overflow);
    output.close();
    tail.readAvailable(error, buffer);
    error.close();

    if (stopReason)
        std::rethrow_exception(stopReason);
    checkCancellation();
    if (overflow)
        throw ConversionError(overflowMessage());
    if (outcome.isSuccess())
        return ToolOutput{captured, tail.tail()};
    throw ConversionError(failureMessage(tail.tail()));
}

} // namespace sorvane::MediaConverter
