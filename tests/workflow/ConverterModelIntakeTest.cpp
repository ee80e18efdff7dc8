/*
 * Checks the ways files enter the model, by adding, choosing or dropping them, and the state they
 * leave behind. Each way leads to identification, which asks for one file after another in intake
 * order; a drop first waits until its items have loaded, possibly on other threads. A cancelled
 * intake keeps the previous batch, and one unidentifiable file means that none of its batch is
 * listed. A listed batch with a common format and unchanged originals can start a preparation,
 * which is why tests go on to answer a convert call. The last tests cover the setters and the
 * values derived from the batch.
 */
#include "workflow/ConverterModel.h"

#include "ConverterModelFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

using namespace modeltest;

// A dropped item whose loading the test completes, from a thread of its own, when it chooses.
class ScriptedDropItem : public DroppedItem {
public:
    // The two ways an item can deliver its URL: as a finished object, or as the bytes of its text.
    enum class Road { urlObject, fileUrlData };

    ScriptedDropItem(bool hasFileUrl, Road road) : m_hasFileUrl(hasFileUrl), m_road(road) {}

    // When this is false the model is expected to leave the item out and never load it.
    bool hasFileUrl() const override { return m_hasFileUrl; }
    // The model chooses the load function by this answer, and finish relies on that choice to know
    // which completion it was given.
    bool canLoadUrlObject() const override { return m_road == Road::urlObject; }
    void loadUrlObject(std::function<void(std::optional<QUrl>)> completion) override
    {
        // Only counts the request and keeps the completion, so the drop stays in its loading state
        // until the test calls finish.
        ++loadCount;
        m_urlCompletion = std::move(completion);
    }
    void loadFileUrlData(std::function<void(std::optional<QByteArray>)> completion) override
    {
        ++loadCount;
        m_dataCompletion = std::move(completion);
    }

    // Completes the load on another thread, as the platform's loaders may.
    void finish(const QString& urlText)
    {
        // The model must have asked for the load first; with no completion stored, the call would
        // throw in the new thread and end the program. join makes sure the completion has returned
        // when finish does, but what it passed on to the main thread still has to run there.
        std::thread([this, urlText] {
            if (m_urlCompletion)
                m_urlCompletion(QUrl(urlText));
            else
                m_dataCompletion(urlText.toUtf8());
        }).join();
    }

    int loadCount = 0;

private:
    bool m_hasFileUrl;
    Road m_road;
    std::function<void(std::optional<QUrl>)> m_urlCompletion;
    std::function<void(std::optional<QByteArray>)> m_dataCompletion;
};

// Starts from the path as text, so it serves ordinary names; the test with names that are not
// UTF-8 builds its URLs from the bytes.
QString fileUrlText(const FileUrl& url)
{
    return QUrl::fromLocalFile(url.path()).toString();
}

std::vector<FileUrl> urlsOf(const std::vector<DetectedFile>& files)
{
    std::vector<FileUrl> urls;
    for (const DetectedFile& file : files)
        urls.push_back(file.url);
    return urls;
}

using ConverterModelIntakeTest = ConverterModelFixture;

TEST_F(ConverterModelIntakeTest, startsEmptyWithTheInitialOptions)
{
    // No file is added, so these are the values every other test starts from; the jpeg names and
    // the quality of 0.88 found elsewhere come from here.
    ConverterModel& m = model();
    EXPECT_EQ(m.status(), QStringLiteral("Drop a file. Choose a format."));
    EXPECT_EQ(m.format(), OutputFormat::jpeg);
    EXPECT_EQ(m.quality(), 0.88);
    EXPECT_EQ(m.dpi(), 144);
    EXPECT_EQ(m.wordMode(), PDFWordMode::layout);
    EXPECT_EQ(m.mediaOptions(), MediaOptions{});
    EXPECT_FALSE(m.busy());
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_FALSE(m.error().has_value());
    EXPECT_EQ(m.destinationName(), QStringLiteral("Beside each original file"));
    EXPECT_TRUE(m.commonFormats().empty());
}

