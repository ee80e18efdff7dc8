// Program entry. The converter window is not part of this build yet, so the program reports what the
// build can do so far: the formats it knows and whether it finds its media tools.

#include "ConversionError.h"
#include "MediaToolchain.h"
#include "OutputFormat.h"
#include "Task.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void printLine(const QString& line)
{
    std::puts(line.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace sorvane;
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Sorvane"));

    printLine(QStringLiteral("Sorvane ") + QStringLiteral(SORVANE_VERSION));
    printLine(QStringLiteral("The converter window is not part of this build yet. This build holds the conversion "
                             "core; run scripts/test to exercise it."));
    QStringList names;
    for (const OutputFormat format : allCases<OutputFormat>())
        names.append(displayName(format));
    printLine(QStringLiteral("Output formats: ") + names.join(QStringLiteral(", ")) + u'.');
    try {
        const MediaToolchain tools = MediaToolchain::fromResources();
        printLine(QStringLiteral("Media tools: ") + tools.ffmpeg.path() + QStringLiteral(" and ") + tools.ffprobe.path()
                  + u'.');
    } catch (const ConversionError& error) {
        printLine(error.message());
    }
    TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return 0;
}
