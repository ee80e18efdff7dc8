/*
 * Lets a test decide when and how each background step of a ConverterModel ends. The fixture
 * writes small originals to disk, describes them as if they had been identified, and hands these
 * descriptions back when the model asks. A test usually calls takeIn, which returns with the batch
 * listed, and then answerPreparation to end the preparation this started; later calls are answered
 * through m_scripted. Call numbers go on rising from one batch to the next within a test. The two
 * signal helpers record what the model announces from the moment they are built.
 */
#pragma once

// The model's tests share this: originals in a temporary folder, a scripted backend, a scripted chooser and
// viewer, and helpers that drive a batch through identification.

#include "CoordinatorTestFiles.h"
#include "platform/ConversionError.h"
#include "ScriptedBackend.h"
#include "ScriptedChooser.h"
#include "workflow/ConverterModel.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace sorvane::modeltest {

using test::RecordingViewer;
using test::ScriptedChooser;

// Counts the emissions of one change signal.
class SignalCounter {
public:
    // Signal is a pointer to one of the model's signals. The model is sender and context at once,
    // so the connection ends with it, and the destructor covers the usual case of a counter that
    // goes out of scope first.
    template <class Signal>
    SignalCounter(ConverterModel& model, Signal signal)
        : m_connection(QObject::connect(&model, signal, &model, [this] { ++count; }))
    {
    }
    ~SignalCounter() { QObject::disconnect(m_connection); }
    // The lambda holds this object's address, so a copy would count nothing and, when destroyed,
    // would disconnect the original.
    SignalCounter(const SignalCounter&) = delete;
    SignalCounter& operator=(const SignalCounter&) = delete;

    int count = 0;

private:
    QMetaObject::Connection m_connection;
};

// Every status sentence the model shows, in order.
class StatusLog {
public:
    // The status is read while the signal is being delivered, so each entry is the text of that
    // moment. A sentence announced twice is logged twice.
    explicit StatusLog(ConverterModel& model)
        : m_connection(QObject::connect(&model, &ConverterModel::statusChanged, &model,
            [this, &model] { sentences.push_back(model.status()); }))
    {
    }
    ~StatusLog() { QObject::disconnect(m_connection); }
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    std::vector<QString> sentences;

private:
    QMetaObject::Connection m_connection;
};

// Shares no format with videoFormats, so a picture and a video together make a batch without a
// common format. jpeg is also the model's initial format.
inline std::vector<OutputFormat> pictureFormats()
{
    return {OutputFormat::jpeg, OutputFormat::png, OutputFormat::heic, OutputFormat::tiff, OutputFormat::bmp, OutputFormat::pdf};
}

// Describes a stream that exists nowhere on disk: the originals hold a few plain bytes, and the
// model gets these values through the scripted identification.
inline MediaInfo videoInfo()
{
    MediaInfo info;
    info.duration = 10;
    info.hasVideo = true;
    info.hasAudio = true;
    info.width = 640;
    info.height = 360;
    info.audioSampleRate = 48000;
    info.audioChannels = 2;
    info.formatName = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
    return info;
}

inline MediaInfo audioInfo(std::int64_t sampleRate = 44100, std::int64_t channels = 2)
{
    MediaInfo info;
    info.duration = 10;
    info.hasAudio = true;
    info.audioSampleRate = sampleRate;
    info.audioChannels = channels;
    info.formatName = QStringLiteral("wav");
    return info;
}

// A video source whose HDR base layer only HEVC and ProRes carry.
inline MediaInfo hdrVideoInfo()
{
    MediaInfo info = videoInfo();
    info.videoIsHDR = true;
    info.videoColorPrimaries = QStringLiteral("bt2020");
    info.videoTransfer = QStringLiteral("smpte2084");
    info.videoColorSpace = QStringLiteral("bt2020nc");
    return info;
}

// mp3 comes first and mp4 later, so a test can tell the preference for mp4 from simply taking the
// first common format.
inline std::vector<OutputFormat> videoFormats()
{
    return {OutputFormat::mp3, OutputFormat::m4a, OutputFormat::mov, OutputFormat::mp4, OutputFormat::mkv};
}

inline std::vector<OutputFormat> audioFormats()
{
    return {OutputFormat::mp3, OutputFormat::aac, OutputFormat::m4a, OutputFormat::alac, OutputFormat::flac,
        OutputFormat::wav, OutputFormat::aiff};
}