TEST_F(ConverterModelIntakeTest, identifiesEachDistinctFileOnceInIntakeOrder)
{
    const DetectedFile first = picture(QStringLiteral("first.png"));
    const DetectedFile second = picture(QStringLiteral("second.png"));
    ConverterModel& m = model();
    StatusLog log(m);
    // Chosen because the initial jpeg is common to both files as well: only another choice shows
    // that the format is kept and not merely reset.
    m.setFormat(OutputFormat::png);
    // The first file comes again at the end. It keeps its first place and is asked for once, so
    // there are two calls and not three.
    m.addFiles({first.url, second.url, first.url});
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.status(), QStringLiteral("Identifying your files…"));
    for (std::size_t index = 0; index < 2; ++index) {
        ASSERT_TRUE(m_scripted.identify.waitForCall(index));
        m_scripted.identify.answer(index, identifiedAs(index == 0 ? first : second));
    }
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m_scripted.identify.count(), 2u);
    EXPECT_EQ(m_scripted.identify.arguments(0), first.url);
    EXPECT_EQ(m_scripted.identify.arguments(1), second.url);
    ASSERT_EQ(m.files().size(), 2u);
    EXPECT_EQ(m.files()[0].url, first.url);
    EXPECT_EQ(m.files()[1].url, second.url);
    // png is common to both, so it stays.
    EXPECT_EQ(m.format(), OutputFormat::png);
    // Exactly two announcements: the steps in between, such as each identified file, do not touch
    // the status.
    EXPECT_EQ(log.sentences, (std::vector<QString>{QStringLiteral("Identifying your files…"),
                                 QStringLiteral("Choose your output format.")}));
    // The estimate started for the new batch.
    EXPECT_TRUE(m.estimating());
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("first.png"), "x"}}, {ConversionArtifact{QStringLiteral("second.png"), "yy"}}});
}

TEST_F(ConverterModelIntakeTest, refusesBatchesOutsideOneToOneHundredFilesAndKeepsThePreviousBatch)
{
    const DetectedFile kept = picture(QStringLiteral("kept.png"));
    takeIn({kept});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("kept.jpeg"), "abc"}}});
    ConverterModel& m = model();
    ASSERT_EQ(m.estimate(), 3);

    // None of these files exists on disk; a refused batch is counted and turned away before any
    // file is looked at.
    std::vector<FileUrl> hundredAndOne;
    for (int index = 0; index < 101; ++index)
        hundredAndOne.push_back(FileUrl::fromPath(folderPath() + QStringLiteral("/n%1.png").arg(index)));
    // Duplicates are removed before counting: 101 entries naming 100 files pass the count.
    std::vector<FileUrl> hundredWithDuplicate(hundredAndOne.begin(), hundredAndOne.begin() + 100);
    hundredWithDuplicate.push_back(hundredAndOne.front());

    struct Case {
        const char* name;
        std::vector<FileUrl> urls;
    };
    // A refusal comes before anything is reset, so the kept file, its estimate of 3 bytes and the
    // single identify call must all be as they were.
    for (const Case& refused : {Case{"empty", {}}, Case{"101 files", hundredAndOne}}) {
        SCOPED_TRACE(refused.name);
        m.addFiles(refused.urls);
        EXPECT_EQ(m.error(), QStringLiteral("Choose between 1 and 100 files per batch."));
        EXPECT_FALSE(m.busy());
        ASSERT_EQ(m.files().size(), 1u);
        EXPECT_EQ(m.files()[0].url, kept.url);
        EXPECT_EQ(m.estimate(), 3);
        EXPECT_EQ(m_scripted.identify.count(), 1u);
    }

    // Answering a hundred calls by hand would add nothing, so each is answered as it arrives.
    m_scripted.identify.answerAtOnce([](const FileUrl& url) {
        return ConversionCoordinator::IdentifiedFile{
            DetectedFile(url, InputKind::image, QStringLiteral("PNG image"), 1, 1, std::nullopt, pictureFormats(), std::nullopt),
            SourceVersion{}};
    });
    m.addFiles(hundredWithDuplicate);
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.files().size(), 100u);
    // One call for the kept file and one for each of the 100 distinct files. The repeated name
    // adds none.
    EXPECT_EQ(m_scripted.identify.count(), 101u);
    // The made-up versions do not match the files on disk, so no estimate starts.
    EXPECT_EQ(m.error(), QStringLiteral("An original file changed. Drop the files again to use the current versions."));
}

