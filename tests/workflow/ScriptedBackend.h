#pragma once

// A converter backend for the model's tests whose calls wait until the test answers them, so that the test
// chooses the order in which tasks complete and where a cancellation lands. An unanswered call that is
// cancelled ends with the cancellation error, as a converter's own check would.

#include "conversion/DetectedFile.h"
#include "platform/Cancellation.h"
#include "platform/MainThread.h"
#include "platform/Task.h"
#include "workflow/ConversionCoordinator.h"
#include "workflow/ConverterBackend.h"
#include "workflow/ConverterModel.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sorvane {
inline void PrintTo(const FileUrl& url, std::ostream* out)
{
    *out << "file:" << url.path().toStdString();
}
} // namespace sorvane

namespace sorvane::modeltest {

inline constexpr std::chrono::seconds patience(20);

// Runs the main thread's posted work until the condition holds; fails the test when it never does.
inline bool waitFor(const std::function<bool()>& condition)
{
    return MainThread::runUntil(condition, patience);
}

// Lets every task thread finish and every completion run, so that a test can assert that nothing more
// happens.
inline void settle()
{
    EXPECT_TRUE(MainThread::runUntil([] { return TaskRuntime::runningTaskCount() == 0; }, patience))
        << "a task is still waiting for its answer";
    MainThread::runPending();
}

// The calls of one backend operation. Each call records its arguments and waits for its answer.
template <class Result, class Arguments>
class HeldCalls {
public:
    using Answer = std::function<Result(const Arguments&)>;

    struct Call {
        Arguments arguments;
        Answer answer;
        bool answered = false;
        bool cancelled = false;
        bool finished = false;
    };

    // Called on the task's thread.
    Result hold(Arguments arguments)
    {
        auto call = std::make_shared<Call>(Call{std::move(arguments), {}, false, false, false});
        // Registered before the lock is taken: a token already stopped runs the wake-up at once.
        std::stop_callback wake(currentCancellationToken(), [this] {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        if (m_answerAtOnce) {
            call->answer = m_answerAtOnce;
            call->answered = true;
        }
        m_calls.push_back(call);
        m_changed.notify_all();
        m_changed.wait(lock, [&call] { return call->answered || isCancelled(); });
        if (!call->answered) {
            call->cancelled = true;
            call->finished = true;
            m_changed.notify_all();
            throw CancellationError();
        }
        Answer answer = call->answer;
        lock.unlock();
        struct Finish {
            HeldCalls& calls;
            Call& call;
            ~Finish()
            {
                std::lock_guard lock(calls.m_mutex);
                call.finished = true;
                calls.m_changed.notify_all();
            }
        } finish{*this, *call};
        return answer(call->arguments);
    }

    // Every later call is answered as soon as it arrives.
    void answerAtOnce(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answerAtOnce = std::move(answer);
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

    // Waits (running the main thread's work meanwhile) until the call with this number has arrived.
    bool waitForCall(std::size_t index) const
    {
        return waitFor([this, index] { return count() > index; });
    }

    Arguments arguments(std::size_t index) const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.at(index)->arguments;
    }

    void answer(std::size_t index, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_calls.at(index)->answer = std::move(answer);
        m_calls.at(index)->answered = true;
        m_changed.notify_all();
    }

    // Whether the call ended because its task was cancelled before the test answered it.
    bool wasCancelled(std::size_t index) const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.at(index)->cancelled;
    }

    bool waitUntilFinished(std::size_t index) const
    {
        return waitFor([this, index] {
            std::lock_guard lock(m_mutex);
            return m_calls.at(index)->finished;
        });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::shared_ptr<Call>> m_calls;
    Answer m_answerAtOnce;
};

struct ConvertArguments {
    std::vector<DetectedFile> files;
    OutputFormat format;
    ConversionOptions options;
};

struct PublishArguments {
    std::vector<std::vector<ConversionArtifact>> artifacts;
    std::vector<DetectedFile> files;
    std::optional<FileUrl> folder;
};

struct MediaArguments {
    std::vector<DetectedFile> files;
    std::vector<SourceVersion> versions;
    OutputFormat format;
    ConversionOptions options;
    std::optional<FileUrl> folder;
    ConverterBackend::MediaProgress progress;
};

// The backend's held operations; what the test does not hold (versions, removal, the output check) is the
// system's own, or replaced by the test before the model is made.
struct ScriptedBackend {
    HeldCalls<ConversionCoordinator::IdentifiedFile, FileUrl> identify;
    HeldCalls<std::vector<std::vector<ConversionArtifact>>, ConvertArguments> convert;
    HeldCalls<std::vector<OwnedConversionOutput>, PublishArguments> publish;
    HeldCalls<std::vector<OwnedConversionOutput>, MediaArguments> convertMedia;
    ConverterBackend::RemoveOutputs removeOutputs = [](const std::vector<OwnedConversionOutput>& outputs) {
        return ConversionCoordinator::removeOutputs(outputs);
    };
    ConverterBackend::EstimatedSize estimatedSize = [](const DetectedFile&, OutputFormat, const MediaOptions&) {
        return std::optional<std::int64_t>();
    };
    ConverterBackend::OutputUnchanged outputUnchanged = [](const OwnedConversionOutput& output) {
        return output.isUnchanged();
    };
    ConverterBackend::ListEncoders listEncoders = [] { return QSet<QString>(); };

    // The backend the model is given; it refers to this object, which must outlive the model's tasks.
    ConverterBackend backend()
    {
        ConverterBackend result;
        result.identify = [this](const FileUrl& url) { return identify.hold(url); };
        result.convert = [this](const std::vector<DetectedFile>& files, OutputFormat format, const ConversionOptions& options) {
            return convert.hold({files, format, options});
        };
        result.publish = [this](const std::vector<std::vector<ConversionArtifact>>& artifacts,
                             const std::vector<DetectedFile>& files, const std::optional<FileUrl>& folder) {
            return publish.hold({artifacts, files, folder});
        };
        result.removeOutputs = [this](const std::vector<OwnedConversionOutput>& outputs) { return removeOutputs(outputs); };
        result.convertMedia = [this](const std::vector<DetectedFile>& files, const std::vector<SourceVersion>& versions,
                                  OutputFormat format, const ConversionOptions& options,
                                  const std::optional<FileUrl>& folder, const ConverterBackend::MediaProgress& progress) {
            return convertMedia.hold({files, versions, format, options, folder, progress});
        };
        result.versionOf = [](const FileUrl& url) { return SourceVersion::of(url); };
        result.estimatedSize = [this](const DetectedFile& file, OutputFormat format, const MediaOptions& options) {
            return estimatedSize(file, format, options);
        };
        result.outputUnchanged = [this](const OwnedConversionOutput& output) { return outputUnchanged(output); };
        result.listEncoders = [this] { return listEncoders(); };
        return result;
    }
};

// An identification answer: the file as described, with the version its original has when answered.
inline std::function<ConversionCoordinator::IdentifiedFile(const FileUrl&)> identifiedAs(DetectedFile file)
{
    return [file](const FileUrl& url) {
        DetectedFile described = file;
        described.url = url;
        return ConversionCoordinator::IdentifiedFile{described, SourceVersion::of(url)};
    };
}

// An answer that publishes for real, even though the task was cancelled meanwhile: publishing that had
// already completed when the cancellation arrived.
inline std::vector<OwnedConversionOutput> publishIgnoringCancellation(const PublishArguments& arguments)
{
    const CancellationScope uncancellable{std::stop_token()};
    return ConversionCoordinator::publish(arguments.artifacts, arguments.files, arguments.folder);
}

} // namespace sorvane::modeltest