// The names of the entries of a folder, sorted.
inline QStringList entriesOf(const QString& folder)
{
    // Hidden and System are included so that a leftover dot file or a dangling link in the folder
    // is listed too.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Packs the error into an exception_ptr, so it can be compared or handed on without being thrown.
inline std::exception_ptr conversionError(const QString& sentence)
{
    return std::make_exception_ptr(ConversionError(sentence));
}

class ConverterModelFixture : public testing::Test {
protected:
    // The model is destroyed while the backend, chooser and viewer it was given still exist.
    // settle runs before that for work under way, and again for whatever the destruction leaves
    // behind.
    void TearDown() override
    {
        settle();
        m_model.reset();
        settle();
    }

    // Built at the first call, with the scripted collaborators. Later calls return the same model,
    // so references taken to it hold until TearDown.
    ConverterModel& model()
    {
        if (!m_model)
            m_model = std::make_unique<ConverterModel>(m_chooser, m_viewer, m_scripted.backend());
        return *m_model;
    }

    QString folderPath() const { return m_folder.path(); }

    // An original in the temporary folder.
    FileUrl original(const QString& name, const QByteArray& bytes = "original bytes")
    {
        const QString path = m_folder.filePath(name);
        // The file has to exist, because the model compares the versions of its originals with
        // those on disk before and after it prepares outputs.
        coordinatortest::writeFile(path, bytes);
        return FileUrl::fromPath(path);
    }

    static DetectedFile describedAs(const FileUrl& url, InputKind kind, std::vector<OutputFormat> formats,
        std::optional<MediaInfo> media = std::nullopt, std::int64_t pageCount = 1)
    {
        return DetectedFile(url, kind, QStringLiteral("Test File"), 14, pageCount, std::nullopt, std::move(formats),
            std::nullopt, std::move(media));
    }

    DetectedFile picture(const QString& name)
    {
        return describedAs(original(name), InputKind::image, pictureFormats());
    }

    DetectedFile video(const QString& name, const MediaInfo& info = videoInfo())
    {
        return describedAs(original(name), InputKind::video, videoFormats(), info);
    }

    DetectedFile audio(const QString& name, const MediaInfo& info = audioInfo())
    {
        return describedAs(original(name), InputKind::audio, audioFormats(), info);
    }

    // Takes the files in and answers every identification with them; returns when the batch is listed.
    void takeIn(const std::vector<DetectedFile>& files)
    {
        // The files must have distinct URLs: the model drops repeats, and the wait for the
        // repeated file's call would fail. A failing ASSERT leaves only this helper, not the test
        // that called it.
        std::vector<FileUrl> urls;
        for (const DetectedFile& file : files)
            urls.push_back(file.url);
        // Calls from earlier batches stay counted, so a second takeIn after a batch of one file
        // begins at call 1.
        const std::size_t first = m_scripted.identify.count();
        model().addFiles(urls);
        // Each call is answered before the next is awaited, since the model identifies its files
        // one after another.
        for (std::size_t index = 0; index < files.size(); ++index) {
            ASSERT_TRUE(m_scripted.identify.waitForCall(first + index));
            m_scripted.identify.answer(first + index, identifiedAs(files[index]));
        }
        ASSERT_TRUE(waitFor([this] { return !model().busy(); }));
        ASSERT_EQ(model().files().size(), files.size());
    }

    // Waits for the next estimate conversion and answers it with the artifacts.
    void answerPreparation(std::size_t call, std::vector<std::vector<ConversionArtifact>> artifacts)
    {
        // The number counts every conversion of the test, including those made by convert. The
        // helper returns once the model has taken the answer in, so the estimate can be read at
        // once.
        ASSERT_TRUE(m_scripted.convert.waitForCall(call));
        m_scripted.convert.answer(call, [artifacts](const ConvertArguments&) { return artifacts; });
        ASSERT_TRUE(waitFor([this] { return !model().estimating(); }));
    }

    QTemporaryDir m_folder;
    ScriptedBackend m_scripted;
    std::shared_ptr<ScriptedChooser> m_chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<RecordingViewer> m_viewer = std::make_shared<RecordingViewer>();
    // Declared last and so destroyed first, before the collaborators and the folder, even if
    // TearDown had not reset it.
    std::unique_ptr<ConverterModel> m_model;
};

// Sets the file's modification time to the second given: the original changed on disk.
inline void touch(const FileUrl& url, long second = 1000000)
{
    coordinatortest::setModificationTime(url.path(), second);
}

} // namespace sorvane::modeltest