TEST_F(ConverterModelIntakeTest, refusesAddingFilesWhileBusy)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    ConverterModel& m = model();
    m.addFiles({file.url});
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    // The refusal shows in the error only; the status keeps describing the intake that is running.
    m.addFiles({picture(QStringLiteral("b.png")).url});
    EXPECT_EQ(m.error(), QStringLiteral("Let the current conversion finish before adding more files."));
    EXPECT_EQ(m.status(), QStringLiteral("Identifying your files…"));
    m_scripted.identify.answer(0, identifiedAs(file));
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
    // Gives a queued second intake time to appear. The count of 1 below shows that the refused
    // file was dropped and not put off.
    settle();
    EXPECT_EQ(m_scripted.identify.count(), 1u);
    ASSERT_EQ(m.files().size(), 1u);
    EXPECT_EQ(m.files()[0].url, file.url);
}

TEST_F(ConverterModelIntakeTest, oneFileThatCannotBeIdentifiedEndsTheWholeBatch)
{
    const std::vector<DetectedFile> files{picture(QStringLiteral("1.png")), picture(QStringLiteral("2.png")),
        picture(QStringLiteral("3.png"))};
    ConverterModel& m = model();
    // A value other than the initial one, to show below that a failed intake leaves the options
    // alone.
    m.setQuality(0.5);
    m.addFiles(urlsOf(files));
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    m_scripted.identify.answer(0, identifiedAs(files[0]));
    // The second file is asked for once the first is answered, so the failure falls in the middle
    // of the batch.
    ASSERT_TRUE(m_scripted.identify.waitForCall(1));
    const QString sentence = QStringLiteral("2.png is not a supported image, document, audio, or video file.");
    m_scripted.identify.answer(1, [sentence](const FileUrl&) -> ConversionCoordinator::IdentifiedFile {
        throw ConversionError(sentence);
    });
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    settle();
    // The third file was never asked for: the first failure ends the intake.
    EXPECT_EQ(m_scripted.identify.count(), 2u);
    EXPECT_TRUE(m.files().empty());
    EXPECT_EQ(m.error(), sentence);
    EXPECT_EQ(m.status(), QStringLiteral("Choose a supported file to continue."));
    EXPECT_EQ(m.quality(), 0.5);
    EXPECT_FALSE(m.estimating());
    EXPECT_EQ(m_scripted.convert.count(), 0u);
}

TEST_F(ConverterModelIntakeTest, aNewBatchResetsPagesPasswordAndTextRecognition)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
    ConverterModel& m = model();
    m.setPages(QStringLiteral("1-2"));
    m.setPassword(QStringLiteral("secret"));
    m.setRecognizeText(true);
    // The same file again: the reset follows from taking in a batch, not from the file being a
    // different one.
    takeIn({file});
    EXPECT_EQ(m.pages(), QString());
    EXPECT_EQ(m.password(), QString());
    EXPECT_FALSE(m.recognizeText());
    // Call 1, because the preparation of the first batch was call 0.
    answerPreparation(1, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
}

