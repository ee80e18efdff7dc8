/*
 * Runs one conversion from start to end: it checks the request and the empty output file, starts
 * ffmpeg with that file as its standard output, passes progress on and verifies the result. The
 * caller owns the descriptor and it stays open; ffmpeg gets a duplicate, while sizes are read
 * through the original. Progress stays below 1 until verification has succeeded, so a report of 1
 * means a finished, checked file.
 */
#include "media/MediaConverter.h"

#include "platform/Cancellation.h"
#include "platform/NumberFormat.h"
#include "platform/PosixError.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::MediaConverter {

namespace {

constexpr std::int64_t aiffSizeLimit = 4294000000;
constexpr std::int64_t conversionErrorTail = 131072;
constexpr double cappedFraction = 0.999;

QString aiffTooLarge()
{
    return QStringLiteral("AIFF cannot represent this much audio. Choose WAV/RF64 or FLAC instead.");
}

std::optional<std::int64_t> sizeOf(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

} // namespace

// Reads one line of ffmpeg's progress and gives nothing for other keys or an unreadable value.
// With 10 s expected, out_time_us=2500000 gives 2.5 s and a fraction of 0.25. The fraction never
// falls, even if ffmpeg reports an earlier time.
std::optional<MediaProgress> ProgressLines::read(const QString& line, const std::function<std::int64_t()>& outputSize)
{
    static const QString key = QStringLiteral("out_time_us=");
    if (!line.startsWith(key))
        return std::nullopt;
    const std::optional<double> microseconds = parseDouble(line.mid(key.size()).toStdString());
    if (!microseconds)
        return std::nullopt;
    double seconds = *microseconds / 1000000;
    if (std::isnan(seconds) || seconds < 0)
        seconds = 0;
    m_furthestElapsed = std::max(m_furthestElapsed, seconds);
    // The argument order matters when the expected duration is 0: 0/0 is a NaN, which min passes
    // on and max then drops in favour of its first argument.
    m_furthestFraction = std::max(m_furthestFraction, std::min(seconds / m_expectedDuration, cappedFraction));
    return MediaProgress{m_furthestFraction, seconds, outputSize()};
}

void convert(const ConversionRequest& request, int outputDescriptor, const std::optional<MediaToolchain>& toolchain,
    const ProgressHandler& progress)
{
    checkCancellation();
    if (!request.input.media)
        refuse(QStringLiteral("The media file needs to be identified again."));
    const std::vector<OutputFormat>& offered = request.input.formats;
    if (std::find(offered.begin(), offered.end(), request.format) == offered.end())
        refuse(QStringLiteral("Choose a compatible media output format."));
    const MediaToolchain tools = toolchain ? *toolchain : MediaToolchain::fromResources();
    const QStringList list = arguments(request, capabilities(tools));

    if (::lseek(outputDescriptor, 0, SEEK_SET) < 0)
        refuse(QStringLiteral("The output file is not seekable. Choose a regular local folder."));
    // Only an empty regular file is accepted, because ffmpeg is told to overwrite without asking.
    struct stat status {};
    if (::fstat(outputDescriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0)
        refuse(QStringLiteral("A media conversion needs a new, empty output file."));
    // Close-on-exec keeps this duplicate out of other programs started meanwhile. It stays open
    // until the function returns, past the end of the tool.
    const UniqueFd duplicate(::fcntl(outputDescriptor, F_DUPFD_CLOEXEC, 0));
    if (!duplicate)
        throwPosixError();

    const double expected
        = expectedDuration(request.input, request.format, request.options.media).value_or(request.input.media->duration);
    ProgressLines lines(expected);
    const auto outputSize = [outputDescriptor] { return sizeOf(outputDescriptor).value_or(0); };
    const bool aiff = request.format == OutputFormat::aiff;
    runTool({
        .executable = tools.ffmpeg,
        .arguments = list,
        .standardOutput = duplicate.get(),
        .outputLimit = conversionErrorTail,
        .shouldStop = [aiff, outputDescriptor]() -> std::optional<ConversionError> {
            if (aiff) {
                if (const std::optional<std::int64_t> size = sizeOf(outputDescriptor); size && *size > aiffSizeLimit)
                    return ConversionError(aiffTooLarge());
            }
            return std::nullopt;
        },
        .onLine = [&lines, &progress, &outputSize](const QString& line) {
            if (const std::optional<MediaProgress> report = lines.read(line, outputSize); report && progress)
                progress(*report);
        },
    });

    const std::optional<std::int64_t> size = sizeOf(outputDescriptor);
    if (!size || *size < 1)
        refuse(QStringLiteral("The media conversion produced no output."));
    // Checked once more, since the file may have grown between the last shouldStop call and
    // ffmpeg's exit.
    if (aiff && *size > aiffSizeLimit)
        refuse(aiffTooLarge());
    checkCancellation();
    // Reads the finished file back through the descriptor and compares it with the request and
    // with the furthest time ffmpeg reported, so a clean exit alone does not count as success.
    verify(probe(std::nullopt, outputDescriptor, tools, packetsToCount(request)), request, lines.furthestElapsed());
    if (progress)
        progress(MediaProgress{1, expected, *size});
}

} // namespace sorvane::MediaConverter
