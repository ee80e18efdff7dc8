// sorvane-bench: identifies and converts files without the window, for benchmarks and end-to-end checks.

#include "BenchArguments.h"

#include "ConversionArtifact.h"
#include "ConversionCoordinator.h"
#include "ConversionError.h"
#include "DetectedFile.h"
#include "ErrorDescription.h"
#include "FileUrl.h"
#include "MediaConverter.h"
#include "MediaFileStore.h"
#include "NumberFormat.h"
#include "PDFLayoutConverter.h"
#include "PDFTextBackground.h"
#include "SourceVersion.h"
#include "Task.h"
#include "pdf/PdfObjectDocument.h"
#include "pdf/PdfPageText.h"

#include <QGuiApplication>
#include <QFileInfo>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace sorvane::bench {
namespace {

// The stream is a parameter because results go to standard output, while the usage text and
// failures go to standard error.
void printLine(std::FILE* stream, const QString& line)
{
    // UTF-8 is chosen whatever the locale, and the byte count is passed along, so a null character
    // inside a line would not cut it short.
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
}

// The names are joined by commas without spaces, so the list stays one word in the describe()
// line; an empty list gives nothing after "formats=".
QString formatList(const std::vector<OutputFormat>& formats)
{
    QStringList names;
    for (const OutputFormat format : formats)
        names.append(rawValue(format));
    return names.join(u',');
}

QString describe(const DetectedFile& file)
{
    return QStringLiteral("kind=") + rawValue(file.kind) + QStringLiteral(" type=\"") + file.typeName
           + QStringLiteral("\" pages=") + formatIntegerText(file.pageCount) + QStringLiteral(" bytes=")
           + formatIntegerText(file.byteCount) + QStringLiteral(" formats=") + formatList(file.formats);
}

// The steady clock is used because a change of the system time during a run would distort a
// wall-clock difference.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A named function rather than a lambda, so that runConvert can hand it to std::all_of when it
// picks the road for the batch.
bool isMediaFile(const DetectedFile& file)
{
    return file.media.has_value();
}

// The batch's media options brought into line with the converter's rules the way the window does, so that
// every format converts with the default options: a codec the format does not allow for every video file
// becomes the first allowed one; for audio formats the sample rate, channels, bit depth and bit rate follow
// the format's lists.
MediaOptions adjustMediaOptions(const std::vector<DetectedFile>& files, OutputFormat format, MediaOptions options)
{
    // Files without media information are left out. If none has any, the all_of below is true and
    // each any_of is false, so sources put no limit on the options.
    std::vector<MediaInfo> sources;
    for (const DetectedFile& file : files) {
        if (file.media)
            sources.push_back(*file.media);
    }
    if (isVideo(format)) {
        // The intersection of what the sources allow: with one file allowing codecs 1 and 2 and
        // another 2 and 3, only 2 ends up here. The order is that of allCases, which decides the
        // fallback.
        std::vector<MediaVideoCodec> common;
        for (const MediaVideoCodec codec : allCases<MediaVideoCodec>()) {
            const bool allowed = std::all_of(sources.begin(), sources.end(), [&](const MediaInfo& source) {
                const std::vector<MediaVideoCodec> codecs = MediaConverter::videoCodecs(format, source);
                // A source without a video track has no codec to restrict, so it agrees to each
                // one.
                return !source.hasVideo || std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
            });
            if (allowed)
                common.push_back(codec);
        }
        // A requested codec that suits all files is kept. With nothing in common the request also
        // stays as it is, and the converter gets to judge it.
        if (!common.empty() && std::find(common.begin(), common.end(), options.videoCodec) == common.end())
            options.videoCodec = common.front();
        return options;
    }
    if (!isAudio(format))
        return options;
    const std::vector<std::int64_t> rates = MediaConverter::sampleRates(format);
    // Zero is left alone here: further down it stands for "the source's own rate". Only an
    // explicit rate missing from the format's list falls back to 48000.
    if (options.audioSampleRate != 0 && std::find(rates.begin(), rates.end(), options.audioSampleRate) == rates.end())
        options.audioSampleRate = 48000;
    if (format == OutputFormat::mp3) {
        const std::vector<std::int64_t> mp3Rates = MediaConverter::sampleRates(OutputFormat::mp3);
        // Zero is not accepted as a rate, so a source that reports no sample rate also leads to
        // the 48000 fallback.
        const auto isMp3Rate = [&mp3Rates](std::int64_t rate) {
            return rate != 0 && std::find(mp3Rates.begin(), mp3Rates.end(), rate) != mp3Rates.end();
        };
        // With the option at zero the sources' rates would be used, so one unsuitable source is
        // enough to fix the rate for the whole batch. An explicit rate is checked by itself.
        if ((options.audioSampleRate != 0 && !isMp3Rate(options.audioSampleRate))
            || (options.audioSampleRate == 0
                && std::any_of(sources.begin(), sources.end(),
                    [&](const MediaInfo& source) { return !isMp3Rate(source.audioSampleRate); })))
            options.audioSampleRate = 48000;
        // The same pattern for channels: an option of 0 with a six-channel source becomes 2, while
        // 0 with only mono and stereo sources stays 0.
        if (options.audioChannels > 2
            || (options.audioChannels == 0 && std::any_of(sources.begin(), sources.end(), [](const MediaInfo& source) {
                   return source.audioChannels > 2;
               })))
            options.audioChannels = 2;
    }
    if ((format == OutputFormat::alac || format == OutputFormat::flac) && options.audioBitDepth > 24)
        options.audioBitDepth = 24;
    // This must follow the sample rate and channel adjustments, because the permitted bit rates
    // are looked up from both.
    if (format == OutputFormat::mp3 || format == OutputFormat::aac || format == OutputFormat::m4a) {
        std::optional<std::vector<std::int64_t>> allowed;
        for (const MediaInfo& source : sources) {
            // A zero option is replaced by the source's own value, so two sources can yield
            // different lists even though they share the same options.
            std::vector<std::int64_t> rates2 = MediaConverter::audioBitRates(format,
                options.audioSampleRate != 0 ? options.audioSampleRate : source.audioSampleRate,
                options.audioChannels != 0 ? options.audioChannels : source.audioChannels);
            // Sorting is what binary_search below relies on. It also leaves the first list in
            // ascending order, and erasing keeps that order.
            std::sort(rates2.begin(), rates2.end());
            // The first source supplies the list and each later one removes what it does not
            // share.
            if (allowed)
                std::erase_if(*allowed, [&rates2](std::int64_t rate) {
                    return !std::binary_search(rates2.begin(), rates2.end(), rate);
                });
            else
                allowed = rates2;
        }
        // Without sources, or with no bit rate common to them, the requested value is passed on
        // unchanged.
        if (allowed && !allowed->empty()
            && std::find(allowed->begin(), allowed->end(), options.audioBitRate) == allowed->end()) {
            std::int64_t nearest = allowed->front();
            for (const std::int64_t rate : *allowed) {
                // The strict comparison lets the lower rate win a tie: for 160000 with 128000 and
                // 192000 allowed, both are 32000 away and 128000 stays.
                if (std::abs(rate - options.audioBitRate) < std::abs(nearest - options.audioBitRate))
                    nearest = rate;
            }
            options.audioBitRate = nearest;
        }
    }
    return options;
}

// Audio and video go straight to disk through the media file store, which reports its progress.
int runMediaConvert(const ConvertCommand& command, const std::vector<DetectedFile>& files,
    const std::vector<SourceVersion>& versions, double identifySeconds)
{
    // A copy, because the command is const and only the media part needs adjusting.
    ConversionOptions options = command.options;
    options.media = adjustMediaOptions(files, command.format, options.media);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<OwnedConversionOutput> outputs = MediaFileStore::convert(files, versions, command.format,
        options, FileUrl::fromPath(QFileInfo(command.outputFolder).absoluteFilePath()),
        [](const QString& status, double fraction) {
            printLine(stdout, QStringLiteral("progress ") + formatFixedText(fraction, 3) + QStringLiteral(" \"") + status
                                  + u'"');
        });
    const double convertSeconds = secondsSince(start);
    // The size is read from the finished file, since this road holds no converted data in memory.
    for (const OwnedConversionOutput& output : outputs)
        printLine(stdout, QStringLiteral("wrote ") + output.url().lastPathComponent() + u' '
                              + formatIntegerText(QFileInfo(output.url().path()).size()));
    // Writing happens during the conversion and is part of its time. The zero keeps the three
    // fields the same as in runConvert's line.
    printLine(stdout, QStringLiteral("seconds identify=") + formatFixedText(identifySeconds, 3)
                          + QStringLiteral(" convert=") + formatFixedText(convertSeconds, 3)
                          + QStringLiteral(" write=0.000"));
    return 0;
}

int runIdentify(const IdentifyCommand& command)
{
    // Each line is printed as soon as its file is identified, so an exception from a later file
    // leaves the earlier lines in the output. Relative paths are resolved against the working
    // directory first.
    for (const QString& path : command.files)
        printLine(stdout, describe(ConversionCoordinator::identify(FileUrl::fromPath(QFileInfo(path).absoluteFilePath())).file));
    return 0;
}

int runConvert(const ConvertCommand& command)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<DetectedFile> files;
    std::vector<SourceVersion> versions;
    // Both vectors grow together, so versions[i] belongs to files[i]. All files are identified
    // before any is converted, so one failure here means nothing is written.
    for (const QString& path : command.files) {
        ConversionCoordinator::IdentifiedFile identified
            = ConversionCoordinator::identify(FileUrl::fromPath(QFileInfo(path).absoluteFilePath()));
        versions.push_back(identified.version);
        files.push_back(std::move(identified.file));
    }
    const double identifySeconds = secondsSince(start);
    // One file without media information sends the whole batch down the other road, even when the
    // target is an audio or video format.
    if ((isAudio(command.format) || isVideo(command.format)) && std::all_of(files.begin(), files.end(), isMediaFile))
        return runMediaConvert(command, files, versions, identifySeconds);

