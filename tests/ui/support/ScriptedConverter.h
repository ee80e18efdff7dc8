/*
 * Runs a real ConverterModel on a backend made of lambdas that share one Script with the test.
 * add() writes a file and stores its FileSpec under the path; identification later looks that path
 * up on a backend thread. Document and picture outputs are made in memory and go through the real
 * publishing code, while media outputs are written straight to disk. To look at a busy window, a
 * test closes a Gate, starts the work, pumps events with settle() and opens the gate again. Gates
 * start open, so a test that closes none runs straight through.
 */
#pragma once

// A converter model over a scripted backend, for the window's tests: the files exist in a temporary folder
// (so versions and publishing are real), but what identification says about them, the in-memory outputs and
// the media conversion are the test's. Identification and media conversion can be held at a gate, so a test
// sees the window while the model is busy.

#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/MainThread.h"
#include "ScriptedChooser.h"
#include "workflow/ConversionCoordinator.h"
#include "workflow/ConverterModel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane::test {

// Holds backend calls until the test opens it. A held call gives up when its task is cancelled.
class Gate {
public:
    // Wakes the held calls at once, and lets later ones through until close() is called.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Affects calls that reach the gate from now on; one that has already passed carries on.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // Called on the backend's thread.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        // Counted before the wait, so a test can watch arrivals() to learn that a call has reached
        // a closed gate. Calls through an open gate count too, and the number is never reset.
        ++m_arrivals;
        while (!m_open) {
            // Cancelling a task does not signal this condition, so the wait ends every 5 ms to
            // look for it. An open gate skips the loop and does not check for cancellation.
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
            if (isCancelled())
                throw CancellationError();
        }
    }
    int arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    // Mutable so that arrivals() can lock it while const.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_arrivals = 0;
};

// What identification says about one file.
struct FileSpec {
    QString name;
    InputKind kind = InputKind::image;
    QString typeName = QStringLiteral("PNG image");
    std::vector<OutputFormat> formats{OutputFormat::jpeg, OutputFormat::png, OutputFormat::heic, OutputFormat::tiff,
        OutputFormat::bmp, OutputFormat::pdf};
    std::int64_t pageCount = 1;
    std::optional<QSizeF> pixelSize;
    std::optional<QString> note;
    std::optional<MediaInfo> media;
    // The size that identification reports. It is independent of the file on disk, which add()
    // fills with 64 bytes.
    std::int64_t byteCount = 2048;
};

// The defaults of FileSpec already describe a one-page PNG, so only the name and the pixel size
// are set.
inline FileSpec pictureSpec(const QString& name)
{
    FileSpec spec;
    spec.name = name;
    spec.pixelSize = QSizeF(4032, 3024);
    return spec;
}

// Offers the picture formats and the document formats together, and leaves the pixel size empty.
inline FileSpec pdfSpec(const QString& name, std::int64_t pages = 12)
{
    FileSpec spec;
    spec.name = name;
    spec.kind = InputKind::pdf;
    spec.typeName = QStringLiteral("PDF");
    spec.formats = {OutputFormat::jpeg, OutputFormat::png, OutputFormat::heic, OutputFormat::tiff, OutputFormat::bmp,
        OutputFormat::pdf, OutputFormat::txt, OutputFormat::rtf, OutputFormat::html, OutputFormat::docx};
    spec.pageCount = pages;
    return spec;
}

// A text document of one kind; text documents convert among the document formats.
inline FileSpec documentSpec(const QString& name, InputKind kind, const QString& typeName)
{
    FileSpec spec;
    spec.name = name;
    spec.kind = kind;
    spec.typeName = typeName;
    spec.formats = {OutputFormat::pdf, OutputFormat::txt, OutputFormat::rtf, OutputFormat::html, OutputFormat::docx};
    return spec;
}

inline std::vector<OutputFormat> audioFormats()
{
    return {OutputFormat::mp3, OutputFormat::aac, OutputFormat::m4a, OutputFormat::alac, OutputFormat::flac,
        OutputFormat::wav, OutputFormat::aiff};
}

inline FileSpec audioSpec(const QString& name, std::int64_t channels = 2)
{
    MediaInfo media;
    media.duration = 90;
    media.hasAudio = true;
    media.audioSampleRate = 44100;
    media.audioChannels = channels;
    media.audioCodec = QStringLiteral("pcm_s16le");
    media.formatName = QStringLiteral("wav");
    media.audioStreamIndex = 0;
    media.audioBitDepth = 16;
    FileSpec spec;
    spec.name = name;
    spec.kind = InputKind::audio;
    spec.typeName = QStringLiteral("WAV audio");
    spec.formats = audioFormats();
    spec.media = media;
    // 90 s at 44100 samples, 2 channels and 2 bytes a sample: 90 × 44100 × 2 × 2 = 15,876,000. The
    // figure stays at this stereo size whatever channel count is passed.
    spec.byteCount = 15'876'000;
    return spec;
}