TEST_F(ConverterModelIntakeTest, choosesTheFormatForTheNewBatch)
{
    // One batch and what it should lead to: before is the format set ahead of the intake, expected
    // the one found after it, and video tells whether the batch counts as containing a video.
    struct Case {
        const char* name;
        OutputFormat before;
        std::vector<std::pair<InputKind, std::vector<OutputFormat>>> files;
        bool video;
        OutputFormat expected;
        const char* status;
    };
    const char* ready = "Choose your output format.";
    const char* none = "These files have no common output format. Convert them in separate batches.";
    // In the audio case the two files list the same formats in opposite order. The expected flac
    // shows that the first file's order decides which common format comes first.
    const std::vector<Case> cases{
        {"the current format is common", OutputFormat::png, {{InputKind::image, pictureFormats()}}, false,
            OutputFormat::png, ready},
        {"videos prefer mp4 over the first common format", OutputFormat::jpeg,
            {{InputKind::video, videoFormats()}, {InputKind::video, videoFormats()}}, true, OutputFormat::mp4, ready},
        {"audio takes the first common format", OutputFormat::jpeg,
            {{InputKind::audio, {OutputFormat::flac, OutputFormat::wav}}, {InputKind::audio, {OutputFormat::wav, OutputFormat::flac}}},
            false, OutputFormat::flac, ready},
        {"no common format leaves the format", OutputFormat::heic,
            {{InputKind::image, pictureFormats()}, {InputKind::video, videoFormats()}}, true, OutputFormat::heic, none},
    };
    // All cases share one model, so each batch replaces the one before it and the format has to be
    // set again each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConverterModel& m = model();
        m.setFormat(c.before);
        std::vector<DetectedFile> files;
        for (std::size_t index = 0; index < c.files.size(); ++index) {
            const auto& [kind, formats] = c.files[index];
            const FileUrl url = original(QStringLiteral("f%1").arg(index));
            // Audio and video descriptions carry media details as well; a picture has none.
            if (kind == InputKind::video)
                files.push_back(describedAs(url, kind, formats, videoInfo()));
            else if (kind == InputKind::audio)
                files.push_back(describedAs(url, kind, formats, audioInfo()));
            else
                files.push_back(describedAs(url, kind, formats));
        }
        takeIn(files);
        EXPECT_EQ(m.format(), c.expected);
        EXPECT_EQ(m.includesVideo(), c.video);
        EXPECT_EQ(m.status(), QString::fromUtf8(c.status));
        // Calls add up over the cases. The preparation is still in its pause here, so the number
        // of calls so far is the number its own call will get.
        const std::size_t calls = m_scripted.convert.count();
        // Some batches leave nothing to answer; without a common format, for one, no preparation
        // starts.
        if (m.estimating())
            answerPreparation(calls, {{ConversionArtifact{QStringLiteral("out"), "x"}}});
        settle();
    }
}

TEST_F(ConverterModelIntakeTest, cancellingIdentificationKeepsThePreviousBatchAndIgnoresTheLateResult)
{
    const DetectedFile previous = picture(QStringLiteral("previous.png"));
    takeIn({previous});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("previous.jpeg"), "x"}}});
    ConverterModel& m = model();
    const DetectedFile next = picture(QStringLiteral("next.png"));
    m.addFiles({next.url});
    // Cancel should meet a call that is already being held, so that its end by cancellation can be
    // checked below.
    ASSERT_TRUE(m_scripted.identify.waitForCall(1));
    m.cancel();
    // Cancel takes effect at once for the model; it does not wait for the held call to end.
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.status(), QStringLiteral("File selection canceled."));
    EXPECT_FALSE(m.error().has_value());
    // The identification was asked to stop; its held call ends by cancellation.
    ASSERT_TRUE(m_scripted.identify.waitUntilFinished(1));
    EXPECT_TRUE(m_scripted.identify.wasCancelled(1));
    settle();
    ASSERT_EQ(m.files().size(), 1u);
    EXPECT_EQ(m.files()[0].url, previous.url);
    // The estimate was dropped at intake and nothing restarts it.
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_EQ(m.status(), QStringLiteral("File selection canceled."));
}

