#pragma once

#include "ConversionOptions.h"
#include "OutputFormat.h"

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

using Command = std::variant<IdentifyCommand, ConvertCommand>;

// The usage line printed for bad arguments.
QString usage();

// Parses the arguments after the program name; none when they are not a valid command line.
std::optional<Command> parseArguments(const QStringList& arguments);

} // namespace sorvane::bench
