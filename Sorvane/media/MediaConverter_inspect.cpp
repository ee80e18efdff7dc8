/*
 * Identifies a media file and works out which outputs can be offered for it. inspect() runs
 * ffprobe on the file while a second thread lists ffmpeg's encoders and decoders, and describe()
 * joins the two results into a DetectedFile. The listings go through a cache in memory and one on
 * disk, so ffmpeg is asked only when neither holds them. probe() also serves convert(), which uses
 * it to read back a finished output through its descriptor.
 */
#include "media/MediaConverter.h"

#include "media/MediaCapabilityCache.h"
#include "media/MediaText.h"
#include "platform/Cancellation.h"
#include "platform/NumberFormat.h"
#include "platform/PosixError.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::MediaConverter {

namespace {

constexpr std::int64_t listingLimit = 2097152;

// The process-wide capability cache: filled on success, never emptied, behind one lock that is never held
// while a tool runs. Its keys are the identities of the program files listed.
struct CapabilityCache {
    std::mutex lock;
    std::map<QString, Capabilities> entries;
};

// The static local is created on first use, and the language guarantees that threads arriving
// together create it once.
CapabilityCache& capabilityCache()
{
    static CapabilityCache cache;
    return cache;
}

// The listings of the program file, when this process or an earlier one (through the user's cache folder)
// already read them.
std::optional<Capabilities> knownCapabilities(const MediaCapabilityCache::ToolIdentity& tool)
{
    CapabilityCache& cache = capabilityCache();
    {
        // The lock covers the map lookup alone and is released before the disk is read, so a slow
        // cache folder does not hold up other threads.
        std::lock_guard guard(cache.lock);
        if (const auto found = cache.entries.find(tool.key); found != cache.entries.end())
            return found->second;
    }
    std::optional<Capabilities> kept = MediaCapabilityCache::load(MediaCapabilityCache::defaultFolder(), tool);
    if (kept) {
        std::lock_guard guard(cache.lock);
        // Two threads may both get here after loading the same entry. The second assignment then
        // replaces the first under the same key, which is the identity of the program file.
        cache.entries[tool.key] = *kept;
    }
    return kept;
}

// Runs ffmpeg once for one of its listings and gives the names found in it. The time limit keeps a
// hanging tool from blocking the caller for good.
QSet<QString> listing(const MediaToolchain& toolchain, const char* which, CodecListing kind)
{
    const ToolOutput output = runTool({
        .executable = toolchain.ffmpeg,
        .arguments = {QStringLiteral("-hide_banner"), QString::fromLatin1(which)},
        .timeLimit = 15,
        .outputLimit = listingLimit,
    });
    return parseCodecList(mediaText::decodeLossy(output.standardOutput), kind);
}

// Builds everything except the input, which probe() appends last. The probing limits bound how
// much ffprobe reads and allocates to recognise a file, and the container list matches the one
// used for converting, so that a file accepted here can also be opened there.
QStringList probeArguments(PacketCount packets)
{
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-max_alloc"), QStringLiteral("536870912"), QStringLiteral("-probesize"),
        QStringLiteral("33554432"), QStringLiteral("-analyzeduration"), QStringLiteral("10000000"),
        QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe,fd"), QStringLiteral("-format_whitelist"),
        QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpeg,mpegts,mpegvideo,aac,mp3,wav,aiff,flac,ogg,asf,"
                       "dv,amr,h264,hevc")};
    // The names must stay comma-separated without spaces, since they become part of a single
    // -show_entries value. A field left out here is absent from the JSON that
    // ProbeDocument::parse() receives.
    QString streamEntries = QStringLiteral(
        "index,codec_type,codec_name,codec_tag_string,width,height,pix_fmt,sample_rate,channels,bits_per_sample,"
        "bits_per_raw_sample,bit_rate,duration,start_time,color_primaries,color_transfer,color_space,avg_frame_rate,"
        "sample_aspect_ratio");
    // Counting makes ffprobe go through the whole file, which takes longer for large ones, so it
    // happens only when the caller asks for it.
    if (packets == PacketCount::counted) {
        // Reads every packet of the file: what a track holds beside what its header declares.
        arguments << QStringLiteral("-count_packets");
        streamEntries += QStringLiteral(",nb_frames,nb_read_packets");
    }
    arguments << QStringLiteral("-show_entries")
              << QStringLiteral("format=duration,start_time,format_name,format_long_name:stream=") + streamEntries
                     + QStringLiteral(":stream_tags=DURATION,_STATISTICS_TAGS:stream_disposition=default,attached_pic:"
                                      "stream_side_data=rotation,side_data_type")
              << QStringLiteral("-of") << QStringLiteral("json");
    return arguments;
}

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

