#pragma once

// Small file and program helpers the benchmarks share.

#include "BenchRun.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace sorvane::bench {

// A path in the form the operating system takes it, for a child program's arguments.
std::string path(const QString& text);

// Writes the bytes to the file; throws std::runtime_error naming the file when it cannot.
void writeFile(const QString& name, const QByteArray& bytes);

// Whether the program is found on PATH.
bool onPath(const char* program);

// LibreOffice headless converting the file to the format into the folder `out`, with its profile kept under
// `work` so that no user profile is read or written.
std::vector<std::string> officeCommand(const QString& work, const char* format, const std::string& out,
    const std::string& file);

// The fastest of `repeats` runs of the command (and the largest peak memory), each run given a fresh output
// folder under `work`, since an output is never replaced; the folder is removed after the run. Throws
// std::runtime_error naming the program when a run exits with a non-zero status.
RunMeasure bestRun(const QString& work, const std::function<std::vector<std::string>(const std::string& folder)>& command,
    int repeats);

} // namespace sorvane::bench
