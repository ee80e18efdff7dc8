#pragma once

#include "conversion/ConversionRequest.h"
#include "conversion/DetectedFile.h"
#include "conversion/MediaInfo.h"
#include "conversion/MediaOptions.h"
#include "conversion/MediaVideoCodec.h"
#include "conversion/OutputFormat.h"
#include "media/MediaProgress.h"
#include "media/MediaToolchain.h"
#include "platform/ConversionError.h"
#include "platform/FileUrl.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

// The audio and video converter: the child-process runner for the FFmpeg programs, the option rules, the
// capabilities and inspection, the ffmpeg command line and the conversion of one file. Operations without
// state of their own, apart from the capability cache.
namespace MediaConverter {

// ---- Child-process runner (MediaConverter_runTool.cpp) ----

// The caller's stop check: an error stops the child and becomes the thrown error.
using StopCheck = std::function<std::optional<ConversionError>()>;
// Receives each complete standard-error line while the child runs.
using LineHandler = std::function<void(const QString& line)>;

struct ToolRun {
    FileUrl executable = {};
    // Passed to the program exactly as they are; no shell ever sees them.
    QStringList arguments = {};
    // The child's standard output, the caller's open descriptor (not closed here); nothing is captured
    // then. Absent: a pipe captures it, at most outputLimit bytes.
    std::optional<int> standardOutput = std::nullopt;
    // The child's standard input, the caller's open descriptor (not closed here); absent: the null device.
    std::optional<int> standardInput = std::nullopt;
    // Seconds of wall-clock time from the launch, on a monotonic clock; absent: no limit.
    std::optional<double> timeLimit = std::nullopt;
    // The most standard-output bytes captured, and the size of the kept standard-error tail.
    std::int64_t outputLimit = 2097152;
    StopCheck shouldStop = {};
    LineHandler onLine = {};
};

struct ToolOutput {
    // Empty when the caller handed in a standard output of its own.
    QByteArray standardOutput;
    // The last bytes the child wrote to standard error, at most outputLimit of them.
    QByteArray standardError;
};

// Runs the program to its end on the calling thread, with the environment PATH=/usr/bin:/bin, LC_ALL=C and
// HOME=the user's temporary directory and nothing inherited. The child is stopped (SIGTERM, then SIGKILL at
// each 100 ms cycle from more than one second later) on cancellation of the calling task, when the time
// limit has passed, when the captured output would pass its limit, or when shouldStop answers an error; it
// never outlives the call. Returns the output on a normal exit with status 0; otherwise throws the stop
// reason, the cancellation error, or ConversionError with a detail drawn from standard error.
ToolOutput runTool(const ToolRun& run);

// The failure text of a child that ended badly, built from its standard-error tail: "This media conversion
// could not be completed." and, when there is one, a detail of at most 400 user-perceived characters made
// of the lines that are no "key=value" progress lines (the first two and the last of them when there are
// more than three), with newline, control and format characters removed.
QString failureMessage(const QByteArray& standardErrorTail);

// ---- Option rules (MediaConverter_rules.cpp) ----

// The encoder ffmpeg uses for each video codec; the one table behind both the offered codecs and the
// command line.
QString videoEncoderName(MediaVideoCodec codec);
// The encoder an audio output needs; none for a format that is no audio format.
std::optional<QString> audioEncoderName(OutputFormat format);
// The encoder of the audio track inside a video output.
QString videoAudioEncoderName(OutputFormat format);

// Whether an HDR source names a base layer that HEVC and ProRes carry unchanged: a PQ or HLG transfer over
// BT.2020 primaries and a BT.2020 matrix.
bool hasHdrBaseLayer(const MediaInfo& source);
// The codecs a video format accepts, narrowed to HEVC and ProRes for an HDR source with a BT.2020 PQ or
// HLG base layer, and none for any other HDR source; none for a format that is no video format.
std::vector<MediaVideoCodec> videoCodecs(OutputFormat format, const std::optional<MediaInfo>& source = std::nullopt);
// The audio formats of the list whose encoder is among the encoders, in list order.
std::vector<OutputFormat> availableAudioFormats(const std::vector<OutputFormat>& formats, const QSet<QString>& encoders);
// The video formats of the list that one of their codecs and, for a source with audio, their audio track
// can be encoded for, in list order and each once.
std::vector<OutputFormat> availableVideoFormats(
    const std::vector<OutputFormat>& formats, const MediaInfo& source, const QSet<QString>& encoders);
// Bit rates in bits per second offered for a format at a sample rate and channel count.
std::vector<std::int64_t> audioBitRates(OutputFormat format, std::int64_t sampleRate = 44100, std::int64_t channels = 2);
// Sample rates in hertz offered for a format; 0 (keep the source rate) comes first.
std::vector<std::int64_t> sampleRates(OutputFormat format);
// Bits per sample offered for a format; none for the formats without a choice.
std::vector<std::int64_t> bitDepths(OutputFormat format);
std::int64_t outputSampleRate(const MediaInfo& source, const MediaOptions& options);
std::int64_t outputChannelCount(const MediaInfo& source, const MediaOptions& options);
// Whether a path extension, compared in lower case, marks a media file ("M4B" does, "m4p" does not).
bool isKnownMediaExtension(const QString& extension);

// ---- Command line and size estimate (MediaConverter_arguments.cpp) ----

// What the installed ffmpeg lists.
struct Capabilities {
    QSet<QString> encoders;
    QSet<QString> decoders;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// The complete ffmpeg argument list of one conversion, the output being ffmpeg's standard output; throws
// ConversionError for every combination of source, format and options that is not converted.
QStringList arguments(const ConversionRequest& request, const Capabilities& capabilities);
// Where each track of a video output starts, in seconds after the earlier of the two: the picture's and
// the sound's start in the source, less the earlier of them (the sound counts only when it is kept).
struct TrackOffsets {
    double video = 0;
    double audio = 0;
};
TrackOffsets trackOffsets(const MediaInfo& source, const MediaOptions& options);
// Whether a container keeps each track's start time. AVI does not: its sound has no timestamps and its
// picture starts with its first frame, so offsets are written into the tracks as black frames and silence.
bool carriesStartTimes(OutputFormat format);
// The duration in seconds the output should have; none without media.
std::optional<double> expectedDuration(const DetectedFile& input, OutputFormat format, const MediaOptions& options);
// The output picture size: scaled down to the resolution's long edge, never up, to even sizes of at least 2.
Dimensions outputDimensions(const MediaInfo& source, const MediaOptions& options);
// The estimated output size in bytes; none when no estimate can be given.
std::optional<std::int64_t> estimatedSize(const DetectedFile& input, OutputFormat format, const MediaOptions& options);
// The text given to "-r" for the standard frame rate nearest to the rate ("30000/1001" for 29.97).
QString standardFrameRate(double rate);
// The audio bit rate a container can carry: the nearest MPEG rate, clamped for AVI, else unchanged.
std::int64_t containerAudioBitRate(std::int64_t bitRate, OutputFormat format);
// The ffmpeg muxer of a format; empty for a format that is no media format.
QString muxerName(OutputFormat format);

// ---- Capabilities and inspection (MediaConverter_inspect.cpp, MediaConverter_probeDocument.cpp) ----

// What ffmpeg lists, read once per program file (its path with symbolic links followed, its device, inode,
// size, modification and change times) and kept for later processes in the user's cache folder
// (MediaCapabilityCache). Throws the file attributes' POSIX error, the runner's errors, or ConversionError
// when a listing names nothing.
Capabilities capabilities(const MediaToolchain& toolchain);

// Which listing a text is: decoder listings also count each line's "(codec X)" suffix as a name, since
// ffprobe names streams by codec ("dts") while the decoder may be called otherwise ("dca").
enum class CodecListing { encoders, decoders };
QSet<QString> parseCodecList(const QString& listing, CodecListing kind);

// One JSON object that ffprobe printed. Only the converter's own readers look inside.
class ProbeDocument {
public:
    // A JSON syntax error is thrown as the reader reports it; a document that is no object throws
    // "The media metadata is invalid.".
    static ProbeDocument parse(const QByteArray& json);

