/*
 * Helpers that write benchmark inputs, find programs and measure repeated runs of a command. Paths
 * go through one conversion to the system's file name encoding before they reach a child program.
 */
#include "BenchFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

namespace sorvane::bench {

std::string path(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    // Opening for writing empties an existing file first, and a short write counts as a failure
    // just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path(name));
}

bool onPath(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

std::vector<std::string> officeCommand(const QString& work, const char* format, const std::string& out,
    const std::string& file)
{
    return {"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + path(work) + "/office-profile",
        "--convert-to", format, "--outdir", out, file};
}

RunMeasure bestRun(const QString& work, const std::function<std::vector<std::string>(const std::string& folder)>& command,
    int repeats)
{
    // Kept across calls, so two measurements under the same work folder do not share an output
    // folder.
    static int counter = 0;
    RunMeasure best;
    for (int run = 0; run < repeats; ++run) {
        const QString folder = work + QStringLiteral("/out-") + QString::number(++counter);
        QDir().mkpath(folder);
        const std::vector<std::string> arguments = command(path(folder));
        const RunMeasure measure = measureRun(arguments);
        if (measure.exitStatus != 0)
            throw std::runtime_error("a benchmark run failed: " + arguments.front() + " " + arguments.at(1));
        // Time and memory are picked separately: runs of 2.1 s with 900 KiB and 1.8 s with 950 KiB
        // give 1.8 s and 950 KiB.
        if (run == 0 || measure.seconds < best.seconds)
            best.seconds = measure.seconds;
        best.peakKiB = std::max(best.peakKiB, measure.peakKiB);
        best.exitStatus = 0;
        QDir(folder).removeRecursively();
    }
    return best;
}

} // namespace sorvane::bench
