/*
 * Keeps the media options valid for the chosen files and format, estimates the output size and
 * carries a media conversion to its end. Options pass through two steps, first the video codec and
 * then the audio values, and reach the model only when a step changed something. The conversion
 * itself runs on a detached task; its result returns to the model, which either publishes the
 * outputs together or asks the backend to remove them and then reports a failure. Reports and
 * completions hold the model through a QPointer, so they do nothing once it is gone.
 */
#include "workflow/ConverterModel.h"

#include "conversion/OutputRemoval.h"
#include "media/MediaConverter.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"
#include "platform/MainThread.h"
#include "platform/Task.h"

#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace sorvane {

namespace {

// The sample rate a source is converted to when the chosen one (or the source's own) cannot be written.
constexpr std::int64_t fallbackSampleRate = 48000;
constexpr std::int64_t largestMp3Channels = 2;
constexpr std::int64_t largestLosslessBitDepth = 24;

bool contains(const std::vector<std::int64_t>& values, std::int64_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Files without media information are left out, so they put no limit on the audio options chosen
// for the rest.
std::vector<MediaInfo> mediaSources(const std::vector<DetectedFile>& files)
{
    std::vector<MediaInfo> sources;
    for (const DetectedFile& file : files) {
        if (file.media)
            sources.push_back(*file.media);
    }
    return sources;
}

// The bit rates every source allows at the given sample rate and channel count (0: the source's own),
// ascending; empty without sources.
std::vector<std::int64_t> allowedBitRates(
    const std::vector<MediaInfo>& sources, OutputFormat format, std::int64_t sampleRate, std::int64_t channels)
{
    // Unset means that no source has been looked at yet, which differs from a set but empty list:
    // once two sources share no rate, the result stays empty whatever follows. Rates {96, 128,
    // 192} and then {128, 192, 256} leave {128, 192}.
    std::optional<std::vector<std::int64_t>> common;
    for (const MediaInfo& source : sources) {
        std::vector<std::int64_t> rates = MediaConverter::audioBitRates(format,
            sampleRate != 0 ? sampleRate : source.audioSampleRate, channels != 0 ? channels : source.audioChannels);
        // The binary search below needs sorted rates, and the first source's list, sorted here,
        // gives the result its ascending order.
        std::sort(rates.begin(), rates.end());
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        if (common)
            std::erase_if(*common, [&rates](std::int64_t rate) { return !std::binary_search(rates.begin(), rates.end(), rate); });
        else
            common = std::move(rates);
    }
    return common.value_or(std::vector<std::int64_t>());
}

// The size on disk of a saved output; nothing when it cannot be read.
std::int64_t fileSize(const FileUrl& url)
{
    // A failed stat counts as 0 bytes, so one unreadable output lowers the shown total but does
    // not turn a finished conversion into a failure.
    struct stat status {};
    if (::stat(url.nativePath().constData(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_size);
}

} // namespace

// Tests the codecs in the order of allCases, so the first entry of the result is also the one
// videoCodecFixed falls back to. With no encoder list given, the format and the files alone
// decide.
std::vector<MediaVideoCodec> ConverterModel::commonVideoCodecs(
    const std::vector<DetectedFile>& files, OutputFormat format, const std::optional<QSet<QString>>& encoders)
{
    std::vector<MediaVideoCodec> common;
    for (const MediaVideoCodec codec : allCases<MediaVideoCodec>()) {
        const bool everyVideo = std::all_of(files.begin(), files.end(), [format, codec](const DetectedFile& file) {
            // A file without video accepts every codec. With no video among the files, or no files
            // at all, the result is therefore every encodable codec.
            if (!file.media || !file.media->hasVideo)
                return true;
            const std::vector<MediaVideoCodec> allowed = MediaConverter::videoCodecs(format, file.media);
            return std::find(allowed.begin(), allowed.end(), codec) != allowed.end();
        });
        // A codec whose encoder the installed ffmpeg lacks would only fail at conversion.
        const bool encodable = !encoders || encoders->contains(MediaConverter::videoEncoderName(codec));
        if (everyVideo && encodable)
            common.push_back(codec);
    }
    return common;
}

std::vector<MediaVideoCodec> ConverterModel::commonVideoCodecs() const
{
    return commonVideoCodecs(m_files, m_format, m_encoders);
}

std::vector<std::int64_t> ConverterModel::commonAudioBitRates(
    const std::vector<DetectedFile>& files, OutputFormat format, const MediaOptions& options)
{
    return allowedBitRates(mediaSources(files), format, options.audioSampleRate, options.audioChannels);
}

std::vector<std::int64_t> ConverterModel::commonAudioBitRates() const
{
    return commonAudioBitRates(m_files, m_format, m_mediaOptions);
}

// Works on a copy and replaces the codec only when it is missing from the common list. If the
// files have no codec in common, the choice stays as it was, since there is nothing to replace it
// with.
MediaOptions ConverterModel::videoCodecFixed(const std::vector<DetectedFile>& files, OutputFormat format,
    const MediaOptions& options, const std::optional<QSet<QString>>& encoders)
{
    MediaOptions fixed = options;
    if (!isVideo(format))
        return fixed;
    const std::vector<MediaVideoCodec> codecs = commonVideoCodecs(files, format, encoders);
    if (!codecs.empty() && std::find(codecs.begin(), codecs.end(), fixed.videoCodec) == codecs.end())
        fixed.videoCodec = codecs.front();
    return fixed;
}

// The order of the steps matters: sample rate and channel count are settled first, because the bit
// rates allowed later depend on both. One set of options serves all files, so a single source that
// does not fit changes the setting for every one of them.
MediaOptions ConverterModel::normalizedMediaOptions(
    const std::vector<DetectedFile>& files, OutputFormat format, const MediaOptions& options)
{
    MediaOptions adjusted = options;
    if (!isAudio(format))
        return adjusted;
    const std::vector<MediaInfo> sources = mediaSources(files);
    if (adjusted.audioSampleRate != 0 && !contains(MediaConverter::sampleRates(format), adjusted.audioSampleRate))
        adjusted.audioSampleRate = fallbackSampleRate;
    if (format == OutputFormat::mp3) {
        const std::vector<std::int64_t> mp3Rates = MediaConverter::sampleRates(OutputFormat::mp3);
        // A source rate of 0 counts as refused even if the list were to hold it, so a source whose
        // rate is not known is given the fallback rate too.
        const auto isMp3Rate = [&mp3Rates](std::int64_t rate) { return rate != 0 && contains(mp3Rates, rate); };
        const bool sourceRateRefused = std::any_of(sources.begin(), sources.end(),
            [&isMp3Rate](const MediaInfo& source) { return !isMp3Rate(source.audioSampleRate); });
        if ((adjusted.audioSampleRate != 0 && !isMp3Rate(adjusted.audioSampleRate))
            || (adjusted.audioSampleRate == 0 && sourceRateRefused))
            adjusted.audioSampleRate = fallbackSampleRate;
        // A channel count of 0 would pass a source's surplus channels on to MP3. With one mono and
        // one six-channel source, 0 becomes 2 for both; with mono and stereo sources only, 0
        // stays.
        const bool sourceHasMoreChannels = std::any_of(sources.begin(), sources.end(),
            [](const MediaInfo& source) { return source.audioChannels > largestMp3Channels; });
        if (adjusted.audioChannels > largestMp3Channels || (adjusted.audioChannels == 0 && sourceHasMoreChannels))
            adjusted.audioChannels = largestMp3Channels;
    }
    // Only depths above the limit change: 32 becomes 24, while 16 stays 16.
    if ((format == OutputFormat::alac || format == OutputFormat::flac) && adjusted.audioBitDepth > largestLosslessBitDepth)
        adjusted.audioBitDepth = largestLosslessBitDepth;
    if (format == OutputFormat::mp3 || format == OutputFormat::aac || format == OutputFormat::m4a) {
        // Uses the adjusted sample rate and channel count, not those passed in; otherwise the rate
        // picked could be one that the final combination does not allow.
        const std::vector<std::int64_t> allowed
            = allowedBitRates(sources, format, adjusted.audioSampleRate, adjusted.audioChannels);
        if (!allowed.empty() && !contains(allowed, adjusted.audioBitRate)) {
            // The nearest allowed rate; of two equally near, the lower.
            std::int64_t nearest = allowed.front();
            // The list ascends and the comparison is strict, so a tie keeps the lower rate. With
            // 96 and 128 allowed and 112 chosen, both are 16 away and 96 stays.
            for (const std::int64_t rate : allowed) {
                if (std::llabs(rate - adjusted.audioBitRate) < std::llabs(nearest - adjusted.audioBitRate))
                    nearest = rate;
            }
            adjusted.audioBitRate = nearest;
        }
    }
    return adjusted;
}

// Both steps in one call, on parameters alone: the options to be used can be worked out for files
// and a format that the model does not hold.
MediaOptions ConverterModel::adjustedMediaOptions(const std::vector<DetectedFile>& files, OutputFormat format,
    const MediaOptions& options, const std::optional<QSet<QString>>& encoders)
{
    return normalizedMediaOptions(files, format, videoCodecFixed(files, format, options, encoders));
}

void ConverterModel::fixVideoCodec()
{
    const MediaOptions fixed = videoCodecFixed(m_files, m_format, m_mediaOptions, m_encoders);
    if (fixed != m_mediaOptions)
        setMediaOptions(fixed);
}

void ConverterModel::normalizeMediaOptions()
{
    // Written only on a difference: the window asks for a new estimate on every change of the options, and
    // that estimate normalises again.
    const MediaOptions adjusted = normalizedMediaOptions(m_files, m_format, m_mediaOptions);
    if (adjusted != m_mediaOptions)
        setMediaOptions(adjusted);
}

// Both corrections come before the loop because the sizes are estimated from m_mediaOptions;
// estimating first would describe options that are about to change.
void ConverterModel::refreshMediaEstimate()
{
    fixVideoCodec();
    normalizeMediaOptions();
    std::optional<std::int64_t> total = 0;
    for (const DetectedFile& file : m_files) {
        const std::optional<std::int64_t> size = m_backend.estimatedSize(file, m_format, m_mediaOptions);
        // One unknown or negative size, or a sum beyond the 64-bit range, empties the total, and
        // the test of total keeps it empty for the remaining files. The negative test has to
        // precede the subtraction, which could itself overflow for a negative size.
        if (!size || !total || *size < 0 || *total > std::numeric_limits<std::int64_t>::max() - *size)
            total.reset();
        else
            *total += *size;
    }
    if (total)
        assign(m_estimate, total, &ConverterModel::estimateChanged);
    assign(m_outputCount, static_cast<std::int64_t>(m_files.size()), &ConverterModel::outputCountChanged);
}

// Expects m_busy to be set already, since progress reports are dropped while it is false. The
// revision is captured at the start, so that a report posted by this conversion can be told from
// the model's later state.
void ConverterModel::runMediaConversion(ConversionSnapshot snapshot)
{
    const std::int64_t revision = m_revision;
    assign(m_progress, std::optional<double>(0), &ConverterModel::progressChanged);
    const MainTask task;
    // The model keeps the task while the completion below holds it as well, so
    // finishMediaConversion can ask whether this very conversion was cancelled.
    m_saveTask = task;
    const QPointer<ConverterModel> self(this);
    // Called on the store's thread; the report is shown only while this conversion is still the current one.
    ConverterBackend::MediaProgress report = [self, revision](const QString& status, double fraction) {
        // The report only posts. The model's fields are read and written inside the posted call,
        // and the checks are made there too, because the model may have finished or gone away
        // between posting and running.
        MainThread::post([self, revision, status, fraction] {
            ConverterModel* const model = self.data();
            if (model == nullptr || !model->m_busy || model->m_revision != revision)
                return;
            model->assign(model->m_progress, std::optional<double>(fraction), &ConverterModel::progressChanged);
            model->assign(model->m_status, status, &ConverterModel::statusChanged);
        });
    };
    // The detached work gets its own copy of the backend and takes over the snapshot, so it reads
    // nothing from the model while converting.
    const Task<std::vector<OwnedConversionOutput>> converting = Task<std::vector<OwnedConversionOutput>>::detached(
        TaskPriority::userInitiated, [backend = m_backend, snapshot = std::move(snapshot), report = std::move(report)] {
            return backend.convertMedia(
                snapshot.files, snapshot.versions, snapshot.format, snapshot.options, snapshot.folder, report);
        });
    task.await(converting, [self, task](const TaskResult<std::vector<OwnedConversionOutput>>& result) {
        ConverterModel* const model = self.data();
        if (model == nullptr)
            return;
        if (!result.hasValue()) {
            model->failMediaConversion(result.error());
            return;
        }
        // The result arrives as a const reference; the copy gives a value that the outputs can be
        // moved out of.
        TaskResult<std::vector<OwnedConversionOutput>> copy = result;
        model->finishMediaConversion(task, std::move(copy.value()));
    });
}

// Publishes only if three things hold at once: the originals are unchanged, every output is still
// the one written, and the task was not cancelled. Otherwise all outputs are handed to removal,
// including those that were intact, so a partial set is never shown as saved.
void ConverterModel::finishMediaConversion(const MainTask& task, std::vector<OwnedConversionOutput> outputs)
{
    const bool unchanged = sourcesUnchanged();
    const bool owned = std::all_of(outputs.begin(), outputs.end(),
        [this](const OwnedConversionOutput& output) { return m_backend.outputUnchanged(output); });
    if (unchanged && owned && !task.isCancelled()) {
        std::vector<FileUrl> urls;
        std::int64_t bytes = 0;
        for (const OwnedConversionOutput& output : outputs) {
            urls.push_back(output.url());
            const std::int64_t size = fileSize(output.url());
            // The sum stops at the largest 64-bit value instead of overflowing; the test subtracts
            // from the maximum because adding first would already overflow.
            bytes = size > std::numeric_limits<std::int64_t>::max() - bytes ? std::numeric_limits<std::int64_t>::max()
                                                                             : bytes + size;
        }
        // From here the count and the estimate hold what was really written, and m_estimateSaved
        // marks the figure as measured.
        assign(m_outputCount, static_cast<std::int64_t>(urls.size()), &ConverterModel::outputCountChanged);
        assign(m_estimate, std::optional<std::int64_t>(bytes), &ConverterModel::estimateChanged);
        showSaved(urls);
        assign(m_busy, false, &ConverterModel::busyChanged);
        assign(m_progress, std::nullopt, &ConverterModel::progressChanged);
        assign(m_estimateSaved, true, &ConverterModel::estimateSavedChanged);
        return;
    }
    // Whatever the cause, outputs that no longer stand for the current originals (or that were cancelled)
    // are taken back; the removal runs to its end even after Cancel.
    const Task<std::vector<FileUrl>> removal = Task<std::vector<FileUrl>>::detached(
        TaskPriority::none, [backend = m_backend, outputs = std::move(outputs)] { return backend.removeOutputs(outputs); });
    // The two flags are captured as they were before the removal, so the message names the reason
    // for discarding and not the state afterwards. The model stays busy until this completion
    // runs.
    removal.onCompletion([self = QPointer<ConverterModel>(this), unchanged, owned](
                             const TaskResult<std::vector<FileUrl>>& result) {
        ConverterModel* const model = self.data();
        if (model == nullptr)
            return;
        if (!result.hasValue()) {
            model->failMediaConversion(result.error());
            return;
        }
        TaskResult<std::vector<FileUrl>> copy = result;
        const std::vector<FileUrl>& stayed = copy.value();
        // Files left behind are reported ahead of any other cause, since their names tell the user
        // what is still on disk.
        if (!stayed.empty()) {
            model->failMediaConversion(std::make_exception_ptr(ConversionError(
                QStringLiteral("Conversion stopped. Some output files could not be removed: ") + OutputRemoval::names(stayed))));
        } else if (!unchanged) {
            model->failMediaConversion(std::make_exception_ptr(
                ConversionError(QStringLiteral("An original changed during conversion. The new outputs were discarded."))));
        } else if (owned) {
            // With the originals unchanged and the outputs intact, cancellation is the only
            // condition left that could have led here.
            model->failMediaConversion(std::make_exception_ptr(CancellationError()));
        } else {
            model->failMediaConversion(std::make_exception_ptr(ConversionError(
                QStringLiteral("An output location changed during conversion. The new outputs were discarded."))));
        }
    });
}

// Shared end of every failed or cancelled conversion. Clearing m_busy also makes reports that are
// still queued drop out, so they cannot overwrite the status set here.
void ConverterModel::failMediaConversion(const std::exception_ptr& error)
{
    assign(m_busy, false, &ConverterModel::busyChanged);
    assign(m_progress, std::nullopt, &ConverterModel::progressChanged);
    assign(m_status, QStringLiteral("Conversion did not finish."), &ConverterModel::statusChanged);
    assign(m_error,
        detail::isCancellationError(error) ? QStringLiteral("Conversion canceled. Incomplete outputs were removed.")
                                           : errorDescription(error),
        &ConverterModel::errorChanged);
}

} // namespace sorvane
