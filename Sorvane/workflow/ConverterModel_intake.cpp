/*
 * Brings files into the model, from a drop or the file chooser, and identifies them in the
 * background before a format is offered. A drop loads its URLs asynchronously and then joins the
 * chooser's path in addFiles(), which checks the batch and starts identification.
 * m_inputGeneration is raised by each new input, so that results belonging to an older one are
 * ignored when they arrive. Once a batch is identified, its files, versions and encoders replace
 * the old ones and an estimate is requested.
 */
#include "workflow/ConverterModel.h"

#include "platform/Cancellation.h"
#include "platform/ErrorDescription.h"
#include "platform/MainThread.h"
#include "platform/Task.h"

#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>

namespace sorvane {

namespace {

// batchSizeSentence() spells out the same number and has to change along with it.
constexpr std::size_t largestBatch = 100;

QString batchSizeSentence()
{
    return QStringLiteral("Choose between 1 and 100 files per batch.");
}

// The loading of one drop: every item's completion lands here, on whatever thread the item uses, and
// the last one to arrive hands the drop to the main thread.
class DropLoad {
public:
    // Starts one above the item count. For three items the count is 4; their completions bring it
    // to 1, and the starter's release() brings it to 0.
    DropLoad(std::size_t itemCount, std::function<void(std::vector<std::pair<std::size_t, QUrl>>, bool)> finish)
        : m_pending(itemCount + 1), m_finish(std::move(finish))
    {
    }

    // Must be called once per item: a missing call would leave the drop unfinished, and an extra
    // one would finish it early. A missing or non-local URL marks the whole drop as failed, but
    // the count still goes down so that the failure gets reported.
    void complete(std::size_t dropIndex, const std::optional<QUrl>& url)
    {
        {
            std::lock_guard lock(m_mutex);
            if (url && url->isLocalFile())
                m_loaded.emplace_back(dropIndex, *url);
            else
                m_failed = true;
        }
        release();
    }