    // Pictures and documents take the application's road: converted in memory as one batch, then published
    // into the folder under free names.
    start = std::chrono::steady_clock::now();
    const std::vector<std::vector<ConversionArtifact>> artifacts
        = ConversionCoordinator::convert(files, command.format, command.options);
    const double convertSeconds = secondsSince(start);

    // The clock is restarted so that publishing is timed apart from converting.
    start = std::chrono::steady_clock::now();
    const std::vector<OwnedConversionOutput> outputs = ConversionCoordinator::publish(
        artifacts, files, FileUrl::fromPath(QFileInfo(command.outputFolder).absoluteFilePath()));
    const double writeSeconds = secondsSince(start);
    // One output per artifact, in the artifacts' order.
    std::size_t index = 0;
    // The nested lists are walked in order with one running index: with lists of 2 and 1
    // artifacts, outputs 0 and 1 belong to the first and output 2 to the second.
    for (const auto& list : artifacts)
        for (const ConversionArtifact& artifact : list)
            printLine(stdout, QStringLiteral("wrote ") + outputs[index++].url().lastPathComponent() + u' '
                                  + formatIntegerText(artifact.data.size()));

    printLine(stdout, QStringLiteral("seconds identify=") + formatFixedText(identifySeconds, 3)
                          + QStringLiteral(" convert=") + formatFixedText(convertSeconds, 3)
                          + QStringLiteral(" write=") + formatFixedText(writeSeconds, 3));
    return 0;
}