// The listings describe the installed tools, not the file: when neither this process nor an earlier one
// kept them, they run on a thread of their own while ffprobe reads the file, under the caller's
// cancellation and stopped when the file turns out to need them no longer.
class CapabilityReading {
public:
    // Ends in one of three states that result() tells apart: the listings are known already, a
    // thread is reading them, or they will be read in turn on the caller's thread. Failing to
    // identify the tool does not throw here but leads to the third state.
    explicit CapabilityReading(const MediaToolchain& toolchain) : m_toolchain(toolchain)
    {
        try {
            m_known = knownCapabilities(MediaCapabilityCache::identify(toolchain.ffmpeg));
        } catch (const std::exception&) {
            // The attributes are read again, and the error thrown in its place, when the listings are needed.
            m_inTurn = true;
            return;
        }
        if (m_known)
            return;
        // Set up before the thread starts. If the caller has already cancelled, the callback runs
        // at once and the thread begins with a stop request in place.
        m_forward.emplace(currentCancellationToken(), Forward{&m_stop});
        try {
            m_thread = std::thread([this] {
                // The thread has no cancellation of its own, so the scope gives it the token of
                // m_stop, through which both the caller's cancellation and the destructor reach
                // it.
                const CancellationScope scope(m_stop.get_token());
                try {
                    m_listed = capabilities(m_toolchain);
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // kept here and thrown again by result() on the caller's thread.
                    m_error = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // Without a thread to spare the listings run in turn, when they are needed.
            m_inTurn = true;
        }
    }

    // Destroying a joinable std::thread would end the process. The stop request comes first so
    // that the join does not wait for listings nobody needs. After result() has joined the thread
    // there is nothing left to do.
    ~CapabilityReading()
    {
        if (m_thread.joinable()) {
            m_stop.request_stop();
            m_thread.join();
        }
    }

    CapabilityReading(const CapabilityReading&) = delete;
    CapabilityReading& operator=(const CapabilityReading&) = delete;

    // The listings, or the error reading them ended with.
    Capabilities result()
    {
        // The order of the three tests matters: in the first two states no thread was started, and
        // joining would throw. When a thread did run, this may be called only once, since a second
        // join throws as well.
        if (m_known)
            return *m_known;
        if (m_inTurn)
            return capabilities(m_toolchain);
        // The join also makes the thread's writes to m_error and m_listed visible here, which is
        // why neither needs a lock. They must not be read before it.
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_listed;
    }

private:
    // Called on whichever thread requests the stop, so it does no more than pass the request on.
    struct Forward {
        std::stop_source* target;
        void operator()() const noexcept { target->request_stop(); }
    };

    // A copy, which the thread reads through this object. The object cannot be copied or moved,
    // and its destructor joins, so the pointer held by the thread stays valid.
    MediaToolchain m_toolchain;
    std::optional<Capabilities> m_known;
    bool m_inTurn = false;
    std::stop_source m_stop;
    // Destroyed before the source it forwards the caller's cancellation to.
    std::optional<std::stop_callback<Forward>> m_forward;
    std::thread m_thread;
    // Exactly one of this and m_error is set once the thread has ended. Both are declared after
    // m_thread, yet outlive its work because the destructor's body joins before any member is
    // destroyed.
    std::optional<Capabilities> m_listed;
    std::exception_ptr m_error;
};

} // namespace

// Picks the names out of ffmpeg's listing. A row counts when its first field is six flag
// characters starting with V, A or S, and the second field is the name; other rows are skipped.
QSet<QString> parseCodecList(const QString& listing, CodecListing kind)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    static const QRegularExpression codecSuffix(QStringLiteral("\\(codec ([^\\s()]+)\\)\\s*$"));
    QSet<QString> names;
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
        if (fields.size() < 2 || fields[0].size() != 6
            || !(fields[0].startsWith(u'V') || fields[0].startsWith(u'A') || fields[0].startsWith(u'S')))
            continue;
        names.insert(fields[1]);
        // A decoder can have a name other than its codec, while ffprobe reports the codec. A row
        // for libdav1d ending in (codec av1) therefore adds both names, so that describe() finds
        // av1.
        if (kind == CodecListing::decoders) {
            if (const QRegularExpressionMatch match = codecSuffix.match(line); match.hasMatch())
                names.insert(match.captured(1));
        }
    }
    return names;
}