    // The starter holds one count of its own until every item was asked, so that items answering at once
    // cannot finish the drop before the later ones were started.
    void release()
    {
        std::vector<std::pair<std::size_t, QUrl>> loaded;
        bool failed = false;
        {
            std::lock_guard lock(m_mutex);
            if (--m_pending != 0)
                return;
            // Only the call that brings the count to zero gets here, so the list can be moved out.
            // The lock is released before the result is posted.
            loaded = std::move(m_loaded);
            failed = m_failed;
        }
        MainThread::post([finish = m_finish, loaded = std::move(loaded), failed]() mutable {
            finish(std::move(loaded), failed);
        });
    }

private:
    // Guards the count, the list and the failure flag, which completions may touch from several
    // threads. m_finish is not changed after construction and is read without it.
    std::mutex m_mutex;
    std::size_t m_pending;
    std::vector<std::pair<std::size_t, QUrl>> m_loaded;
    bool m_failed = false;
    std::function<void(std::vector<std::pair<std::size_t, QUrl>>, bool)> m_finish;
};

} // namespace

// What one identification run hands back. files and versions run in parallel, one entry per URL in
// the same order, which sourcesUnchanged() relies on.
struct ConverterModel::IdentifiedBatch {
    std::vector<DetectedFile> files;
    std::vector<SourceVersion> versions;
    // Unset means the encoders were not asked for, as in a batch without video; an empty set means
    // that listing them failed.
    std::optional<QSet<QString>> encoders;
};

// Accepts a new batch in place of the current one. A batch refused for its size leaves the
// selected files and their preparation as they were.
void ConverterModel::addFiles(const std::vector<FileUrl>& urls)
{
    if (m_busy) {
        assign(m_error, QStringLiteral("Let the current conversion finish before adding more files."),
            &ConverterModel::errorChanged);
        return;
    }
    // Counted before the size test, so that even a refused batch makes a pending drop stale.
    ++m_inputGeneration;
    // Duplicates are dropped before counting, keeping the first occurrence and the given order:
    // 101 URLs of which two are equal pass as 100.
    std::vector<FileUrl> distinct;
    for (const FileUrl& url : urls) {
        if (std::find(distinct.begin(), distinct.end(), url) == distinct.end())
            distinct.push_back(url);
    }
    if (distinct.empty() || distinct.size() > largestBatch) {
        assign(m_error, batchSizeSentence(), &ConverterModel::errorChanged);
        return;
    }
    const std::int64_t generation = m_inputGeneration;
    invalidatePreparation();
    if (m_inspection)
        m_inspection->cancel();
    assign(m_results, std::vector<FileUrl>(), &ConverterModel::resultsChanged);
    assign(m_error, std::nullopt, &ConverterModel::errorChanged);
    assign(m_status, QStringLiteral("Identifying your files…"), &ConverterModel::statusChanged);
    assign(m_busy, true, &ConverterModel::busyChanged);
    // Set together with m_busy so that cancel() can tell identification from a conversion.
    m_identifying = true;
    identifyBatch(std::move(distinct), generation);
}

// Identifies the files one after another on a worker. One file that fails fails the whole batch,
// because the exception leaves the loop and the files identified so far are discarded.
void ConverterModel::identifyBatch(std::vector<FileUrl> urls, std::int64_t generation)
{
    const MainTask task;
    m_inspection = task;
    const Task<IdentifiedBatch> work = Task<IdentifiedBatch>::detached(TaskPriority::userInitiated,
        [backend = m_backend, urls = std::move(urls)] {
            IdentifiedBatch batch;
            for (const FileUrl& url : urls) {
                // Checked before each file, so a cancelled batch stops at the next file instead of
                // running through the rest.
                checkCancellation();
                ConversionCoordinator::IdentifiedFile identified = backend.identify(url);
                batch.files.push_back(std::move(identified.file));
                batch.versions.push_back(identified.version);
            }
            const bool hasVideo = std::any_of(batch.files.begin(), batch.files.end(),
                [](const DetectedFile& file) { return file.media && file.media->hasVideo; });
            if (hasVideo && backend.listEncoders) {
                // Encoders that cannot be listed cannot be confirmed: the picker then offers none.
                try {
                    // A cancellation is rethrown; otherwise the general handler would turn it into
                    // an empty encoder set and the batch would appear to have succeeded.
                    batch.encoders = backend.listEncoders();
                } catch (const CancellationError&) {
                    throw;
                } catch (...) {
                    batch.encoders = QSet<QString>();
                }
            }
            return batch;
        });
    task.await(work, [self = QPointer<ConverterModel>(this), task, generation](const TaskResult<IdentifiedBatch>& result) {
        ConverterModel* const model = self.data();
        // A stale result must not touch m_busy or m_identifying either: cancel() has already
        // cleared them, and a newer batch may have set them again.
        if (model == nullptr || task.isCancelled() || model->m_inputGeneration != generation)
            return;
        if (result.hasValue()) {
            TaskResult<IdentifiedBatch> copy = result;
            model->finishIdentification(copy.value());
            return;
        }
        model->assign(model->m_busy, false, &ConverterModel::busyChanged);
        model->m_identifying = false;
        // Files, versions and encoders are emptied together, since versions without their files
        // would make the batch look changed.
        model->assign(model->m_files, std::vector<DetectedFile>(), &ConverterModel::filesChanged);
        model->m_versions.clear();
        model->m_encoders.reset();
        model->assign(model->m_error, errorDescription(result.error()), &ConverterModel::errorChanged);
        model->assign(model->m_status, QStringLiteral("Choose a supported file to continue."), &ConverterModel::statusChanged);
    });
}

// Installs the identified batch, resets the options tied to the previous one and picks a usable
// format. m_busy has to be cleared before the closing refreshEstimate(), which would otherwise
// return at once.
void ConverterModel::finishIdentification(const IdentifiedBatch& batch)
{
    assign(m_busy, false, &ConverterModel::busyChanged);
    m_identifying = false;
    m_versions = batch.versions;
    m_encoders = batch.encoders;
    assign(m_files, batch.files, &ConverterModel::filesChanged);
    setPages(QString());
    setPassword(QString());
    setRecognizeText(false);
    const std::vector<OutputFormat> common = commonFormats();
    // A format that the new batch still supports is kept. Otherwise a batch with video gets MP4 if
    // that is common to all its files, and any other batch gets the first common format.
    if (!common.empty() && std::find(common.begin(), common.end(), m_format) == common.end()) {
        const bool offersMp4 = std::find(common.begin(), common.end(), OutputFormat::mp4) != common.end();
        setFormat(includesVideo() && offersMp4 ? OutputFormat::mp4 : common.front());
    }
    assign(m_status,
        common.empty() ? QStringLiteral("These files have no common output format. Convert them in separate batches.")
                       : QStringLiteral("Choose your output format."),
        &ConverterModel::statusChanged);
    refreshEstimate();
}

// Returns true once loading has started, which does not yet mean that the files are accepted:
// loading, the checks in addFiles() and identification can still fail later.
bool ConverterModel::acceptDrop(const std::vector<std::shared_ptr<DroppedItem>>& items)
{
    if (m_busy)
        return false;
    std::vector<std::pair<std::size_t, std::shared_ptr<DroppedItem>>> kept;
    // Items without a file URL are skipped without an error. The kept ones carry their position in
    // the drop, which later restores the order.
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (items[index] && items[index]->hasFileUrl())
            kept.emplace_back(index, items[index]);
    }
    if (kept.empty() || kept.size() > largestBatch) {
        assign(m_error, batchSizeSentence(), &ConverterModel::errorChanged);
        return false;
    }
    // The callback compares this number on arrival, so a second drop, a file choice or a clear in
    // the meantime makes this drop end without effect.
    const std::int64_t generation = ++m_inputGeneration;
    auto load = std::make_shared<DropLoad>(kept.size(),
        [self = QPointer<ConverterModel>(this), generation](
            std::vector<std::pair<std::size_t, QUrl>> loaded, bool failed) {
            ConverterModel* const model = self.data();
            if (model == nullptr || model->m_inputGeneration != generation)
                return;
            // A partly loaded drop is refused as a whole, so the user does not convert an
            // incomplete batch unawares.
            if (failed) {
                model->assign(model->m_error,
                    QStringLiteral("Some dropped files could not be read. Use Choose Files to select the complete batch."),
                    &ConverterModel::errorChanged);
                return;
            }
            // The items answer in any order; the drop's own order is restored.
            std::sort(loaded.begin(), loaded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<FileUrl> urls;
            for (const auto& [index, url] : loaded)
                urls.push_back(FileUrl::fromLocalFileUrl(url).value_or(FileUrl()));
            model->addFiles(urls);
        });
    // The callbacks share ownership of the DropLoad, which keeps it alive after this method has
    // returned.
    for (const auto& [index, item] : kept) {
        if (item->canLoadUrlObject()) {
            item->loadUrlObject([load, index = index](std::optional<QUrl> url) { load->complete(index, url); });
        } else {
            item->loadFileUrlData([load, index = index](std::optional<QByteArray> data) {
                // The representation is the URL's text, read without a base.
                load->complete(index, data ? std::optional<QUrl>(QUrl(QString::fromUtf8(*data))) : std::nullopt);
            });
        }
    }
    load->release();
    return true;
}

void ConverterModel::chooseFiles()
{
    if (m_busy || !m_chooser)
        return;
    // Whatever the user then does, a drop still loading is stale from here.
    ++m_inputGeneration;
    const std::optional<std::vector<FileUrl>> chosen = m_chooser->run({
        .title = QStringLiteral("Choose Files to Convert"),
        .canChooseFiles = true,
        .canChooseDirectories = false,
        .canCreateDirectories = false,
        .allowsMultipleSelection = true,
        .prompt = QString(),
    });
    if (chosen)
        addFiles(*chosen);
}

// A dismissed chooser leaves the folder as it is, whereas an answer with an empty list resets it
// to none.
void ConverterModel::chooseOutputFolder()
{
    if (m_busy || !m_chooser)
        return;
    const std::optional<std::vector<FileUrl>> chosen = m_chooser->run({
        .title = QStringLiteral("Save Converted Files In"),
        .canChooseFiles = false,
        .canChooseDirectories = true,
        .canCreateDirectories = true,
        .allowsMultipleSelection = false,
        .prompt = QStringLiteral("Choose Folder"),
    });
    if (chosen)
        setCustomFolder(chosen->empty() ? std::nullopt : std::optional<FileUrl>(chosen->front()));
}

// Refused while busy, which includes identification; that has to be cancelled first.
void ConverterModel::clearFiles()
{
    if (m_busy)
        return;
    // A drop that is still loading does not set m_busy, so without this step its files could
    // appear after the list was cleared.
    ++m_inputGeneration;
    if (m_inspection)
        m_inspection->cancel();
    invalidatePreparation();
    assign(m_files, std::vector<DetectedFile>(), &ConverterModel::filesChanged);
    m_versions.clear();
    m_encoders.reset();
    assign(m_results, std::vector<FileUrl>(), &ConverterModel::resultsChanged);
    assign(m_error, std::nullopt, &ConverterModel::errorChanged);
    assign(m_status, QStringLiteral("Drop a file. Choose a format."), &ConverterModel::statusChanged);
}

void ConverterModel::revealResults()
{
    if (m_viewer)
        m_viewer->reveal(m_results);
}

} // namespace sorvane
