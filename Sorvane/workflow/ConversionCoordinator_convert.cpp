#include "workflow/ConversionCoordinator.h"

#include "conversion/PageSelection.h"
#include "documents/DocumentConverter.h"
#include "pictures/ImageConverter.h"
#include "platform/BoundedPool.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/image/PixelBufferPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

namespace sorvane::ConversionCoordinator {

namespace {

bool isMedia(const DetectedFile& file)
{
    return file.kind == InputKind::audio || file.kind == InputKind::video;
}

// Pictures (to any format, PDF included) and PDF pages bound for a picture format are the picture
// converter's; every other request is the document converter's.
bool goesToPictureConverter(const ConversionRequest& request)
{
    return request.input.kind == InputKind::image || (request.input.kind == InputKind::pdf && isImage(request.format));
}

// What converting one file of a batch gave: its outputs and the original's version before and after, or the
// error it ended with.
struct FileConversion {
    std::vector<ConversionArtifact> artifacts;
    std::optional<SourceVersion> before;
    std::optional<SourceVersion> after;
    std::exception_ptr error;
};

// The pixels the pictures converted side by side may hold together: the most one picture conversion may
// prepare. A file takes its share before it starts and gives it back when it ends, so the files of a batch
// together hold no more memory than the largest of them would alone.
class PixelBudget {
public:
    static constexpr std::int64_t total = 200'000'000;

    class Share {
    public:
        Share(PixelBudget& budget, std::int64_t pixels) : m_budget(budget), m_pixels(pixels) {}
        ~Share() { m_budget.giveBack(m_pixels); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        PixelBudget& m_budget;
        std::int64_t m_pixels;
    };

    // Waits until the pixels fit beside the files already converting, or the task is cancelled.
    Share take(std::int64_t pixels)
    {
        pixels = std::clamp<std::int64_t>(pixels, 1, total);
        std::unique_lock lock(m_mutex);
        if (!m_free.wait(lock, currentCancellationToken(), [&] { return m_used + pixels <= total; }))
            throw CancellationError();
        m_used += pixels;
        return Share(*this, pixels);
    }

private:
    void giveBack(std::int64_t pixels)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_used -= pixels;
        }
        m_free.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable_any m_free;
    std::int64_t m_used = 0;
};

// How much of the budget a file takes: a picture its frames' pixels (the first frame's size for each
// selected frame); a PDF bound for pictures and every document the whole of it, so they convert alone. So
// does a picture bound for HEIC: the HEVC encoder is parallel within itself and takes far more memory than
// the pixels, which is why one conversion encodes its HEIC files one at a time too.
std::int64_t pixelWeight(const DetectedFile& file, OutputFormat format, const ConversionOptions& options)
{
    if (file.kind != InputKind::image || !file.pixelSize || format == OutputFormat::heic)
        return PixelBudget::total;
    std::int64_t frames = std::max<std::int64_t>(file.pageCount, 1);
    try {
        frames = std::max<std::int64_t>(std::int64_t(selectedPageIndices(options.pages, file.pageCount).size()), 1);
    } catch (const ConversionError&) {
        // The conversion refuses the selection with its own sentence; it needs no share to do so.
    }
    const double pixels = file.pixelSize->width() * file.pixelSize->height() * double(frames);
    return std::int64_t(std::min(pixels, double(PixelBudget::total)));
}

// Which files of a batch have ended, so that no file is started whose outcome the in-order checks would
// never reach: one after a file that failed, or after files whose outputs already pass the batch limit.
class BatchProgress {
public:
    explicit BatchProgress(std::size_t count) : m_bytes(count, -1) {}

    PixelBudget budget;

