/*
 * Turns the command line of the benchmark program into one of four command values. The first
 * argument selects the command; convert has options in free order and its own parser, while the
 * others are checked by position and count. Any mistake gives an empty result without saying which
 * argument was at fault.
 */
#include "BenchArguments.h"

#include "conversion/MediaVideoCodec.h"
#include "conversion/PDFWordMode.h"
#include "platform/NumberFormat.h"

namespace sorvane::bench {

QString usage()
{
    return QStringLiteral(
        "usage: sorvane-bench identify FILE...\n"
        "       sorvane-bench convert --format RAW [--pages TEXT] [--dpi N] [--quality Q] [--word-mode RAW]"
        " [--ocr] [--password PW] [--video-codec RAW] --out DIR FILE...\n"
        "       sorvane-bench lines FILE PAGE\n"
        "       sorvane-bench graphics FILE PAGE --out DIR");
}

namespace {

std::optional<double> parseNumber(const QString& text)
{
    return parseDouble(text.toStdString());
}

// Walks the arguments once, and options and files may be mixed. For "convert a.txt --format pdf
// --out d", a.txt goes to the files, and each option then takes the argument after it. A repeated
// option overwrites its earlier value, while files add up.
std::optional<Command> parseConvert(const QStringList& arguments)
{
    ConvertCommand command;
    // The command's format has a default, so only this flag can tell whether one was given.
    bool hasFormat = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // An option that stands last has no value; it then fails its own branch and is refused
        // below as an unknown option. A value is taken as it is, even if it begins with two
        // dashes.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == u"--ocr") {
            command.options.recognizeText = true;
        } else if (argument == u"--format" && hasValue) {
            const std::optional<OutputFormat> format = fromRawValue<OutputFormat>(arguments.at(++i));
            if (!format)
                return std::nullopt;
            command.format = *format;
            hasFormat = true;
        } else if (argument == u"--pages" && hasValue) {
            command.options.pages = arguments.at(++i);
        } else if (argument == u"--dpi" && hasValue) {
            const std::optional<double> dpi = parseNumber(arguments.at(++i));
            // Zero is refused here, whereas the quality below accepts both of its ends, 0 and 1.
            if (!dpi || *dpi <= 0)
                return std::nullopt;
            command.options.dpi = *dpi;
        } else if (argument == u"--quality" && hasValue) {
            const std::optional<double> quality = parseNumber(arguments.at(++i));
            if (!quality || *quality < 0 || *quality > 1)
                return std::nullopt;
            command.options.quality = *quality;
        } else if (argument == u"--word-mode" && hasValue) {
            const std::optional<PDFWordMode> mode = fromRawValue<PDFWordMode>(arguments.at(++i));
            if (!mode)
                return std::nullopt;
            command.options.pdfWordMode = *mode;
        } else if (argument == u"--video-codec" && hasValue) {
            const std::optional<MediaVideoCodec> codec = fromRawValue<MediaVideoCodec>(arguments.at(++i));
            if (!codec)
                return std::nullopt;
            command.options.media.videoCodec = *codec;
        } else if (argument == u"--password" && hasValue) {
            command.options.password = arguments.at(++i);
        } else if (argument == u"--out" && hasValue) {
            command.outputFolder = arguments.at(++i);
        } else if (argument.startsWith(u"--")) {
            // This test has to follow the known options. An argument with a single dash does not
            // match it and counts as a file.
            return std::nullopt;
        } else {
            command.files.append(argument);
        }
    }
    if (!hasFormat || command.outputFolder.isEmpty() || command.files.isEmpty())
        return std::nullopt;
    return command;
}

std::optional<int> parsePageNumber(const QString& text)
{
    const std::optional<std::int64_t> page = parseInteger(text.toStdString());
    // The range is checked on the 64-bit value, so the cast to int cannot lose anything. Pages
    // count from 1, so "0" is refused.
    if (!page || *page < 1 || *page > 1000000)
        return std::nullopt;
    return static_cast<int>(*page);
}

} // namespace

std::optional<Command> parseArguments(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    if (arguments.first() == u"identify") {
        if (arguments.size() < 2)
            return std::nullopt;
        return IdentifyCommand{arguments.mid(1)};
    }
    if (arguments.first() == u"convert")
        return parseConvert(arguments);
    // The count must match exactly: the command, the file and the page. One argument more or less
    // falls through to the empty result at the end.
    if (arguments.first() == u"lines" && arguments.size() == 3) {
        const std::optional<int> page = parsePageNumber(arguments.at(2));
        if (!page)
            return std::nullopt;
        return LinesCommand{arguments.at(1), *page};
    }
    // Unlike in convert, --out has a fixed place here, after the page and before the folder.
    if (arguments.first() == u"graphics" && arguments.size() == 5 && arguments.at(3) == u"--out") {
        const std::optional<int> page = parsePageNumber(arguments.at(2));
        if (!page)
            return std::nullopt;
        return GraphicsCommand{arguments.at(1), *page, arguments.at(4)};
    }
    return std::nullopt;
}

} // namespace sorvane::bench