TEST_F(ConverterModelIntakeTest, aResultThatArrivesAfterCancelIsDiscarded)
{
    const DetectedFile previous = picture(QStringLiteral("previous.png"));
    takeIn({previous});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("previous.jpeg"), "x"}}});
    ConverterModel& m = model();
    const DetectedFile next = picture(QStringLiteral("next.png"));
    m.addFiles({next.url});
    ASSERT_TRUE(m_scripted.identify.waitForCall(1));
    // The answer is given before the cancellation reaches the call: the identification succeeds, late.
    m_scripted.identify.answer(1, identifiedAs(next));
    // No events are processed between the answer and this call, so the result can reach the model
    // only after the intake was given up.
    m.cancel();
    settle();
    ASSERT_EQ(m.files().size(), 1u);
    EXPECT_EQ(m.files()[0].url, previous.url);
    EXPECT_EQ(m.status(), QStringLiteral("File selection canceled."));
    // Still only the call for the previous batch: the late result started no preparation of its
    // own.
    EXPECT_EQ(m_scripted.convert.count(), 1u);
}

TEST_F(ConverterModelIntakeTest, clearingEmptiesTheBatchAndKeepsTheOptions)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
    ConverterModel& m = model();
    m.setQuality(0.3);
    m.setCustomFolder(FileUrl::fromPath(folderPath()));
    m.clearFiles();
    EXPECT_TRUE(m.files().empty());
    EXPECT_EQ(m.status(), QStringLiteral("Drop a file. Choose a format."));
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_EQ(m.outputCount(), 0);
    EXPECT_EQ(m.quality(), 0.3);
    EXPECT_EQ(m.customFolder(), FileUrl::fromPath(folderPath()));
    // With no originals left there is nothing that could have changed, so an empty batch counts as
    // unchanged.
    EXPECT_TRUE(m.sourcesUnchanged());
}

TEST_F(ConverterModelIntakeTest, theChoosersAskForFilesAndForOneFolder)
{
    const DetectedFile file = picture(QStringLiteral("chosen.png"));
    const FileUrl folder = FileUrl::fromPath(folderPath() + QStringLiteral("/Converted"));
    // Used in the order of the requests: the first chooser is dismissed, the second gives one file
    // and the third a folder.
    m_chooser->answers = {std::nullopt, std::vector<FileUrl>{file.url}, std::vector<FileUrl>{folder}};
    ConverterModel& m = model();

    // A dismissed chooser starts no intake, unlike an empty batch passed to addFiles, which is
    // refused with an error.
    m.chooseFiles();
    EXPECT_FALSE(m.busy());
    m.chooseFiles();
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    EXPECT_EQ(m_scripted.identify.arguments(0), file.url);
    m_scripted.identify.answer(0, identifiedAs(file));
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("chosen.jpeg"), "x"}}});

    m.chooseOutputFolder();
    EXPECT_EQ(m.customFolder(), folder);
    // The display name is the last part of the path, not the whole of it.
    EXPECT_EQ(m.destinationName(), QStringLiteral("Converted"));
    // The folder is no part of a preparation.
    EXPECT_EQ(m.estimate(), 1);

    ASSERT_EQ(m_chooser->requests.size(), 3u);
    const FileChooserRequest& files = m_chooser->requests[0];
    EXPECT_EQ(files.title, QStringLiteral("Choose Files to Convert"));
    EXPECT_TRUE(files.canChooseFiles);
    EXPECT_FALSE(files.canChooseDirectories);
    EXPECT_TRUE(files.allowsMultipleSelection);
    // Requests 0 and 1 both asked for files, so the folder request is number 2.
    const FileChooserRequest& folders = m_chooser->requests[2];
    EXPECT_EQ(folders.title, QStringLiteral("Save Converted Files In"));
    EXPECT_FALSE(folders.canChooseFiles);
    EXPECT_TRUE(folders.canChooseDirectories);
    EXPECT_TRUE(folders.canCreateDirectories);
    EXPECT_FALSE(folders.allowsMultipleSelection);
    EXPECT_EQ(folders.prompt, QStringLiteral("Choose Folder"));
}

TEST_F(ConverterModelIntakeTest, theChoosersDoNothingWhileBusy)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    ConverterModel& m = model();
    // The model is busy from here on. The three calls that follow must return without opening a
    // chooser or emptying the batch.
    m.addFiles({file.url});
    m.chooseFiles();
    m.chooseOutputFolder();
    m.clearFiles();
    EXPECT_TRUE(m_chooser->requests.empty());
    EXPECT_EQ(m.status(), QStringLiteral("Identifying your files…"));
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    m_scripted.identify.answer(0, identifiedAs(file));
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
}

