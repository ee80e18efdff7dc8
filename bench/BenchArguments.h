#pragma once

#include "conversion/ConversionOptions.h"
#include "conversion/OutputFormat.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace sorvane::bench {

struct IdentifyCommand {
    QStringList files;
};

struct ConvertCommand {
    OutputFormat format = OutputFormat::pdf;
    ConversionOptions options;
    QString outputFolder;
    QStringList files;
};

// The text lines of one page (1-based), or its graphics layer written into a folder.
struct LinesCommand {
    QString file;
    int page = 1;
};

struct GraphicsCommand {
    QString file;
    int page = 1;
    QString outputFolder;
};

using Command = std::variant<IdentifyCommand, ConvertCommand, LinesCommand, GraphicsCommand>;

// The usage line printed for bad arguments.
QString usage();

// Parses the arguments after the program name; none when they are not a valid command line.
std::optional<Command> parseArguments(const QStringList& arguments);

} // namespace sorvane::bench