// Looks in both caches before it runs ffmpeg twice, and may be called from several threads. Two
// callers that miss at the same time each read the listings, and the later one overwrites the
// entry under the same key.
Capabilities capabilities(const MediaToolchain& toolchain)
{
    const MediaCapabilityCache::ToolIdentity tool = MediaCapabilityCache::identify(toolchain.ffmpeg);
    if (std::optional<Capabilities> known = knownCapabilities(tool))
        return *std::move(known);
    Capabilities listed;
    listed.encoders = listing(toolchain, "-encoders", CodecListing::encoders);
    listed.decoders = listing(toolchain, "-decoders", CodecListing::decoders);
    // Tested before either cache is written, so an unusable answer is not kept and the next call
    // asks the tool again.
    if (listed.encoders.isEmpty() || listed.decoders.isEmpty())
        refuse(QStringLiteral("The included media tools did not report usable encoders and decoders."));
    {
        CapabilityCache& cache = capabilityCache();
        std::lock_guard guard(cache.lock);
        cache.entries[tool.key] = listed;
    }
    MediaCapabilityCache::store(MediaCapabilityCache::defaultFolder(), tool, listed);
    return listed;
}

// Reads a file through its descriptor if one is given, otherwise by its path; with both, the
// descriptor wins. Fails with a ConversionError if neither names a file.
ProbeDocument probe(const std::optional<FileUrl>& url, std::optional<int> descriptor, const MediaToolchain& toolchain,
    PacketCount packets)
{
    QStringList arguments = probeArguments(packets);
    // Declared outside the branch so that it stays open until ffprobe has finished. Closing it
    // earlier would take away the standard input that ffprobe reopens.
    UniqueFd duplicate;
    if (descriptor) {
        if (::lseek(*descriptor, 0, SEEK_SET) < 0)
            refuse(QStringLiteral("The output file could not be checked."));
        // A failed duplication is reported with the system's error rather than as a problem of the
        // media file.
        duplicate.reset(::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0));
        if (!duplicate)
            throwPosixError();
        // ffprobe reopens its standard input by name: a descriptor protocol is not built into it here.
        arguments << QStringLiteral("-i") << QStringLiteral("file:/proc/self/fd/0");
    } else {
        if (!url || url->isEmpty())
            refuse(QStringLiteral("The media file could not be identified."));
        arguments << QStringLiteral("-i") << QStringLiteral("file:") + url->path();
    }
    const ToolOutput output = runTool({
        .executable = toolchain.ffprobe,
        .arguments = arguments,
        .standardInput = duplicate ? std::optional<int>(duplicate.get()) : std::nullopt,
        .timeLimit = 45,
        .outputLimit = listingLimit,
    });
    return ProbeDocument::parse(output.standardOutput);
}

QString typeName(const MediaInfo& info)
{
    // ffmpeg's format name can be a list such as mov,mp4,m4a,3gp,3g2,mj2, so the tests look for a
    // part of it. mpegts must be tested before mpeg, which it contains. An unlisted name is shown
    // by its first piece in capitals: wav gives WAV audio.
    const QString& name = info.formatName;
    QString container;
    if (name.contains(u"matroska"))
        container = QStringLiteral("Matroska / WebM");
    else if (name.contains(u"mov"))
        container = QStringLiteral("MPEG-4 / QuickTime");
    else if (name.contains(u"mpegts"))
        container = QStringLiteral("MPEG transport stream");
    else if (name.contains(u"mpeg"))
        container = QStringLiteral("MPEG");
    else {
        const QStringList pieces = name.split(u',', Qt::SkipEmptyParts);
        container = pieces.isEmpty() ? QStringLiteral("Media") : pieces.front().toUpper();
    }
    return container + (info.hasVideo ? QStringLiteral(" video") : QStringLiteral(" audio"));
}