TEST_F(ConverterModelIntakeTest, aDropKeepsItsOwnOrderWhateverOrderTheItemsLoadIn)
{
    const std::vector<DetectedFile> files{picture(QStringLiteral("first.png")), picture(QStringLiteral("second.png")),
        picture(QStringLiteral("third.png"))};
    using Road = ScriptedDropItem::Road;
    // Both ways of loading are mixed, and the item without a file stands between the others, so
    // its place must not shift or hold up the rest.
    auto first = std::make_shared<ScriptedDropItem>(true, Road::urlObject);
    auto notAFile = std::make_shared<ScriptedDropItem>(false, Road::urlObject);
    auto second = std::make_shared<ScriptedDropItem>(true, Road::fileUrlData);
    auto third = std::make_shared<ScriptedDropItem>(true, Road::urlObject);
    ConverterModel& m = model();
    ASSERT_TRUE(m.acceptDrop({first, notAFile, second, third}));
    EXPECT_EQ(notAFile->loadCount, 0);
    // The items finish in the order third, first, second, while the batch has to come out as
    // first, second, third.
    third->finish(fileUrlText(files[2].url));
    first->finish(fileUrlText(files[0].url));
    // Delivers what the two finished loads sent to the main thread. Identification must still not
    // start, because the batch is passed on as a whole and one item is missing.
    MainThread::runPending();
    EXPECT_EQ(m_scripted.identify.count(), 0u);
    second->finish(fileUrlText(files[1].url));
    for (std::size_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(m_scripted.identify.waitForCall(index));
        EXPECT_EQ(m_scripted.identify.arguments(index), files[index].url);
        m_scripted.identify.answer(index, identifiedAs(files[index]));
    }
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a"), "x"}}, {ConversionArtifact{QStringLiteral("b"), "x"}},
                             {ConversionArtifact{QStringLiteral("c"), "x"}}});
}

// A name that is not UTF-8 reaches identification as its bytes, by either road a dropped item loads by;
// decoded the usual way it would become its misreading, the name of the third file dropped here.
TEST_F(ConverterModelIntakeTest, aDroppedNameThatIsNotUtf8ReachesIdentificationAsItsBytes)
{
    // These only serve as answers. What the test examines is the path each identify call is given,
    // so it does not matter that the answers describe other files.
    const std::vector<DetectedFile> files{picture(QStringLiteral("first.png")), picture(QStringLiteral("second.png")),
        picture(QStringLiteral("third.png"))};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray base = encodeFileName(folder.path());
    // A lone e9 byte is not valid UTF-8, and ef bf bd is the UTF-8 form of the replacement
    // character. Decoding caf e9 would therefore give exactly the third name. In an edit, keep in
    // mind that a hex escape also swallows hex digits that follow it; here a dot or a t ends it.
    const QByteArray names[] = {base + "/caf\xe9.png", base + "/\xe9t\xe9.png", base + "/caf\xef\xbf\xbd.png"};
    QStringList urlTexts;
    for (const QByteArray& name : names) {
        // Opened through the system call, because the names have to go to disk as bytes. O_EXCL
        // makes it fail if the file already exists, which proves that the three names are distinct
        // on this file system.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // Percent-encoding turns the byte e9 into %E9 and leaves the slashes alone, so the text is
        // pure ASCII and carries every byte of the name.
        urlTexts.append(QStringLiteral("file://") + QString::fromLatin1(name.toPercentEncoding("/")));
    }
    using Road = ScriptedDropItem::Road;
    auto byUrl = std::make_shared<ScriptedDropItem>(true, Road::urlObject);
    auto byData = std::make_shared<ScriptedDropItem>(true, Road::fileUrlData);
    auto misreading = std::make_shared<ScriptedDropItem>(true, Road::urlObject);
    ConverterModel& m = model();
    ASSERT_TRUE(m.acceptDrop({byUrl, byData, misreading}));
    byUrl->finish(urlTexts[0]);
    byData->finish(urlTexts[1]);
    misreading->finish(urlTexts[2]);
    for (std::size_t index = 0; index < 3; ++index) {
        ASSERT_TRUE(m_scripted.identify.waitForCall(index));
        // Compared as hex, so that a mismatch prints the differing bytes in readable form.
        EXPECT_EQ(m_scripted.identify.arguments(index).nativePath().toHex(), names[index].toHex());
        m_scripted.identify.answer(index, identifiedAs(files[index]));
    }
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a"), "x"}}, {ConversionArtifact{QStringLiteral("b"), "x"}},
                             {ConversionArtifact{QStringLiteral("c"), "x"}}});
    // Removed by the same bytes that created them; the temporary folder's own cleanup works with
    // decoded names, which cannot express the first two.
    for (const QByteArray& name : names)
        ::unlink(name.constData());
}

