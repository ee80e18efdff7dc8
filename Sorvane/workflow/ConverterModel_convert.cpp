/*
 * Turns the selected batch into saved files and lets the user cancel that work. A run freezes
 * files, versions, options and folder in a snapshot, then documents pass through a background
 * conversion and a background publish, and the completion of one stage decides whether to go on,
 * fail or undo. Artifacts prepared earlier are reused when their key matches, which skips
 * conversion but not publishing. A document run keeps m_busy set until its success or failure path
 * clears it, and cancel() reaches it through m_saveTask.
 */
#include "workflow/ConverterModel.h"

#include "conversion/OutputRemoval.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/ErrorDescription.h"
#include "platform/Task.h"

#include <QPointer>

namespace sorvane {

namespace {

using Artifacts = std::vector<std::vector<ConversionArtifact>>;
using Outputs = std::vector<OwnedConversionOutput>;

// Wrapping the error without throwing it lets a cancellation found here travel the same route as
// an error reported by a task.
std::exception_ptr cancellation()
{
    return std::make_exception_ptr(CancellationError());
}

std::exception_ptr failure(const QString& sentence)
{
    return std::make_exception_ptr(ConversionError(sentence));
}

} // namespace

// Starts a run, or returns silently when one is active, no file is selected or the format does not
// suit the whole batch. All state the workers need is copied into the snapshot first, so later
// changes to the model do not reach a run under way.
void ConverterModel::convert()
{
    if (m_busy || m_files.empty() || !formatIsCommon())
        return;
    if (!sourcesUnchanged()) {
        assign(m_error,
            QStringLiteral(
                "An original file changed after it was selected. Drop the files again to use their current versions."),
            &ConverterModel::errorChanged);
        invalidatePreparation();
        return;
    }
    const bool media = includesMedia();
    // Both adjustments must precede the snapshot: the options and the key are read from the model
    // there, and they have to describe the same settings.
    if (media) {
        fixVideoCodec();
        normalizeMediaOptions();
    }
    ConversionSnapshot snapshot;
    snapshot.files = m_files;
    snapshot.versions = m_versions;
    snapshot.format = m_format;
    snapshot.options = makeConversionOptions();
    snapshot.folder = m_customFolder;
    snapshot.key = makePreparationKey();
    // The prepared artifacts have to be taken before invalidatePreparation(), which resets both
    // m_prepared and m_preparedKey. Without a matching key, reused stays empty and the batch is
    // converted afresh.
    if (m_preparedKey && *m_preparedKey == snapshot.key)
        snapshot.reused = m_prepared;
    invalidatePreparation();
    assign(m_busy, true, &ConverterModel::busyChanged);
    assign(m_error, std::nullopt, &ConverterModel::errorChanged);
    assign(m_results, std::vector<FileUrl>(), &ConverterModel::resultsChanged);
    const std::size_t count = snapshot.files.size();
    assign(m_status,
        QStringLiteral("Converting ")
            + (count == 1 ? QStringLiteral("your file") : QString::number(count) + QStringLiteral(" files")) + u'…',
        &ConverterModel::statusChanged);
    if (media)
        runMediaConversion(std::move(snapshot));
    else
        runDocumentConversion(std::move(snapshot));
}

// Converts in the background, or hands back the reused artifacts, and goes on to publishing only
// if the run was not cancelled and the originals still match. Nothing has been published at this
// stage, so its failures need no rollback.
void ConverterModel::runDocumentConversion(ConversionSnapshot snapshot)
{
    const MainTask task;
    m_saveTask = task;
    const Task<Artifacts> converting = Task<Artifacts>::detached(TaskPriority::userInitiated,
        [backend = m_backend, reused = snapshot.reused, files = snapshot.files, format = snapshot.format,
            options = snapshot.options]() -> Artifacts {
            if (reused)
                return *reused;
            return backend.convert(files, format, options);
        });
    snapshot.reused.reset(); // the task holds its own copy
    task.await(converting, [self = QPointer<ConverterModel>(this), task, snapshot = std::move(snapshot)](
                               const TaskResult<Artifacts>& result) mutable {
        ConverterModel* const model = self.data();
        if (model == nullptr)
            return;
        if (!result.hasValue()) {
            model->failDocumentConversion(result.error());
            return;
        }
        if (task.isCancelled()) {
            model->failDocumentConversion(cancellation());
            return;
        }
        // Conversion may take long enough for an original to be edited meanwhile; the check in
        // convert() covers only the moment before the start.
        if (!model->sourcesUnchanged()) {
            model->failDocumentConversion(failure(QStringLiteral("An original file changed during conversion. Drop the files again.")));
            return;
        }
        TaskResult<Artifacts> copy = result;
        model->publishArtifacts(task, std::move(snapshot), std::move(copy.value()));
    });
}

// Publishes in the background and then brings the model to its saved state. The worker gets a copy
// of the artifacts because the completion handler needs them too, for the byte total and for a
// later reuse; the move into the handler must therefore come after the worker's capture.
void ConverterModel::publishArtifacts(const MainTask& task, ConversionSnapshot snapshot, Artifacts artifacts)
{
    const Task<Outputs> publishing = Task<Outputs>::detached(TaskPriority::userInitiated,
        [backend = m_backend, artifacts, files = snapshot.files, folder = snapshot.folder] {
            return backend.publish(artifacts, files, folder);
        });
    task.await(publishing, [self = QPointer<ConverterModel>(this), task, key = std::move(snapshot.key),
                               artifacts = std::move(artifacts)](const TaskResult<Outputs>& result) mutable {
        ConverterModel* const model = self.data();
        if (model == nullptr)
            return;
        if (!result.hasValue()) {
            // The publisher has removed what it had written.
            model->failDocumentConversion(result.error());
            return;
        }
        TaskResult<Outputs> copy = result;
        Outputs outputs = std::move(copy.value());
        // A cancellation that arrived as publishing completed still undoes the batch.
        if (task.isCancelled()) {
            model->rollBackDocumentOutputs(std::move(outputs));
            return;
        }
        std::vector<FileUrl> urls;
        for (const OwnedConversionOutput& output : outputs)
            urls.push_back(output.url());
        // Measured before the artifacts may be moved into m_prepared below; afterwards the total
        // would be taken from a moved-from vector.
        const std::int64_t bytes = totalByteCount(artifacts);
        model->showSaved(urls);
        model->assign(model->m_busy, false, &ConverterModel::busyChanged);
        // Unchanged settings let a second Convert publish the same bytes again without converting.
        if (model->makePreparationKey() == key && model->sourcesUnchanged()) {
            model->m_prepared = std::move(artifacts);
            model->m_preparedKey = std::move(key);
        }
        model->assign(model->m_estimate, std::optional<std::int64_t>(bytes), &ConverterModel::estimateChanged);
        model->assign(model->m_outputCount, static_cast<std::int64_t>(urls.size()), &ConverterModel::outputCountChanged);
        model->assign(model->m_estimateSaved, true, &ConverterModel::estimateSavedChanged);
    });
}

// Removes the outputs of a run cancelled too late. m_busy stays set until the removal has
// reported, so convert() cannot start another run in between.
void ConverterModel::rollBackDocumentOutputs(Outputs outputs)
{
    // Awaited without a cancellation handler: the removal must run to its end although the task was cancelled.
    const Task<std::vector<FileUrl>> removal = Task<std::vector<FileUrl>>::detached(
        TaskPriority::userInitiated, [backend = m_backend, outputs = std::move(outputs)] { return backend.removeOutputs(outputs); });
    removal.onCompletion([self = QPointer<ConverterModel>(this)](const TaskResult<std::vector<FileUrl>>& result) {
        ConverterModel* const model = self.data();
        if (model == nullptr)
            return;
        if (!result.hasValue()) {
            model->failDocumentConversion(result.error());
            return;
        }
        TaskResult<std::vector<FileUrl>> copy = result;
        const std::vector<FileUrl>& stayed = copy.value();
        // The backend returns the files it could not remove. With three outputs and one left
        // behind, the error names that one; with an empty list the run ends as an ordinary
        // cancellation.
        if (stayed.empty()) {
            model->failDocumentConversion(cancellation());
            return;
        }
        model->failDocumentConversion(failure(QStringLiteral("Conversion canceled. Some output files could not be removed: ")
                                              + OutputRemoval::names(stayed)));
    });
}

// Common end of failed and cancelled document runs. Clearing m_busy here is what allows files to
// be added or another conversion to start.
void ConverterModel::failDocumentConversion(const std::exception_ptr& error)
{
    assign(m_busy, false, &ConverterModel::busyChanged);
    assign(m_status, QStringLiteral("Conversion did not finish."), &ConverterModel::statusChanged);
    // A cancellation reads "Conversion canceled."; anything else its own sentence.
    assign(m_error, errorDescription(error), &ConverterModel::errorChanged);
}

// Handles two phases. Identification ends at once, while a conversion is only asked to stop and
// stays busy until its own completion handler finishes it.
void ConverterModel::cancel()
{
    if (m_identifying) {
        // Raising the generation makes the pending completion in identifyBatch() return early.
        // That handler then no longer clears m_busy or m_identifying, so both are cleared here.
        // m_files and m_versions still hold the previous batch, since identification replaces them
        // only when it completes.
        ++m_inputGeneration;
        if (m_inspection)
            m_inspection->cancel();
        m_identifying = false;
        assign(m_busy, false, &ConverterModel::busyChanged);
        assign(m_status, QStringLiteral("File selection canceled."), &ConverterModel::statusChanged);
        return;
    }
    // Nothing runs to be cancelled: a stray Cancel must not leave "Canceling…" behind for good.
    if (!m_busy)
        return;
    ++m_revision;
    if (m_saveTask)
        m_saveTask->cancel();
    assign(m_progress, std::nullopt, &ConverterModel::progressChanged);
    assign(m_status, QStringLiteral("Canceling…"), &ConverterModel::statusChanged);
}

} // namespace sorvane