// Without audio, the audio fields keep their defaults and the audio formats are dropped, which
// leaves the 9 video formats; with audio there are 7 + 9 = 16.
inline FileSpec videoSpec(const QString& name, bool withAudio = true)
{
    MediaInfo media;
    media.duration = 90;
    media.hasVideo = true;
    media.hasAudio = withAudio;
    media.width = 1920;
    media.height = 1080;
    media.videoCodec = QStringLiteral("h264");
    media.formatName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    media.videoStreamIndex = 0;
    if (withAudio) {
        media.audioSampleRate = 48000;
        media.audioChannels = 2;
        media.audioCodec = QStringLiteral("aac");
        media.audioStreamIndex = 1;
    }
    std::vector<OutputFormat> formats = audioFormats();
    if (!withAudio)
        formats.clear();
    for (const OutputFormat format : {OutputFormat::mp4, OutputFormat::mov, OutputFormat::m4v, OutputFormat::avi,
             OutputFormat::mpeg, OutputFormat::ts, OutputFormat::threeGP, OutputFormat::mkv, OutputFormat::webm})
        formats.push_back(format);
    FileSpec spec;
    spec.name = name;
    spec.kind = InputKind::video;
    spec.typeName = QStringLiteral("MPEG-4 movie");
    spec.formats = formats;
    spec.media = media;
    spec.byteCount = 120'000'000;
    return spec;
}


class ScriptedConverter {
public:
    // What the backend threads share with the test.
    struct Script {
        // Guards specs, which add() changes while identification may be reading it on another
        // thread. The gates have their own locks and the counters are atomic.
        std::mutex mutex;
        std::map<QString, FileSpec> specs;
        Gate identifyGate;
        Gate mediaGate;
        // Holds the publishing of a document or picture batch, so a test sees the window while it converts.
        Gate publishGate;
        // Counts batches, not files: converting three pictures together adds one.
        std::atomic<int> convertCalls{0};
        std::atomic<int> mediaCalls{0};
        // Bytes of each in-memory output, and the estimate of each media file.
        std::int64_t outputBytes = 1500;
        // Like outputBytes, this is a plain value without a lock, so set it before starting the
        // work that reads it.
        std::int64_t mediaEstimate = 1'500'000;
    };

    ScriptedConverter()
        : m_script(std::make_shared<Script>())
        , m_chooser(std::make_shared<ScriptedChooser>())
        , m_viewer(std::make_shared<RecordingViewer>())
        , m_model(m_chooser, m_viewer, backend(m_script))
    {
    }

    ~ScriptedConverter()
    {
        // Nothing may stay held once the test is over.
        m_script->identifyGate.open();
        m_script->mediaGate.open();
        m_script->publishGate.open();
        // With the gates open, the model is cancelled and pumped until idle while the folder and
        // the script still exist. The wait gives up after the default 20 seconds.
        m_model.cancel();
        settle([this] { return !m_model.busy(); });
    }

    ConverterModel& model() { return m_model; }
    Script& script() { return *m_script; }
    ScriptedChooser& chooser() { return *m_chooser; }
    RecordingViewer& viewer() { return *m_viewer; }
    QString folder() const { return m_folder.path(); }

    // Writes a small original and remembers what identification says about it.
    FileUrl add(const FileSpec& spec)
    {
        const QString path = m_folder.filePath(spec.name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray(64, 'x'));
        std::lock_guard lock(m_script->mutex);
        // The key is the full path, which identify compares with url.path(). Adding the same name
        // again replaces both the contents and the spec.
        m_script->specs.insert_or_assign(path, spec);
        return FileUrl::fromPath(path);
    }

    // Takes a batch in and waits for its identification (and the first estimate) to end.
    std::vector<FileUrl> takeIn(const std::vector<FileSpec>& specs)
    {
        // Every file is written and registered before the model hears of the batch, because
        // identification fails for a path without a spec.
        std::vector<FileUrl> urls;
        for (const FileSpec& spec : specs)
            urls.push_back(add(spec));
        m_model.addFiles(urls);
        // With identifyGate closed this would run to its full timeout, so a test that holds
        // identification should call add() and the model's addFiles() itself.
        settle([this] { return !m_model.busy() && !m_model.estimating(); });
        return urls;
    }

    // Waits for the estimate the last change asked for (the model pauses before preparing it).
    bool settleEstimate()
    {
        // The condition is never true, so this pumps for the whole 600 ms. During the model's
        // pause estimating() may still be false with the old estimate in place, and checking at
        // once could accept that one.
        settle([] { return false; }, std::chrono::milliseconds(600));
        return settle([this] { return !m_model.estimating() && m_model.estimate().has_value(); });
    }

    // Runs the event loop and the model's posted work until the condition holds; false when it never did.
    static bool settle(const std::function<bool()>& condition,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Qt events can post main-thread work and that work can post Qt events, so events are
            // handled on both sides of it. The condition is checked after a full round and before
            // the deadline, so it is tested at least once even with a zero timeout.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            MainThread::runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            MainThread::runUntil([] { return false; }, std::chrono::milliseconds(2));
        }
    }