TEST_F(ConverterModelIntakeTest, aDroppedItemWithoutAFileUrlFailsTheWholeDrop)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    using Road = ScriptedDropItem::Road;
    auto good = std::make_shared<ScriptedDropItem>(true, Road::urlObject);
    // This item claims to have a file URL but delivers a web address, so the problem can only be
    // found after loading.
    auto web = std::make_shared<ScriptedDropItem>(true, Road::fileUrlData);
    ConverterModel& m = model();
    // The drop is accepted at first, because both items claim a file. The failure comes later, as
    // an error and not as a return value.
    ASSERT_TRUE(m.acceptDrop({good, web}));
    good->finish(fileUrlText(file.url));
    web->finish(QStringLiteral("https://example.com/picture.png"));
    ASSERT_TRUE(waitFor([&m] { return m.error().has_value(); }));
    EXPECT_EQ(m.error(),
        QStringLiteral("Some dropped files could not be read. Use Choose Files to select the complete batch."));
    // The readable file is not taken in alone: a drop is either complete or refused.
    EXPECT_EQ(m_scripted.identify.count(), 0u);
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(m.files().empty());
}

TEST_F(ConverterModelIntakeTest, aDropStillLoadingWhenFilesAreChosenIsDiscarded)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    auto item = std::make_shared<ScriptedDropItem>(true, ScriptedDropItem::Road::urlObject);
    ConverterModel& m = model();
    ASSERT_TRUE(m.acceptDrop({item}));
    // The chooser is dismissed, so opening it is by itself enough to give up the drop that is
    // still loading.
    m_chooser->answers = {std::nullopt};
    m.chooseFiles();
    // The load completes after the drop was given up. It must lead neither to an identification
    // nor to an error.
    item->finish(fileUrlText(file.url));
    settle();
    EXPECT_EQ(m_scripted.identify.count(), 0u);
    EXPECT_FALSE(m.error().has_value());
    EXPECT_EQ(m.status(), QStringLiteral("Drop a file. Choose a format."));
}

TEST_F(ConverterModelIntakeTest, aDropIsRefusedWhileBusyOrWithoutFiles)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    ConverterModel& m = model();
    auto noFile = std::make_shared<ScriptedDropItem>(false, ScriptedDropItem::Road::urlObject);
    // Items without a file are left out before counting, so this drop holds zero files and gets
    // the same sentence as an empty batch.
    EXPECT_FALSE(m.acceptDrop({noFile}));
    EXPECT_EQ(m.error(), QStringLiteral("Choose between 1 and 100 files per batch."));
    std::vector<std::shared_ptr<DroppedItem>> tooMany;
    for (int index = 0; index < 101; ++index)
        tooMany.push_back(std::make_shared<ScriptedDropItem>(true, ScriptedDropItem::Road::urlObject));
    // Both refusals have the same text, so only the signal can show that the second one was
    // announced. The counter is connected after the first refusal for that reason.
    SignalCounter refusals(m, &ConverterModel::errorChanged);
    EXPECT_FALSE(m.acceptDrop(tooMany));
    EXPECT_EQ(refusals.count, 1);
    EXPECT_EQ(m.error(), QStringLiteral("Choose between 1 and 100 files per batch."));
    // The drop is counted before any item is asked to load, so a refused one costs no loading.
    EXPECT_EQ(std::static_pointer_cast<ScriptedDropItem>(tooMany.front())->loadCount, 0);

    m.addFiles({file.url});
    auto item = std::make_shared<ScriptedDropItem>(true, ScriptedDropItem::Road::urlObject);
    SignalCounter errors(m, &ConverterModel::errorChanged);
    // A drop while busy is refused without a word, whereas addFiles in the same state sets an
    // error.
    EXPECT_FALSE(m.acceptDrop({item}));
    EXPECT_EQ(item->loadCount, 0);
    EXPECT_EQ(errors.count, 0);
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    m_scripted.identify.answer(0, identifiedAs(file));
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}});
}

