// Audio and video against bare FFmpeg: a 30-second 720p clip and a 60-second 1080p clip to MP4 (H.264), and a
// 10-minute WAV to MP3 and to FLAC, each timed as our whole harness run (identification, conversion,
// verification, publishing) against ffmpeg run alone with the very argument list our converter builds, side
// by side in one run; and the inspection of 100 short files against ffprobe run on each of them with our
// probe arguments. The encoder and decoder listings are kept across runs in the cache folder; each case is
// also timed with an empty cache folder, on a line of its own.

#include "BenchRun.h"

#include "conversion/ConversionRequest.h"
#include "media/MediaConverter.h"
#include "media/MediaToolchain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane::bench {
namespace {

constexpr int repeats = 5;

std::string text(const QString& value)
{
    return QFile::encodeName(value).toStdString();
}

// Runs a program to its end with its output thrown away; throws when it fails.
void runQuietly(const std::vector<std::string>& arguments)
{
    const RunMeasure run = measureRun(arguments);
    if (run.exitStatus != 0)
        throw std::runtime_error(arguments.front() + " failed while preparing the benchmark inputs");
}

// ffmpeg reports its progress on standard error four times a second; the reference's report goes nowhere,
// as our harness's does (it reads them itself), so that the terminal is not part of the measure.
RunMeasure measureWithoutStandardError(const std::vector<std::string>& arguments, int runs)
{
    std::fflush(stderr);
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    RunMeasure measure;
    try {
        measure = measureBest(arguments, runs);
    } catch (...) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        throw;
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return measure;
}

// One conversion: ours through the harness into a fresh folder each run, the reference with our argument
// list writing to a file of its own instead of its standard output.
void compareConversion(const std::string& caseName, const QString& source, OutputFormat format, const QString& work)
{
    const std::optional<DetectedFile> input = MediaConverter::inspect(FileUrl::fromPath(source));
    if (!input)
        throw std::runtime_error("the benchmark input was not identified as media");
    const MediaToolchain tools = MediaToolchain::fromResources();
    ConversionOptions options;
    QStringList arguments = MediaConverter::arguments({*input, format, options}, MediaConverter::capabilities(tools));
    const QString referenceOutput = work + QStringLiteral("/reference.") + fileExtension(format);
    arguments.back() = QStringLiteral("file:") + referenceOutput;
    std::vector<std::string> referenceArguments{"/usr/bin/ffmpeg"};
    for (const QString& argument : arguments)
        referenceArguments.push_back(text(argument));

    int outputs = 0;
    const auto runOurs = [&] {
        const QString out = work + QStringLiteral("/ours-") + QString::number(outputs++);
        QDir().mkpath(out);
        const RunMeasure measure = measureWithoutStandardError({SORVANE_BENCH_PATH, "convert", "--format",
                                                                   text(rawValue(format)), "--out", text(out), text(source)},
            1);
        if (measure.exitStatus != 0)
            throw std::runtime_error("sorvane-bench failed on " + caseName);
        return measure;
    };
    // Each turn runs ours with a cache folder of its own that is still empty, as on a machine's first
    // conversion, then ours again with the listings that run kept, then the reference: all three meet the
    // same load of a shared machine, and the fastest run of each is kept.
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    RunMeasure first;
    RunMeasure ours;
    RunMeasure bare;
    const auto keepFastest = [](RunMeasure& best, const RunMeasure& measure, int run) {
        if (run == 0 || measure.seconds < best.seconds)
            best.seconds = measure.seconds;
        best.peakKiB = std::max(best.peakKiB, measure.peakKiB);
        best.exitStatus = 0;
    };
    for (int run = 0; run < repeats; ++run) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(work + QStringLiteral("/cache-") + QString::number(outputs)));
        keepFastest(first, runOurs(), run);
        keepFastest(ours, runOurs(), run);
        keepFastest(bare, measureWithoutStandardError(referenceArguments, 1), run);
    }
    if (cache.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cache);
    printRatio(caseName, ours, bare);
    printRatio(caseName + " (first run, listings not kept yet)", first, bare);
}

void compareInspection(const QString& work)
{
    const QString folder = work + QStringLiteral("/short");
    QDir().mkpath(folder);
    const QString first = folder + QStringLiteral("/clip-000.mp4");
    runQuietly({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
        "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264",
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", text(first)});
    std::vector<std::string> ours{SORVANE_BENCH_PATH, "identify"};
    std::vector<std::string> files;
    for (int index = 0; index < 100; ++index) {
        const QString path = folder + QStringLiteral("/clip-") + QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0'))
                             + QStringLiteral(".mp4");
        if (index > 0)
            QFile::copy(first, path);
        files.push_back(text(path));
    }
    ours.insert(ours.end(), files.begin(), files.end());
    // ffprobe once per file with the arguments inspection uses, from one shell loop.
    std::vector<std::string> reference{"/bin/sh", "-c",
        "for f; do /usr/bin/ffprobe -hide_banner -v error -max_alloc 536870912 -probesize 33554432 -analyzeduration "
        "10000000 -protocol_whitelist file,pipe,fd -format_whitelist "
        "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mpegvideo,aac,mp3,wav,aiff,flac,ogg,asf,dv,amr,h264,hevc "
        "-show_entries format=duration,start_time,format_name,format_long_name:stream=index,codec_type,codec_name,"
        "codec_tag_string,width,height,pix_fmt,sample_rate,channels,bits_per_sample,bits_per_raw_sample,bit_rate,"
        "duration,start_time,color_primaries,color_transfer,color_space,avg_frame_rate,sample_aspect_ratio:stream_tags="
        "DURATION,_STATISTICS_TAGS:stream_disposition=default,attached_pic:stream_side_data=rotation,side_data_type -of json "
        "-i \"file:$f\" >/dev/null || exit 1; done",
        "sh"};
    reference.insert(reference.end(), files.begin(), files.end());
    printRatio("inspect 100 short files", measureBest(ours, repeats), measureBest(reference, repeats));
}

} // namespace
} // namespace sorvane::bench

int main(int argc, char** argv)
{
    using namespace sorvane;
    QCoreApplication application(argc, argv);
    try {
        QTemporaryDir work;
        const QString clip720 = work.filePath(QStringLiteral("clip-720p.mp4"));
        std::fprintf(stderr, "Making a 30-second 720p and a 60-second 1080p test clip and a 10-minute test tone...\n");
        bench::runQuietly({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
            "testsrc2=size=1280x720:rate=30:duration=30", "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
            "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-y",
            bench::text(clip720)});
        const QString clip = work.filePath(QStringLiteral("clip-1080p.mkv"));
        bench::runQuietly({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
            "testsrc2=size=1920x1080:rate=30:duration=60", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
            "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-c:a", "flac", "-y", bench::text(clip)});
        const QString tone = work.filePath(QStringLiteral("tone.wav"));
        bench::runQuietly({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=600", "-ac", "2", "-y", bench::text(tone)});
        bench::compareConversion("30 s 720p to MP4 (H.264)", clip720, OutputFormat::mp4, work.path());
        bench::compareConversion("60 s 1080p to MP4 (H.264)", clip, OutputFormat::mp4, work.path());
        bench::compareConversion("10 min WAV to MP3", tone, OutputFormat::mp3, work.path());
        bench::compareConversion("10 min WAV to FLAC", tone, OutputFormat::flac, work.path());
        bench::compareInspection(work.path());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
