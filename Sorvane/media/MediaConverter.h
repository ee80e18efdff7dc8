#pragma once

#include "ConversionError.h"
#include "FileUrl.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace sorvane {

// The audio and video converter: the child-process runner for the FFmpeg programs, the option rules, the
// capabilities and inspection, the ffmpeg command line and the conversion of one file. Operations without
// state of their own, apart from the capability cache.
namespace MediaConverter {

// ---- Child-process runner (MediaConverter_runTool.cpp) ----

// The caller's stop check: an error stops the child and becomes the thrown error.
using StopCheck = std::function<std::optional<ConversionError>()>;
// Receives each complete standard-error line while the child runs.
using LineHandler = std::function<void(const QString& line)>;

struct ToolRun {
    FileUrl executable = {};
    // Passed to the program exactly as they are; no shell ever sees them.
    QStringList arguments = {};
    // The child's standard output, the caller's open descriptor (not closed here); nothing is captured
    // then. Absent: a pipe captures it, at most outputLimit bytes.
    std::optional<int> standardOutput = std::nullopt;
    // The child's standard input, the caller's open descriptor (not closed here); absent: the null device.
    std::optional<int> standardInput = std::nullopt;
    // Seconds of wall-clock time from the launch, on a monotonic clock; absent: no limit.
    std::optional<double> timeLimit = std::nullopt;
    // The most standard-output bytes captured, and the size of the kept standard-error tail.
    std::int64_t outputLimit = 2097152;
    StopCheck shouldStop = {};
    LineHandler onLine = {};
};

struct ToolOutput {
    // Empty when the caller handed in a standard output of its own.
    QByteArray standardOutput;
    // The last bytes the child wrote to standard error, at most outputLimit of them.
    QByteArray standardError;
};

// Runs the program to its end on the calling thread, with the environment PATH=/usr/bin:/bin, LC_ALL=C and
// HOME=the user's temporary directory and nothing inherited. The child is stopped (SIGTERM, then SIGKILL at
// each 100 ms cycle from more than one second later) on cancellation of the calling task, when the time
// limit has passed, when the captured output would pass its limit, or when shouldStop answers an error; it
// never outlives the call. Returns the output on a normal exit with status 0; otherwise throws the stop
// reason, the cancellation error, or ConversionError with a detail drawn from standard error.
ToolOutput runTool(const ToolRun& run);

// The failure text of a child that ended badly, built from its standard-error tail: "This media conversion
// could not be completed." and, when there is one, a detail of at most 400 user-perceived characters made
// of the lines that are no "key=value" progress lines (the first two and the last of them when there are
// more than three), with newline, control and format characters removed.
QString failureMessage(const QByteArray& standardErrorTail);

} // namespace MediaConverter

} // namespace sorvane