    bool laterThanAFailure(std::size_t index)
    {
        const std::lock_guard lock(m_mutex);
        if (index > m_firstFailure)
            return true;
        std::int64_t before = 0;
        for (std::size_t i = 0; i < index; ++i)
            before += std::max<std::int64_t>(m_bytes[i], 0);
        return before > batchByteLimit;
    }
    void finished(std::size_t index, const FileConversion& conversion)
    {
        std::int64_t bytes = 0;
        for (const ConversionArtifact& artifact : conversion.artifacts)
            bytes += artifact.data.size();
        const std::lock_guard lock(m_mutex);
        m_bytes[index] = bytes;
    }
    void failed(std::size_t index)
    {
        const std::lock_guard lock(m_mutex);
        m_firstFailure = std::min(m_firstFailure, index);
    }

private:
    std::mutex m_mutex;
    std::vector<std::int64_t> m_bytes;
    std::size_t m_firstFailure = std::numeric_limits<std::size_t>::max();
};

} // namespace

Converters Converters::system()
{
    return Converters{
        [](const ConversionRequest& request) { return ImageConverter::convert(request); },
        [](const ConversionRequest& request) { return DocumentConverter::convert(request); },
    };
}

std::vector<std::vector<ConversionArtifact>> convert(
    const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions& options)
{
    return convert(files, format, options, Converters::system());
}

std::vector<std::vector<ConversionArtifact>> convert(const std::vector<DetectedFile>& files, OutputFormat format,
    const ConversionOptions& options, const Converters& converters)
{
    std::vector<std::vector<ConversionArtifact>> result;
    if (files.empty())
        return result;
    if (std::any_of(files.begin(), files.end(), isMedia))
        throw ConversionError(
            QStringLiteral("Audio and video are converted directly to disk. Use the media conversion workflow."));

    // The files are converted side by side, then checked one after another in their order, so that the
    // outputs, their order and the first error are those of converting one file after another. The pixel
    // buffers of one file serve the next.
    const PixelBufferPool::Holder buffers;
    BatchProgress progress(files.size());
    std::vector<std::int64_t> weights;
    for (const DetectedFile& file : files)
        weights.push_back(pixelWeight(file, format, options));
    // A batch of which no two files fit the budget together converts on the calling thread, one file after
    // another: spread over workers, each file would leave its freed memory to a different thread's heap.
    std::vector<std::int64_t> lightest = weights;
    std::sort(lightest.begin(), lightest.end());
    const bool anyTwoFit = lightest.size() >= 2 && lightest[0] + lightest[1] <= PixelBudget::total;
    const auto convertFile = [&](std::size_t index, int, QThread*) {
        FileConversion conversion;
        if (progress.laterThanAFailure(index))
            return conversion;
        try {
            const DetectedFile& file = files[index];
            const PixelBudget::Share share = progress.budget.take(weights[index]);
            checkCancellation();
            conversion.before = SourceVersion::of(file.url);
            if (std::find(file.formats.begin(), file.formats.end(), format) == file.formats.end())
                throw ConversionError(
                    file.typeName + QStringLiteral(" cannot be converted to ") + displayName(format) + u'.');
            const ConversionRequest request{file, format, options};
            conversion.artifacts
                = goesToPictureConverter(request) ? converters.picture(request) : converters.document(request);
            conversion.after = SourceVersion::of(file.url);
            progress.finished(index, conversion);
        } catch (...) {
            conversion.error = std::current_exception();
            progress.failed(index);
        }
        return conversion;
    };
    std::vector<FileConversion> conversions = BoundedPool::runInOrder<FileConversion>(
        files.size(), anyTwoFit ? BoundedPool::workerCount(files.size()) : 1, [] { return 0; }, convertFile);

    std::int64_t batchTotal = 0;
    result.reserve(files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        FileConversion& conversion = conversions[index];
        if (conversion.error)
            std::rethrow_exception(conversion.error);
        for (const ConversionArtifact& artifact : conversion.artifacts) {
            if (artifact.data.isEmpty())
                throw ConversionError(QStringLiteral("The conversion produced an empty file. Nothing was saved."));
            batchTotal += artifact.data.size();
            if (batchTotal > batchByteLimit)
                throw ConversionError(QStringLiteral("This batch produces over 512 MB. Convert fewer files or pages "
                                                     "at a time, or lower the image resolution."));
        }
        if (conversion.after != conversion.before)
            throw ConversionError(files[index].url.lastPathComponent()
                                  + QStringLiteral(" changed while it was being converted. Drop it again to convert "
                                                   "the current version."));
        result.push_back(std::move(conversion.artifacts));
    }
    return result;
}

} // namespace sorvane::ConversionCoordinator