// Checks that the source can be decoded, collects the possible outputs and writes the note shown
// with them. byteCount is passed through unchanged.
DetectedFile describe(const FileUrl& url, const ProbedMedia& media, std::int64_t byteCount,
    const std::function<Capabilities()>& readCapabilities)
{
    const MediaInfo& info = media.info;
    // Waits here for the listings if they are still being read, and throws their error if reading
    // them failed.
    const Capabilities tools = readCapabilities();
    if (info.videoCodec && !tools.decoders.contains(*info.videoCodec))
        refuse(QStringLiteral("The video encoding ") + *info.videoCodec
               + QStringLiteral(" is not supported by the included media tools."));
    if (info.audioCodec && !tools.decoders.contains(*info.audioCodec))
        refuse(QStringLiteral("The audio encoding ") + *info.audioCodec
               + QStringLiteral(" is not supported by the included media tools."));

    // Audio formats come before video formats, each group in the order written here. A video file
    // with sound therefore also offers audio-only outputs, and a format without a usable encoder
    // is left out.
    std::vector<OutputFormat> formats;
    if (info.hasAudio)
        formats = availableAudioFormats({OutputFormat::mp3, OutputFormat::aac, OutputFormat::m4a, OutputFormat::alac,
                                            OutputFormat::flac, OutputFormat::wav, OutputFormat::aiff},
            tools.encoders);
    if (info.hasVideo) {
        const std::vector<OutputFormat> video = availableVideoFormats({OutputFormat::mp4, OutputFormat::mov,
                                                                          OutputFormat::m4v, OutputFormat::avi,
                                                                          OutputFormat::mpeg, OutputFormat::ts,
                                                                          OutputFormat::threeGP, OutputFormat::mkv,
                                                                          OutputFormat::webm},
            info, tools.encoders);
        formats.insert(formats.end(), video.begin(), video.end());
    }
    if (formats.empty())
        refuse(QStringLiteral("No compatible output encoder is included for this media file."));

    QStringList codecs;
    if (info.videoCodec)
        codecs.append(*info.videoCodec);
    if (info.audioCodec)
        codecs.append(*info.audioCodec);
    // The summary ends as a sentence, so that the note reads as sentences where it runs on into the next one.
    QStringList note{info.durationText() + QStringLiteral(" \u00B7 ") + codecs.join(QStringLiteral(" + ")) + u'.',
        QStringLiteral("Converts the full duration locally; no trimming. Media size is an estimate until conversion "
                       "completes.")};
    if (info.additionalTrackCount >= 1)
        note.append(QStringLiteral("Uses the primary/default video and audio tracks. ")
                    + formatIntegerText(info.additionalTrackCount)
                    + QStringLiteral(" additional tracks, captions or cover images are not included."));
    if (info.durationMayBeEstimated)
        note.append(QStringLiteral("This format may report an estimated duration; conversion still reads its full "
                                   "audio track."));
    // The small tolerance keeps rounding in the ratio from adding this sentence to a file whose
    // pixels are in effect square.
    if (std::abs(media.pixelAspectRatio - 1) > 0.001)
        note.append(QStringLiteral("Dimensions reflect the square-pixel display size; anamorphic pixels are "
                                   "normalized on export."));
    if (info.videoIsHDR)
        note.append(QStringLiteral("HDR is preserved as a 10-bit HEVC/ProRes base layer in compatible containers. "
                                   "Dolby Vision dynamic metadata is not retained."));
    if (info.audioChannels >= 3)
        note.append(QStringLiteral("MP3 requires an explicit mono or stereo channel choice."));
    note.append(QStringLiteral("Descriptive tags and source file metadata are not copied."));

    // Stays unset for audio, so the absence of a size is distinct from a size of zero.
    std::optional<QSizeF> pixelSize;
    if (info.hasVideo)
        pixelSize = QSizeF(static_cast<qreal>(info.width), static_cast<qreal>(info.height));
    return DetectedFile(url, info.hasVideo ? InputKind::video : InputKind::audio, typeName(info), byteCount, 1,
        pixelSize, std::move(formats), note.join(u' '), info);
}

// Gives nothing when the file does not appear to be media, so that the caller may treat it as
// something else. With a known media extension, missing tools or a failed probe are thrown as
// errors instead, since the user would expect such a file to work.
std::optional<DetectedFile> inspect(const FileUrl& url, const std::optional<MediaToolchain>& toolchain)
{
    // The path goes to ffprobe as it stands, so a relative one would depend on the working
    // directory.
    if (url.isEmpty() || !url.path().startsWith(u'/'))
        refuse(QStringLiteral("Choose a local media file."));
    const bool knownExtension = isKnownMediaExtension(url.pathExtension());
    std::optional<MediaToolchain> tools = toolchain;
    if (!tools) {
        try {
            tools = MediaToolchain::fromResources();
        } catch (const ConversionError&) {
            if (knownExtension)
                throw;
            return std::nullopt;
        }
    }

    // Started before the probe so that both run side by side. On any early return or exception
    // below, its destructor stops and joins the thread.
    CapabilityReading listings(*tools);
    std::optional<ProbeDocument> document;
    try {
        document = probe(url, std::nullopt, *tools);
    } catch (const CancellationError&) {
        // Passed on unchanged, so that a cancelled inspection is reported neither as a damaged
        // file nor as something other than media.
        throw;
    } catch (const std::exception&) {
        if (knownExtension)
            refuse(QStringLiteral("This audio or video file cannot be read safely. It may be damaged, protected, or "
                                  "use an unsupported encoding."));
        return std::nullopt;
    }
    const std::optional<ProbedMedia> media = readMedia(*document);
    if (!media)
        return std::nullopt;
    // The size is read after the decoders and encoders were consulted, as the last fact about the file.
    std::optional<DetectedFile> detected;
    // The size of 0 is a placeholder, replaced below once stat() has succeeded. The listings are
    // fetched through the callback, so a file that readMedia() turned down never waits for them.
    detected.emplace(describe(url, *media, 0, [&listings] { return listings.result(); }));
    struct stat status {};
    if (::stat(url.nativePath().constData(), &status) != 0)
        throwPosixError();
    detected->byteCount = static_cast<std::int64_t>(status.st_size);
    return detected;
}

} // namespace sorvane::MediaConverter