private:
    // The lambdas hold the script by shared pointer, so it lives as long as any copy of them,
    // including one still running on a backend thread.
    static ConverterBackend backend(const std::shared_ptr<Script>& script)
    {
        ConverterBackend backend;
        backend.identify = [script](const FileUrl& url) {
            // The gate comes before the lookup, so a spec added or replaced while the call is held
            // is the one used. The spec is then copied out, to keep the lock short.
            script->identifyGate.pass();
            std::optional<FileSpec> spec;
            {
                std::lock_guard lock(script->mutex);
                const auto found = script->specs.find(url.path());
                if (found != script->specs.end())
                    spec = found->second;
            }
            // A file that was never passed to add() ends up here, which is how a test gets an
            // unsupported file.
            if (!spec)
                throw ConversionError(QStringLiteral("This file type is not supported."));
            DetectedFile file(url, spec->kind, spec->typeName, spec->byteCount, spec->pageCount, spec->pixelSize,
                spec->formats, spec->note, spec->media);
            return ConversionCoordinator::IdentifiedFile{file, SourceVersion::of(url)};
        };
        backend.versionOf = [](const FileUrl& url) { return SourceVersion::of(url); };
        backend.convert = [script](const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions&) {
            ++script->convertCalls;
            std::vector<std::vector<ConversionArtifact>> outputs;
            // One inner list per input, in the same order, each with a single artifact named after
            // the input's stem and the new extension. There is no gate here; a batch is held at
            // publishing instead.
            for (const DetectedFile& file : files)
                outputs.push_back({{file.url.stem() + u'.' + fileExtension(format),
                    QByteArray(static_cast<qsizetype>(script->outputBytes), 'o')}});
            return outputs;
        };
        backend.publish = [script](const std::vector<std::vector<ConversionArtifact>>& artifacts,
                              const std::vector<DetectedFile>& files, const std::optional<FileUrl>& folder) {
            // While the call is held here, none of the batch's outputs has been published yet.
            script->publishGate.pass();
            return ConversionCoordinator::publish(artifacts, files, folder);
        };
        backend.removeOutputs = [](const std::vector<OwnedConversionOutput>& outputs) {
            std::vector<FileUrl> stayed;
            // An output that cannot be removed is reported back and does not stop the rest from
            // being removed.
            for (const OwnedConversionOutput& output : outputs) {
                if (!output.remove())
                    stayed.push_back(output.url());
            }
            return stayed;
        };
        backend.estimatedSize = [script](const DetectedFile& file, OutputFormat, const MediaOptions&) {
            // Only files with media information get an estimate; pictures and documents return
            // none.
            return file.media ? std::optional<std::int64_t>(script->mediaEstimate) : std::nullopt;
        };
        backend.outputUnchanged = [](const OwnedConversionOutput& output) { return output.isUnchanged(); };
        backend.convertMedia = [script](const std::vector<DetectedFile>& files, const std::vector<SourceVersion>&,
                                   OutputFormat format, const ConversionOptions&, const std::optional<FileUrl>& folder,
                                   const ConverterBackend::MediaProgress& progress) {
            ++script->mediaCalls;
            // Reported before the gate, so a held conversion already shows its message and half
            // its progress.
            progress(QStringLiteral("Converting your file\u2026"), 0.5);
            script->mediaGate.pass();
            std::vector<OwnedConversionOutput> outputs;
            for (const DetectedFile& file : files) {
                // Without a chosen folder, each output goes beside its own source.
                const FileUrl place = folder ? *folder : file.url.deletingLastPathComponent();
                const FileUrl url = place.appendingPathComponent(file.url.stem() + u'.' + fileExtension(format));
                const QByteArray path = QFile::encodeName(url.path());
                // O_EXCL makes the call fail if the path exists, so nothing is overwritten. Two
                // inputs in one folder with the same stem, converted to one format, get the same
                // path, and the second ends in the error below.
                const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (descriptor < 0)
                    throw ConversionError(QStringLiteral("The output could not be written."));
                const QByteArray bytes(4096, 'm');
                const bool written = ::write(descriptor, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
                // Recorded before the close, since record() is given the open descriptor.
                outputs.push_back(OwnedConversionOutput::record(url, descriptor));
                ::close(descriptor);
                if (!written)
                    throw ConversionError(QStringLiteral("The output could not be written."));
            }
            return outputs;
        };
        return backend;
    }

    QTemporaryDir m_folder;
    std::shared_ptr<Script> m_script;
    std::shared_ptr<ScriptedChooser> m_chooser;
    std::shared_ptr<RecordingViewer> m_viewer;
    // Declared last, so it is built after the chooser, viewer and script it receives, and
    // destroyed before them and the folder.
    ConverterModel m_model;
};

} // namespace sorvane::test