    struct Impl;
    const Impl& impl() const noexcept { return *m_impl; }

private:
    explicit ProbeDocument(std::shared_ptr<const Impl> impl) : m_impl(std::move(impl)) {}
    std::shared_ptr<const Impl> m_impl;
};

// Whether ffprobe also reads every packet and reports each track's count beside the count its header
// declares ("nb_read_packets", "nb_frames").
enum class PacketCount { skipped, counted };

// Runs ffprobe on the open descriptor (read through a duplicate from its start) when one is given,
// otherwise on the file; throws the runner's errors and the document's.
ProbeDocument probe(const std::optional<FileUrl>& url, std::optional<int> descriptor, const MediaToolchain& toolchain,
    PacketCount packets = PacketCount::skipped);

// What a probed file is: its MediaInfo and the pixel aspect ratio of its picture (1 without video). None
// when the document holds neither an audio nor a video track. Throws ConversionError for a file that looks
// like media but is protected, damaged or out of the safe range.
struct ProbedMedia {
    MediaInfo info;
    double pixelAspectRatio = 1;
};
std::optional<ProbedMedia> readMedia(const ProbeDocument& document);

// The file's DetectedFile: checks the decoders, picks the offered formats and writes the note. The
// capabilities are read only once the document itself passed every check.
DetectedFile describe(const FileUrl& url, const ProbedMedia& media, std::int64_t byteCount,
    const std::function<Capabilities()>& readCapabilities);

// Identifies a local audio or video file: none when it is plainly no media, a ConversionError when it
// looks like media but cannot be converted safely. Without a toolchain the resources folder's is used.
std::optional<DetectedFile> inspect(const FileUrl& url, const std::optional<MediaToolchain>& toolchain = std::nullopt);

// The user-facing type, e.g. "MPEG-4 / QuickTime video", "MP3 audio".
QString typeName(const MediaInfo& info);

// ---- Conversion of one file (MediaConverter_convert.cpp) ----

using ProgressHandler = std::function<void(const MediaProgress& progress)>;

// Reads ffmpeg's "out_time_us=" progress lines into reports whose fraction never decreases and stays
// below 1 until the output was verified.
class ProgressLines {
public:
    explicit ProgressLines(double expectedDuration) : m_expectedDuration(expectedDuration) {}