TEST_F(ConverterModelIntakeTest, revealShowsTheResults)
{
    // Nothing has been converted yet, so the viewer is called with an empty list and not skipped.
    model().revealResults();
    ASSERT_EQ(m_viewer->revealed.size(), 1u);
    EXPECT_TRUE(m_viewer->revealed[0].empty());
}

TEST_F(ConverterModelIntakeTest, everySetterAnnouncesEachAssignmentAndRefusesNonFiniteNumbers)
{
    ConverterModel& m = model();
    SignalCounter quality(m, &ConverterModel::qualityChanged);
    SignalCounter dpi(m, &ConverterModel::dpiChanged);
    SignalCounter pages(m, &ConverterModel::pagesChanged);
    // The value equals the initial one and is set twice. Two signals show that each assignment is
    // announced, whether or not it changes anything.
    m.setQuality(0.88);
    m.setQuality(0.88);
    m.setPages(QString());
    EXPECT_EQ(quality.count, 2);
    EXPECT_EQ(pages.count, 1);
    // A refused number leaves the old value in place and sends no signal, so the counts below stay
    // at 2 and 0.
    for (const double refused : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()}) {
        m.setQuality(refused);
        m.setDpi(refused);
    }
    EXPECT_EQ(quality.count, 2);
    EXPECT_EQ(dpi.count, 0);
    EXPECT_EQ(m.quality(), 0.88);
    EXPECT_EQ(m.dpi(), 144);
    // NaN is not equal to itself. Had one been stored, a key would differ from a second key made
    // from the same settings, and prepared outputs could never be reused.
    EXPECT_EQ(m.makePreparationKey(), m.makePreparationKey());
}

TEST_F(ConverterModelIntakeTest, derivedValuesDescribeTheBatch)
{
    // One PDF with three pages: the page count is what makes includesMultiplePages true for a
    // single file.
    const DetectedFile pdf = describedAs(original(QStringLiteral("doc.pdf")), InputKind::pdf,
        {OutputFormat::png, OutputFormat::txt}, std::nullopt, 3);
    takeIn({pdf});
    ConverterModel& m = model();
    EXPECT_TRUE(m.includesPDF());
    EXPECT_TRUE(m.includesMultiplePages());
    EXPECT_FALSE(m.includesMedia());
    EXPECT_FALSE(m.includesVideo());
    EXPECT_EQ(m.commonFormats(), (std::vector<OutputFormat>{OutputFormat::png, OutputFormat::txt}));
    // The initial jpeg is not on offer for this file, so the first common format takes its place.
    EXPECT_EQ(m.format(), OutputFormat::png);
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("doc 1.png"), "1"}, ConversionArtifact{QStringLiteral("doc 2.png"), "22"},
                             ConversionArtifact{QStringLiteral("doc 3.png"), "333"}}});
    // Counts artifacts and not originals, so one file gives 3. The estimate adds up their sizes: 1
    // + 2 + 3 = 6.
    EXPECT_EQ(m.outputCount(), 3);
    EXPECT_EQ(m.estimate(), 6);
}

} // namespace
} // namespace sorvane
