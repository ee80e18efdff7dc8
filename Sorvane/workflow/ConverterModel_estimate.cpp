/*
 * Prepares document batches ahead of the Convert button, so that their size and output count can
 * be shown and their bytes reused. A refresh discards the old preparation, waits briefly, converts
 * in the background and stores the artifacts together with the key of the settings that made them.
 * m_revision tells a current preparation from a stale one: invalidation raises it, and the
 * completion handlers compare it with the value they started with. Media batches branch off to
 * their own estimate.
 */
#include "workflow/ConverterModel.h"

#include "platform/ErrorDescription.h"
#include "platform/Task.h"

#include <QPointer>

#include <chrono>

namespace sorvane {

namespace {

// The pause after an option change before the batch is prepared: a run of quick changes (typing pages,
// dragging the quality slider) prepares only for the last of them.
constexpr std::chrono::milliseconds preparationPause(450);

} // namespace

// Values are passed by position, so their order here has to follow ConversionOptions.
ConversionOptions ConverterModel::makeConversionOptions() const
{
    return ConversionOptions{m_quality, m_dpi, m_pages, true, m_wordMode, m_recognizeText, m_password, m_mediaOptions};
}

// Describes what the prepared bytes depend on: the files, their versions, the format and the
// options. An option added to the conversion must be added here as well, or artifacts made with
// its old value would be reused. The output folder is left out because it matters only when
// publishing, so a new folder alone does not change the key.
ConverterModel::PreparationKey ConverterModel::makePreparationKey() const
{
    const ConversionOptions options = makeConversionOptions();
    PreparationKey key;
    for (const DetectedFile& file : m_files)
        key.urls.push_back(file.url);
    key.versions = m_versions;
    key.format = rawValue(m_format);
    key.quality = options.quality;
    key.dpi = options.dpi;
    key.pages = options.pages;
    key.backgroundWhite = options.backgroundWhite;
    key.wordMode = rawValue(options.pdfWordMode);
    key.recognizeText = options.recognizeText;
    key.password = options.password;
    key.media = options.media;
    return key;
}

// Compares the recorded versions with the current ones, pairing m_files and m_versions by index.
// Lists of different length count as changed; two empty lists count as unchanged.
bool ConverterModel::sourcesUnchanged() const
{
    if (m_files.size() != m_versions.size())
        return false;
    for (std::size_t index = 0; index < m_files.size(); ++index) {
        try {
            if (m_backend.versionOf(m_files[index].url) != m_versions[index])
                return false;
        } catch (...) {
            // An original that can no longer be examined has changed as far as the batch is concerned.
            return false;
        }
    }
    return true;
}

// Makes any running preparation stale and drops its stored result. m_error is left alone, so a
// caller can report a reason before or after this call.
void ConverterModel::invalidatePreparation()
{
    // Cancelling alone would not be enough: a completion that belongs to an earlier preparation is
    // also recognised by its older revision.
    ++m_revision;
    if (m_preparation)
        m_preparation->cancel();
    m_prepared.reset();
    m_preparedKey.reset();
    assign(m_estimate, std::nullopt, &ConverterModel::estimateChanged);
    assign(m_outputCount, std::int64_t(0), &ConverterModel::outputCountChanged);
    assign(m_estimating, false, &ConverterModel::estimatingChanged);
    assign(m_estimateSaved, false, &ConverterModel::estimateSavedChanged);
}

// Restarts the preparation for the current files and settings. While busy it does nothing, so a
// caller ending a busy phase has to clear m_busy first.
void ConverterModel::refreshEstimate()
{
    if (m_busy)
        return;
    invalidatePreparation();
    assign(m_error, std::nullopt, &ConverterModel::errorChanged);
    if (m_files.empty() || !formatIsCommon())
        return;
    if (!sourcesUnchanged()) {
        assign(m_error, QStringLiteral("An original file changed. Drop the files again to use the current versions."),
            &ConverterModel::errorChanged);
        return;
    }
    if (includesMedia()) {
        refreshMediaEstimate();
        return;
    }
    // Read after invalidatePreparation() has raised it; an earlier value would make the new
    // preparation look stale from the start.
    const std::int64_t revision = m_revision;
    assign(m_estimating, true, &ConverterModel::estimatingChanged);
    prepareArtifacts(revision, m_files, m_format, makeConversionOptions(), makePreparationKey());
}

// Runs pause and conversion as two awaited stages under one MainTask, so a single cancel through
// m_preparation covers both. Object, cancellation and revision are checked again after each stage,
// since any of them may have changed during the wait.
void ConverterModel::prepareArtifacts(std::int64_t revision, std::vector<DetectedFile> files, OutputFormat format,
    ConversionOptions options, PreparationKey key)
{
    const MainTask task;
    m_preparation = task;
    const QPointer<ConverterModel> self(this);

    // Both a failed pause and a failed conversion end here; a cancelled or stale one publishes nothing.
    auto fail = [self, task, revision](const std::exception_ptr& error) {
        ConverterModel* const model = self.data();
        if (model == nullptr || task.isCancelled() || model->m_revision != revision)
            return;
        model->assign(model->m_estimating, false, &ConverterModel::estimatingChanged);
        model->assign(model->m_error, errorDescription(error), &ConverterModel::errorChanged);
    };

    // Refreshes at 0, 200 and 400 ms lead to one conversion, starting at about 850 ms: the later
    // calls cancel the first two while they are still pausing.
    const Task<void> pause = Task<void>::detached(TaskPriority::utility, [] { TaskRuntime::sleep(preparationPause); });
    task.await(pause, [self, task, revision, fail, backend = m_backend, files = std::move(files), format,
                          options = std::move(options), key = std::move(key)](const TaskResult<NoValue>& paused) {
        if (!paused.hasValue()) {
            fail(paused.error());
            return;
        }
        const ConverterModel* const waiting = self.data();
        if (waiting == nullptr || task.isCancelled() || waiting->m_revision != revision)
            return;
        using Artifacts = std::vector<std::vector<ConversionArtifact>>;
        const Task<Artifacts> converting = Task<Artifacts>::detached(
            TaskPriority::utility, [backend, files, format, options] { return backend.convert(files, format, options); });
        task.await(converting, [self, task, revision, fail, key](const TaskResult<Artifacts>& result) {
            if (!result.hasValue()) {
                fail(result.error());
                return;
            }
            ConverterModel* const current = self.data();
            if (current == nullptr || task.isCancelled() || current->m_revision != revision)
                return;
            ConverterModel& model = *current;
            if (!model.sourcesUnchanged()) {
                model.assign(model.m_estimating, false, &ConverterModel::estimatingChanged);
                model.assign(model.m_error,
                    QStringLiteral("An original file changed during preparation. Drop the files again."),
                    &ConverterModel::errorChanged);
                return;
            }
            // Settings can differ from the captured key even though the revision still matches.
            // The result is then dropped and the preparation begins again with the current
            // settings.
            if (model.makePreparationKey() != key) {
                model.refreshEstimate();
                return;
            }
            TaskResult<Artifacts> copy = result;
            Artifacts prepared = std::move(copy.value());
            const std::int64_t bytes = totalByteCount(prepared);
            // One file may yield several artifacts: two files giving 3 and 1 make an output count
            // of 4.
            std::int64_t count = 0;
            for (const std::vector<ConversionArtifact>& artifacts : prepared)
                count += static_cast<std::int64_t>(artifacts.size());
            // Artifacts and key are stored as a pair, because convert() trusts m_prepared only
            // when m_preparedKey equals its own key.
            model.m_prepared = std::move(prepared);
            model.m_preparedKey = key;
            model.assign(model.m_estimate, std::optional<std::int64_t>(bytes), &ConverterModel::estimateChanged);
            model.assign(model.m_outputCount, count, &ConverterModel::outputCountChanged);
            model.assign(model.m_estimating, false, &ConverterModel::estimatingChanged);
        });
    });
}

} // namespace sorvane