// Reads the whole file into memory. A file that cannot be opened becomes a ConversionError, whose
// sentence main prints before exiting with 1.
QByteArray readInput(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError(QStringLiteral("The PDF could not be read."));
    return file.readAll();
}

QString describe(const PDFLayoutConverter::TextLine& line)
{
    QString text = line.text;
    // Backslashes must be doubled before quotes are escaped. The other way round, the backslash
    // just added in front of a quote would be doubled too, and the quote would end the field
    // early.
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("x=") + formatFixedText(line.origin.x, 3) + QStringLiteral(" y=")
           + formatFixedText(line.origin.y, 3) + QStringLiteral(" baseline=") + formatFixedText(line.baseline, 3)
           + QStringLiteral(" width=") + formatFixedText(line.width, 3) + QStringLiteral(" font=\"")
           + line.font.postScriptName + QStringLiteral("\" family=\"") + PDFLayoutConverter::fontFamilyName(line.font)
           + QStringLiteral("\" size=") + formatFixedText(line.font.pointSize, 3) + QStringLiteral(" text=\"") + text
           + u'"';
}

// Prints the page's editable text lines, one per output line, in the order the layout finds them.
int runLines(const LinesCommand& command)
{
    // Pages are counted from 1 on the command line and from 0 by the reader, hence the subtraction
    // below.
    const PdfPageTextReader reader = PdfPageTextReader::fromData(readInput(command.file));
    const std::optional<PdfPageText> page = reader.pageText(command.page - 1);
    if (!page)
        throw ConversionError(QStringLiteral("A selected PDF page is unreadable."));
    // A readable page without text lines prints nothing and still succeeds; only a missing page is
    // an error.
    for (const PDFLayoutConverter::TextLine& line : PDFLayoutConverter::extractTextLines(*page))
        printLine(stdout, describe(line));
    return 0;
}

