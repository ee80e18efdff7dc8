#pragma once

#include "ProgramRun.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>
#include <vector>

namespace sorvane::test {

// What the system's own ZIP tools make of an archive: a second, independent reading of what the writer wrote.
struct ZipToolResult {
    int exitCode = -1;
    QString output;
};

// Runs a tool from a fixed path on the archive, written to a file in a private folder that goes away after.
inline ZipToolResult runZipTool(const QString& program, QStringList arguments, const QByteArray& archive)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    const QString path = folder.filePath(QStringLiteral("archive.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        throw std::runtime_error("cannot write the archive");
    file.close();

    arguments.append(path);
    // A UTF-8 locale, so that the tools show UTF-8 names as they are rather than escaped.
    const ProgramRun run = runProgram(
        {.executable = program, .arguments = arguments, .environment = {QStringLiteral("LC_ALL=C.UTF-8")}});
    if (run.outcome.reason != ChildProcess::Outcome::Reason::Exit)
        throw std::runtime_error("the ZIP tool did not run");
    return {run.outcome.number, QString::fromUtf8(run.standardOutput)};
}

// Whether "unzip -t" finds every entry intact.
inline bool unzipTestPasses(const QByteArray& archive)
{
    return runZipTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-t")}, archive).exitCode == 0;
}

// The entry names as zipinfo lists them, in the archive's order; empty when zipinfo refuses the archive.
inline std::vector<std::string> zipinfoNames(const QByteArray& archive)
{
    const ZipToolResult result = runZipTool(QStringLiteral("/usr/bin/zipinfo"), {QStringLiteral("-1")}, archive);
    std::vector<std::string> names;
    if (result.exitCode != 0)
        return names;
    for (const QString& line : result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names.push_back(line.toStdString());
    return names;
}

} // namespace sorvane::test