    // The report for one standard-error line, or none for any other line or an unreadable time ("N/A").
    // The output size is asked for only for a progress line.
    std::optional<MediaProgress> read(const QString& line, const std::function<std::int64_t()>& outputSize);

    // The largest encoded time seen so far, in seconds.
    double furthestElapsed() const noexcept { return m_furthestElapsed; }

private:
    double m_expectedDuration;
    double m_furthestElapsed = 0;
    double m_furthestFraction = 0;
};

// Converts one identified file into the caller's new, empty output file (opened for reading and writing,
// left open and never named, moved or removed here), reporting progress, and refuses an output that
// ffprobe finds not to match the source and the options. Throws ConversionError, the POSIX error or the
// cancellation error; a refused output is left in place for the caller to discard.
void convert(const ConversionRequest& request, int outputDescriptor, const std::optional<MediaToolchain>& toolchain,
    const ProgressHandler& progress);

// What the output's probe must count for verify: the packets of a container without start times whose
// sound was given leading silence, so that verify can tell that the silence is really there.
PacketCount packetsToCount(const ConversionRequest& request);

// Checks ffprobe's document of an output against the request: duration, picture size, HDR colour, the
// audio track and its timing, sample rate, channels, MP3 bit rate and bit depth. encodedSeconds is the
// furthest time ffmpeg reported.
void verify(const ProbeDocument& document, const ConversionRequest& request, double encodedSeconds);

} // namespace MediaConverter

} // namespace sorvane