// Writes the page's graphics layer, protecting the rectangles of its text lines, as page-N-graphics.pdf.
int runGraphics(const GraphicsCommand& command)
{
    // Read once, so that the text reader and the object document work on the same bytes.
    const QByteArray data = readInput(command.file);
    const PdfPageTextReader reader = PdfPageTextReader::fromData(data);
    const std::optional<PdfPageText> text = reader.pageText(command.page - 1);
    const PdfObjectDocument document = PdfObjectDocument::fromData(data);
    const std::optional<PdfObjectPage> page = document.page(command.page - 1);
    // Both views are needed: the text gives the rectangles to protect, the object page gives the
    // content to write.
    if (!text || !page)
        throw ConversionError(QStringLiteral("A selected PDF page is unreadable."));
    std::vector<PageRect> rectangles;
    // The box runs from descender to ascender around the baseline. With baseline 700, ascender 9
    // and descender -3 it starts at 697 and is 12 high, ending at 709.
    for (const PDFLayoutConverter::TextLine& line : PDFLayoutConverter::extractTextLines(*text))
        rectangles.push_back(PageRect::fromOriginAndSize(line.origin.x, line.baseline + line.font.descender, line.width,
                                                         line.font.ascender - line.font.descender));
    PDFTextBackground writer;
    const QByteArray layer = writer.makeGraphicsPDF(*page, rectangles);
    // Published as the application publishes: under a free name, never replacing a file.
    const ConversionArtifact artifact{
        QStringLiteral("page-") + formatIntegerText(command.page) + QStringLiteral("-graphics.pdf"), layer};
    const FileUrl input = FileUrl::fromPath(QFileInfo(command.file).absoluteFilePath());
    // One source with one artifact, so the lists are nested one deep and a single output is
    // expected back. The input is identified because publish takes the source files along with the
    // artifacts.
    const std::vector<OwnedConversionOutput> outputs = ConversionCoordinator::publish(
        {{artifact}}, {ConversionCoordinator::identify(input).file},
        FileUrl::fromPath(QFileInfo(command.outputFolder).absoluteFilePath()));
    printLine(stdout, QStringLiteral("wrote ") + outputs.front().url().lastPathComponent() + u' '
                          + formatIntegerText(layer.size()));
    return 0;
}

} // namespace
} // namespace sorvane::bench

// Exit statuses: 0 for success, 1 when the work throws, 2 when the arguments are not understood.
int main(int argc, char** argv)
{
    using namespace sorvane;
    // Text layout and PDF writing need a GUI application; the harness runs headless, and its standard error
    // carries only the failure sentence, never Qt's remarks about the headless environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application object is built, because Qt may already speak while it
    // loads the platform plugin. The platform variable above has to be set by then for the same
    // reason.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QGuiApplication application(argc, argv);
    // The first argument is the program's own name and is dropped before parsing.
    const std::optional<bench::Command> command = bench::parseArguments(application.arguments().mid(1));
    if (!command) {
        bench::printLine(stderr, bench::usage());
        return 2;
    }
    // The work runs in a detached task, as it does in the application, so cancellation checks and Qt's
    // thread-bound objects behave the same.
    const Task<int> task = Task<int>::detached(TaskPriority::userInitiated, [&command] {
        // The command is captured by reference, which holds because main waits for the task's
        // value before leaving the scope that owns it.
        if (const auto* identify = std::get_if<bench::IdentifyCommand>(&*command))
            return bench::runIdentify(*identify);
        if (const auto* lines = std::get_if<bench::LinesCommand>(&*command))
            return bench::runLines(*lines);
        if (const auto* graphics = std::get_if<bench::GraphicsCommand>(&*command))
            return bench::runGraphics(*graphics);
        // The last alternative is fetched with std::get, so a new command type without its own
        // branch above would throw here instead of being run as a conversion.
        return bench::runConvert(std::get<bench::ConvertCommand>(*command));
    });
    // Stays 1 if value() throws; only a finished run replaces it.
    int status = 1;
    try {
        // Blocks until the task ends and passes on its exception, so failures from the worker are
        // reported on this thread.
        status = task.value();
    } catch (...) {
        bench::printLine(stderr, errorDescription(std::current_exception()));
    }
    // The results are pushed out before the wait below, so a reader of the pipe need not wait for
    // leftover tasks.
    std::fflush(stdout);
    TaskRuntime::waitForStragglers(std::chrono::seconds(5));
    return status;
}
