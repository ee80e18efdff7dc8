#pragma once

#include "conversion/ConversionArtifact.h"
#include "conversion/ConversionOptions.h"
#include "conversion/DetectedFile.h"
#include "conversion/MediaOptions.h"
#include "conversion/MediaVideoCodec.h"
#include "conversion/OutputFormat.h"
#include "conversion/PDFWordMode.h"
#include "conversion/SourceVersion.h"
#include "platform/FileUrl.h"
#include "platform/MainTask.h"
#include "workflow/ConverterBackend.h"
#include "workflow/DroppedItem.h"
#include "workflow/FileChooser.h"
#include "workflow/FileViewer.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

// The one model behind the converter window: the identified batch, every option the window shows, the
// status and error sentences, the size estimate, the progress of a media conversion and the saved outputs.
// It runs every step of a batch (intake, identification, preparation ahead of time with its estimate,
// conversion, publishing, rollback and cancellation) in tasks, and lives on the main thread.
//
// Every published value is a property whose change signal is emitted on each assignment, whatever the new
// value; observers that care about differences compare for themselves.
class ConverterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<sorvane::DetectedFile> files READ files NOTIFY filesChanged)
    Q_PROPERTY(sorvane::OutputFormat format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(double quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(double dpi READ dpi WRITE setDpi NOTIFY dpiChanged)
    Q_PROPERTY(QString pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(sorvane::PDFWordMode wordMode READ wordMode WRITE setWordMode NOTIFY wordModeChanged)
    Q_PROPERTY(bool recognizeText READ recognizeText WRITE setRecognizeText NOTIFY recognizeTextChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(sorvane::MediaOptions mediaOptions READ mediaOptions WRITE setMediaOptions NOTIFY mediaOptionsChanged)
    Q_PROPERTY(std::optional<double> progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(std::optional<sorvane::FileUrl> customFolder READ customFolder WRITE setCustomFolder NOTIFY customFolderChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool estimating READ estimating NOTIFY estimatingChanged)
    Q_PROPERTY(std::optional<std::int64_t> estimate READ estimate NOTIFY estimateChanged)
    Q_PROPERTY(std::int64_t outputCount READ outputCount NOTIFY outputCountChanged)
    Q_PROPERTY(bool estimateSaved READ estimateSaved NOTIFY estimateSavedChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::vector<sorvane::FileUrl> results READ results NOTIFY resultsChanged)

public:
    // The settings a preparation was made from; prepared outputs are reused only for an equal key. The
    // output folder is no part of it.
    struct PreparationKey {
        std::vector<FileUrl> urls;
        std::vector<SourceVersion> versions;
        QString format;
        double quality = 0;
        double dpi = 0;
        QString pages;
        bool backgroundWhite = true;
        QString wordMode;
        bool recognizeText = false;
        QString password;
        MediaOptions media;
        // Field by field; a double that is not a number equals nothing.
        friend bool operator==(const PreparationKey&, const PreparationKey&) = default;
    };

    // The chooser runs the file and folder dialogs, the viewer reveals saved outputs; both may be null in
    // a model that never shows them (the actions then do nothing). The backend defaults to the system's.
    explicit ConverterModel(std::shared_ptr<FileChooser> chooser = nullptr, std::shared_ptr<FileViewer> viewer = nullptr,
        ConverterBackend backend = ConverterBackend::system(), QObject* parent = nullptr);
    ~ConverterModel() override;

    ConverterModel(const ConverterModel&) = delete;
    ConverterModel& operator=(const ConverterModel&) = delete;

    // ---- Published values ----
    const std::vector<DetectedFile>& files() const noexcept { return m_files; }
    OutputFormat format() const noexcept { return m_format; }
    double quality() const noexcept { return m_quality; }
    double dpi() const noexcept { return m_dpi; }
    const QString& pages() const noexcept { return m_pages; }
    PDFWordMode wordMode() const noexcept { return m_wordMode; }
    bool recognizeText() const noexcept { return m_recognizeText; }
    const QString& password() const noexcept { return m_password; }
    const MediaOptions& mediaOptions() const noexcept { return m_mediaOptions; }
    std::optional<double> progress() const noexcept { return m_progress; }
    const std::optional<FileUrl>& customFolder() const noexcept { return m_customFolder; }
    bool busy() const noexcept { return m_busy; }
    bool estimating() const noexcept { return m_estimating; }
    std::optional<std::int64_t> estimate() const noexcept { return m_estimate; }
    std::int64_t outputCount() const noexcept { return m_outputCount; }
    // The estimate is the size of the outputs the last conversion saved, not of outputs prepared for
    // options changed since.
    bool estimateSaved() const noexcept { return m_estimateSaved; }
    const QString& status() const noexcept { return m_status; }
    const std::optional<QString>& error() const noexcept { return m_error; }
    const std::vector<FileUrl>& results() const noexcept { return m_results; }

    // The option setters the window's controls write. Quality and resolution that are not finite are
    // refused (nothing is written). None of them starts an estimate: the window calls refreshEstimate
    // when an option differs from what it showed before.
    void setFormat(OutputFormat format);
    void setQuality(double quality);
    void setDpi(double dpi);
    void setPages(const QString& pages);
    void setWordMode(PDFWordMode mode);
    void setRecognizeText(bool recognize);
    void setPassword(const QString& password);
    void setMediaOptions(const MediaOptions& options);
    // Writing the folder directly (none for "beside each original") has no further effect.
    void setCustomFolder(const std::optional<FileUrl>& folder);

    // ---- Derived from the batch, computed on each call ----
    // The formats, in case order, that every file offers; empty without files.
    std::vector<OutputFormat> commonFormats() const;
    bool includesPDF() const;
    bool includesMedia() const;
    bool includesVideo() const;
    bool includesMultiplePages() const;
    // "Beside each original file", or the chosen folder's name.
    QString destinationName() const;
    // The video codecs every video file of the batch allows for the format (all six without a video file).
    std::vector<MediaVideoCodec> commonVideoCodecs() const;
    // The audio bit rates every media file allows for the format at the chosen (or its own) sample rate
    // and channel count, ascending; empty without media.
    std::vector<std::int64_t> commonAudioBitRates() const;

    // ---- Intake ----
    void chooseFiles();
    void addFiles(const std::vector<FileUrl>& urls);
    // True when the drop was taken for loading.
    bool acceptDrop(const std::vector<std::shared_ptr<DroppedItem>>& items);
    void chooseOutputFolder();
    void clearFiles();
    void revealResults();

    // ---- Preparation and estimate ----
    ConversionOptions makeConversionOptions() const;
    PreparationKey makePreparationKey() const;
    bool sourcesUnchanged() const;
    void invalidatePreparation();
    void refreshEstimate();
    // Brings the media options into line with an audio format and the batch's sources; writes them only
    // when they change.
    void normalizeMediaOptions();
    // The media options a batch converts with: a video codec that the batch (or the installed encoders,
    // when known) does not allow becomes the first one allowed, then the audio settings are brought into
    // line with an audio format. The one rule set behind the model and the headless harness.
    static MediaOptions adjustedMediaOptions(const std::vector<DetectedFile>& files, OutputFormat format,
        const MediaOptions& options, const std::optional<QSet<QString>>& encoders = std::nullopt);

    // ---- Conversion ----
    void convert();
    void cancel();

Q_SIGNALS:
    void filesChanged();
    void formatChanged();
    void qualityChanged();
    void dpiChanged();
    void pagesChanged();
    void wordModeChanged();
    void recognizeTextChanged();
    void passwordChanged();
    void mediaOptionsChanged();
    void progressChanged();
    void customFolderChanged();
    void busyChanged();
    void estimatingChanged();
    void estimateChanged();
    void outputCountChanged();
    void estimateSavedChanged();
    void statusChanged();
    void errorChanged();
    void resultsChanged();

private:
    // What a conversion works on, taken when it starts; later changes of the model do not reach it.
    struct ConversionSnapshot {
        std::vector<DetectedFile> files;
        std::vector<SourceVersion> versions;
        OutputFormat format = OutputFormat::jpeg;
        ConversionOptions options;
        std::optional<FileUrl> folder;
        PreparationKey key;
        std::optional<std::vector<std::vector<ConversionArtifact>>> reused;
    };
    struct IdentifiedBatch;

    // Every published value is written through this, so that each assignment announces itself.
    template <class Member, class Value>
    void assign(Member& member, Value&& value, void (ConverterModel::*changed)())
    {
        member = std::forward<Value>(value);
        Q_EMIT(this->*changed)();
    }

    void identifyBatch(std::vector<FileUrl> urls, std::int64_t generation);
    void finishIdentification(const IdentifiedBatch& batch);
    void prepareArtifacts(std::int64_t revision, std::vector<DetectedFile> files, OutputFormat format,
        ConversionOptions options, PreparationKey key);
    void runDocumentConversion(ConversionSnapshot snapshot);
    void publishArtifacts(const MainTask& task, ConversionSnapshot snapshot,
        std::vector<std::vector<ConversionArtifact>> artifacts);
    void rollBackDocumentOutputs(std::vector<OwnedConversionOutput> outputs);
    void failDocumentConversion(const std::exception_ptr& error);
    void refreshMediaEstimate();
    void fixVideoCodec();
    void runMediaConversion(ConversionSnapshot snapshot);
    void finishMediaConversion(const MainTask& task, std::vector<OwnedConversionOutput> outputs);
    void failMediaConversion(const std::exception_ptr& error);
    void showSaved(const std::vector<FileUrl>& results);
    bool formatIsCommon() const;

    static std::vector<MediaVideoCodec> commonVideoCodecs(const std::vector<DetectedFile>& files, OutputFormat format,
        const std::optional<QSet<QString>>& encoders);
    static std::vector<std::int64_t> commonAudioBitRates(
        const std::vector<DetectedFile>& files, OutputFormat format, const MediaOptions& options);
    static MediaOptions videoCodecFixed(const std::vector<DetectedFile>& files, OutputFormat format,
        const MediaOptions& options, const std::optional<QSet<QString>>& encoders);
    static MediaOptions normalizedMediaOptions(
        const std::vector<DetectedFile>& files, OutputFormat format, const MediaOptions& options);

    std::shared_ptr<FileChooser> m_chooser;
    std::shared_ptr<FileViewer> m_viewer;
    ConverterBackend m_backend;

    std::optional<MainTask> m_preparation;
    std::optional<MainTask> m_inspection;
    bool m_identifying = false;
    std::int64_t m_revision = 0;
    std::int64_t m_inputGeneration = 0;
    std::optional<std::vector<std::vector<ConversionArtifact>>> m_prepared;
    std::optional<PreparationKey> m_preparedKey;
    std::vector<SourceVersion> m_versions;
    std::optional<MainTask> m_saveTask;
    // The encoders the installed ffmpeg listed when a batch with video was identified; none otherwise.
    // Read here so that the codec picker never waits on the tools from the main thread.
    std::optional<QSet<QString>> m_encoders;

    // The published values.
    std::vector<DetectedFile> m_files;
    OutputFormat m_format = OutputFormat::jpeg;
    double m_quality = 0.88;
    double m_dpi = 144;
    QString m_pages;
    PDFWordMode m_wordMode = PDFWordMode::layout;
    bool m_recognizeText = false;
    QString m_password;
    MediaOptions m_mediaOptions;
    std::optional<double> m_progress;
    std::optional<FileUrl> m_customFolder;
    bool m_busy = false;
    bool m_estimating = false;
    std::optional<std::int64_t> m_estimate;
    std::int64_t m_outputCount = 0;
    bool m_estimateSaved = false;
    QString m_status;
    std::optional<QString> m_error;
    std::vector<FileUrl> m_results;
};

} // namespace sorvane
