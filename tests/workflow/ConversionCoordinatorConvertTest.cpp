/*
 * Exercises ConversionCoordinator::convert: which converter it asks for a kind and format, how it
 * orders its results, and which error ends a batch. Most tests hand it DetectedFile values built
 * by hand together with scripted converters, so the files need no real contents; one test runs the
 * real converters on identified files. The result holds one list of artifacts per input file, in
 * the order of the files. The tests on pictures converted side by side replace the picture
 * converter with a lambda and use a lock and a condition variable to force a certain overlap.
 * Failures are compared by their full message text, so a change of wording has to be made here
 * too.
 */
#include "workflow/ConversionCoordinator.h"

#include "CoordinatorTestFiles.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "TestEnvironment.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>

namespace sorvane {
namespace {

using namespace coordinatortest;
using ConversionCoordinator::Converters;

// Converters that note which of them was asked and answer the artifacts they were given.
struct ScriptedConverters {
    // Filled without a lock. The tests whose pictures convert side by side put a picture converter
    // of their own in place and keep their notes under a mutex.
    QStringList asked;
    // The default artifact has contents because the coordinator refuses a batch with an empty
    // output.
    std::vector<ConversionArtifact> artifacts{ConversionArtifact{QStringLiteral("out.bin"), QByteArray("data")}};
    // Runs after the call is noted and before the artifacts are returned, so whatever it does
    // falls within the conversion.
    std::function<void()> during = [] {};

    Converters converters()
    {
        return Converters{converter(QStringLiteral("picture")), converter(QStringLiteral("document"))};
    }

private:
    Converters::Converter converter(QString name)
    {
        // The lambda holds this, so the object has to exist whenever the converter is called. In
        // return, artifacts or during may still be set after converters() has been called, and the
        // next call uses the new value.
        return [this, name](const ConversionRequest& request) {
            // One entry per call: the picture converter asked for a file named "input" leaves
            // "picture input".
            asked.append(name + u' ' + request.input.url.lastPathComponent());
            during();
            return artifacts;
        };
    }
};

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own, which is removed with the fixture.
class ConversionCoordinatorConvertTest : public testing::Test {
protected:
    // Creates a real file, since the coordinator looks at the original on disk to notice changes.
    // The default bytes are no picture or document; that is enough where the kind is stated by
    // hand and the converter is scripted.
    QString original(const QString& name, const QByteArray& bytes = "original")
    {
        const QString path = m_folder.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    QTemporaryDir m_folder;
};

// An image goes to the picture converter whatever the output. For a PDF the output decides: png
// and jpeg go to the picture converter, txt and docx to the document converter.
TEST_F(ConversionCoordinatorConvertTest, routesPicturesAndPdfPagesForPicturesToThePictureConverter)
{
    struct Case {
        InputKind kind;
        OutputFormat format;
        const char* converter;
    };
    const Case cases[] = {
        {InputKind::image, OutputFormat::png, "picture"},
        {InputKind::image, OutputFormat::pdf, "picture"},
        {InputKind::pdf, OutputFormat::png, "picture"},
        {InputKind::pdf, OutputFormat::jpeg, "picture"},
        {InputKind::pdf, OutputFormat::txt, "document"},
        {InputKind::pdf, OutputFormat::docx, "document"},
        {InputKind::text, OutputFormat::pdf, "document"},
        {InputKind::word, OutputFormat::html, "document"},
    };
    // The name has no extension, and all cases share the file, so only the stated kind and format
    // can make the difference.
    const QString path = original(QStringLiteral("input"));
    for (const Case& item : cases) {
        ScriptedConverters scripted;
        const auto result = ConversionCoordinator::convert(
            {detectedFile(path, item.kind, {item.format})}, item.format, ConversionOptions{}, scripted.converters());
        // Comparing the whole list also shows that the other converter was not asked and that the
        // right one was asked once.
        EXPECT_EQ(scripted.asked, QStringList{QLatin1String(item.converter) + QStringLiteral(" input")})
            << rawValue(item.kind).toStdString() << " to " << rawValue(item.format).toStdString();
        // Has to stop the test on failure, as the next line indexes into the result.
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].size(), 1u);
    }
}

TEST_F(ConversionCoordinatorConvertTest, theRealConvertersAnswerForTheirKinds)
{
    // Real contents this time: identify reads them, and so do the real converters.
    const QString picture = original(QStringLiteral("photo.png"), pngPicture(6, 4));
    const QString text = original(QStringLiteral("notes.txt"), "Plain words.\n");
    const FileUrl pdf = FileUrl::fromPath(test::fixturePath(QStringLiteral("pdf/report.pdf")));

    const auto pictureFile = ConversionCoordinator::identify(FileUrl::fromPath(picture)).file;
    // Leaving out the last argument selects the real converters.
    const auto jpeg = ConversionCoordinator::convert({pictureFile}, OutputFormat::jpeg, ConversionOptions{});
    ASSERT_EQ(jpeg.size(), 1u);
    ASSERT_EQ(jpeg[0].size(), 1u);
    EXPECT_EQ(jpeg[0][0].suggestedName, QStringLiteral("photo.jpg"));
    // The bytes every JPEG file begins with, so the contents are checked and not just the name.
    EXPECT_TRUE(jpeg[0][0].data.startsWith("\xFF\xD8\xFF"));

    // Both pages of the PDF become pictures through the picture converter.
    const auto pdfFile = ConversionCoordinator::identify(pdf).file;
    // One input file with two pages gives one outer entry holding two artifacts.
    const auto pages = ConversionCoordinator::convert({pdfFile}, OutputFormat::png, ConversionOptions{});
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].size(), 2u);
    for (const ConversionArtifact& page : pages[0])
        EXPECT_TRUE(page.data.startsWith("\x89PNG")) << page.suggestedName.toStdString();

    const auto textFile = ConversionCoordinator::identify(FileUrl::fromPath(text)).file;
    // A mixed batch: the text and the picture belong to different converters, yet the results come
    // back in the order of the files.
    const auto pdfs = ConversionCoordinator::convert({textFile, pictureFile}, OutputFormat::pdf, ConversionOptions{});
    ASSERT_EQ(pdfs.size(), 2u);
    // Only the outer size was asserted, so at() is used: an empty inner list throws and fails the
    // test instead of being read out of bounds.
    EXPECT_EQ(pdfs[0].at(0).suggestedName, QStringLiteral("notes.pdf"));
    EXPECT_EQ(pdfs[1].at(0).suggestedName, QStringLiteral("photo.pdf"));
    EXPECT_TRUE(pdfs[0][0].data.startsWith("%PDF"));
}

TEST_F(ConversionCoordinatorConvertTest, aBatchWithAudioOrVideoIsRefusedBeforeAnyWork)
{
    for (const InputKind media : {InputKind::audio, InputKind::video}) {
        std::vector<DetectedFile> files;
        for (int index = 0; index < 10; ++index)
            files.push_back(detectedFile(original(QStringLiteral("p%1.png").arg(index)), InputKind::image, {OutputFormat::png}));
        // The media file comes last, behind ten pictures that could be converted. A check made
        // only on reaching each file would have asked the picture converter first. It also claims
        // to offer png, so the refusal has to come from its kind and not from the format.
        files.push_back(detectedFile(original(QStringLiteral("song.mp3")), media, {OutputFormat::png}));
        ScriptedConverters scripted;
        EXPECT_EQ(failureText([&] {
            ConversionCoordinator::convert(files, OutputFormat::png, ConversionOptions{}, scripted.converters());
        }),
            QStringLiteral("Audio and video are converted directly to disk. Use the media conversion workflow."));
        EXPECT_TRUE(scripted.asked.isEmpty());
    }
    // An empty batch is no error and gives an empty result.
    EXPECT_TRUE(ConversionCoordinator::convert({}, OutputFormat::png, ConversionOptions{}).empty());
}

TEST_F(ConversionCoordinatorConvertTest, refusesAFormatTheFileDoesNotOfferAndEmptyOutputs)
{
    const QString path = original(QStringLiteral("photo.png"));
    DetectedFile file = detectedFile(path, InputKind::image, {OutputFormat::png});
    // The refusal begins with this type name, so it is set to a known text.
    file.typeName = QStringLiteral("PNG image");
    ScriptedConverters scripted;
    EXPECT_EQ(failureText([&] {
        ConversionCoordinator::convert({file}, OutputFormat::docx, ConversionOptions{}, scripted.converters());
    }),
        QStringLiteral("PNG image cannot be converted to Word Document."));
    EXPECT_TRUE(scripted.asked.isEmpty());

    // The first artifact is fine and the second is empty: a single empty output is enough to
    // refuse the whole batch.
    scripted.artifacts = {ConversionArtifact{QStringLiteral("a.png"), QByteArray("x")},
        ConversionArtifact{QStringLiteral("b.png"), QByteArray()}};
    EXPECT_EQ(failureText([&] {
        ConversionCoordinator::convert({file}, OutputFormat::png, ConversionOptions{}, scripted.converters());
    }),
        QStringLiteral("The conversion produced an empty file. Nothing was saved."));
}

TEST_F(ConversionCoordinatorConvertTest, theBatchMayProduceExactly512MiBAndNotAByteMore)
{
    // 512 artifacts sharing one buffer of 1 MiB: the batch counts 512 MiB while holding one.
    QByteArray mebibyte(1048576, 'x');
    // Two files with 256 artifacts of 1 MiB each make 512 MiB, or 536870912 bytes, exactly the
    // limit. Copies of a QByteArray share their buffer, which keeps the test small in memory.
    std::vector<ConversionArtifact> artifacts(256, ConversionArtifact{QStringLiteral("page.png"), mebibyte});
    const std::vector<DetectedFile> files{detectedFile(original(QStringLiteral("a.pdf")), InputKind::pdf, {OutputFormat::png}),
        detectedFile(original(QStringLiteral("b.pdf")), InputKind::pdf, {OutputFormat::png})};
    ScriptedConverters scripted;
    scripted.artifacts = artifacts;
    const auto result = ConversionCoordinator::convert(files, OutputFormat::png, ConversionOptions{}, scripted.converters());
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[1].size(), 256u);

    const std::vector<DetectedFile> oneMore{files[0], files[1],
        detectedFile(original(QStringLiteral("c.pdf")), InputKind::pdf, {OutputFormat::png})};
    int call = 0;
    Converters converters = scripted.converters();
    // Calls one and two return 256 MiB each and reach the limit; call three returns the single
    // byte "1" that goes over it.
    converters.picture = [&](const ConversionRequest&) {
        return ++call < 3 ? artifacts : std::vector<ConversionArtifact>{ConversionArtifact{QStringLiteral("c.png"), "1"}};
    };
    EXPECT_EQ(failureText([&] {
        ConversionCoordinator::convert(oneMore, OutputFormat::png, ConversionOptions{}, converters);
    }),
        QStringLiteral("This batch produces over 512 MB. Convert fewer files or pages at a time, or lower the image "
                       "resolution."));
    // The third converter did run: the limit is judged by what the conversions return, not
    // estimated beforehand.
    EXPECT_EQ(call, 3);
}

TEST_F(ConversionCoordinatorConvertTest, anOriginalThatChangesDuringItsConversionIsRefused)
{
    const QString path = original(QStringLiteral("notes.txt"));
    const QString link = m_folder.filePath(QStringLiteral("linked notes.txt"));
    ASSERT_EQ(::symlink(native(path).constData(), native(link).constData()), 0);
    // A fixed starting time, so that the times set below differ from it whatever the clock says.
    setModificationTime(path, 1000000000);
    long second = 1000000000;
    for (const QString& input : {path, link}) {
        ScriptedConverters scripted;
        // Counts up over both passes, giving 1000000001 and then 1000000002. Setting the same time
        // again in the second pass would be no change. The time is set on the original in both
        // passes, so the second shows that a change behind a link is noticed.
        scripted.during = [&] { setModificationTime(path, ++second); };
        // The message names the file as it was given: "linked notes.txt" for the link, not the
        // name of its target.
        const QString name = FileUrl::fromPath(input).lastPathComponent();
        EXPECT_EQ(failureText([&] {
            ConversionCoordinator::convert({detectedFile(input, InputKind::text, {OutputFormat::pdf})}, OutputFormat::pdf,
                ConversionOptions{}, scripted.converters());
        }),
            name + QStringLiteral(" changed while it was being converted. Drop it again to convert the current version."));
    }
}

TEST_F(ConversionCoordinatorConvertTest, aCancelledTaskConvertsNothing)
{
    const QString path = original(QStringLiteral("photo.png"));
    std::stop_source stop;
    // Stopped before convert is called, so the cancellation has to be noticed before the first
    // converter is asked.
    stop.request_stop();
    const CancellationScope scope(stop.get_token());
    ScriptedConverters scripted;
    EXPECT_THROW(ConversionCoordinator::convert({detectedFile(path, InputKind::image, {OutputFormat::png})},
                     OutputFormat::png, ConversionOptions{}, scripted.converters()),
        CancellationError);
    EXPECT_TRUE(scripted.asked.isEmpty());
}

// Pictures of a batch that a scripted picture converter sees side by side: each waits, for a generous while,
// for the moment a condition over the others holds, and notes whether it came.
struct SideBySide {
    // Guards both sets, which converters on different threads fill and read.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<QString> started;
    std::set<QString> failed;

    void start(const QString& name)
    {
        const std::lock_guard lock(mutex);
        started.insert(name);
        changed.notify_all();
    }
    void fail(const QString& name)
    {
        const std::lock_guard lock(mutex);
        failed.insert(name);
        changed.notify_all();
    }
    // Only a batch converted one file after another waits the whole while.
    template <class Condition>
    bool await(Condition condition)
    {
        std::unique_lock lock(mutex);
        // The condition is evaluated with the mutex held, so it may read the sets directly but
        // must not call start or fail, which would lock again. If it already holds, the call
        // returns at once, so an earlier notification is not missed. On timeout the result is what
        // the condition says then, normally false.
        return changed.wait_for(lock, std::chrono::seconds(20), condition);
    }
};

DetectedFile smallPicture(const QString& path)
{
    DetectedFile file = detectedFile(path, InputKind::image, {OutputFormat::png});
    // Twelve pixels, so little that several such pictures can be held at the same time.
    file.pixelSize = QSizeF(4, 3);
    return file;
}

TEST_F(ConversionCoordinatorConvertTest, convertsThePicturesOfABatchSideBySideKeepingTheirOrder)
{
    const std::vector<DetectedFile> files{smallPicture(original(QStringLiteral("a.png"))),
        smallPicture(original(QStringLiteral("b.png"))), smallPicture(original(QStringLiteral("c.png")))};
    SideBySide batch;
    bool sawTheSecond = false;
    Converters converters = ScriptedConverters().converters();
    // May run on several threads at once. Only the call for a.png writes sawTheSecond, and the
    // test reads it after convert has returned.
    converters.picture = [&](const ConversionRequest& request) {
        const QString name = request.input.url.lastPathComponent();
        // Has to come before the wait, or the picture being waited for would never be noted.
        batch.start(name);
        // The first picture is still converting when the second starts.
        if (name == u"a.png")
            sawTheSecond = batch.await([&] { return batch.started.contains(QStringLiteral("b.png")); });
        // The data is the file's own name, which lets the check below tell whose output ended up
        // at which position.
        return std::vector<ConversionArtifact>{ConversionArtifact{name + QStringLiteral(".out"), name.toUtf8()}};
    };
    const auto result = ConversionCoordinator::convert(files, OutputFormat::png, ConversionOptions{}, converters);
    // Converted one after another, a.png would wait out its 20 seconds and get false: the test
    // fails rather than hangs.
    EXPECT_TRUE(sawTheSecond);
    ASSERT_EQ(result.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(result[i].size(), 1u);
        EXPECT_EQ(result[i][0].data, files[i].url.lastPathComponent().toUtf8());
    }
}

TEST_F(ConversionCoordinatorConvertTest, endsWithTheFirstErrorInTheOrderOfTheFiles)
{
    const std::vector<DetectedFile> files{smallPicture(original(QStringLiteral("a.png"))),
        smallPicture(original(QStringLiteral("b.png")))};
    // The first file ends only after the second has failed; its own error, or its outputs over the batch
    // limit, is still the one the batch ends with.
    const QByteArray mebibyte(1048576, 'x');
    // In the first round a.png throws an error of its own; in the second it returns too much. Both
    // have to win over the error of b.png, although that one came earlier in time.
    for (const bool overLimit : {false, true}) {
        SCOPED_TRACE(overLimit);
        SideBySide batch;
        Converters converters = ScriptedConverters().converters();
        converters.picture = [&](const ConversionRequest& request) {
            const QString name = request.input.url.lastPathComponent();
            if (name == u"b.png") {
                // Noted before the throw, since nothing after it would run and a.png would wait in
                // vain.
                batch.fail(name);
                throw ConversionError(QStringLiteral("The second failed."));
            }
            batch.await([&] { return batch.failed.contains(QStringLiteral("b.png")); });
            // 513 artifacts of 1 MiB are one MiB over the limit, from this file alone.
            if (overLimit)
                return std::vector<ConversionArtifact>(513, ConversionArtifact{QStringLiteral("a.out"), mebibyte});
            throw ConversionError(QStringLiteral("The first failed."));
        };
        EXPECT_EQ(failureText([&] {
            ConversionCoordinator::convert(files, OutputFormat::png, ConversionOptions{}, converters);
        }),
            overLimit ? QStringLiteral("This batch produces over 512 MB. Convert fewer files or pages at a time, or "
                                       "lower the image resolution.")
                      : QStringLiteral("The first failed."));
    }
}

TEST_F(ConversionCoordinatorConvertTest, aCancellationStopsThePicturesWaitingForTheirShare)
{
    // Two pictures too large to be held together, and a small one beside them: whichever large one takes
    // the pixels first is cancelled while converting, and the other, waiting for them, ends unconverted.
    std::vector<DetectedFile> files{smallPicture(original(QStringLiteral("a.png"))),
        smallPicture(original(QStringLiteral("b.png"))), smallPicture(original(QStringLiteral("c.png")))};
    // 15000 by 10000 is 150 million pixels, so the two large pictures would need 300 million
    // together.
    files[0].pixelSize = QSizeF(15000, 10000);
    files[1].pixelSize = QSizeF(15000, 10000);
    std::stop_source stop;
    const CancellationScope scope(stop.get_token());
    ScriptedConverters scripted;
    Converters converters = scripted.converters();
    std::mutex mutex;
    QStringList asked;
    converters.picture = [&](const ConversionRequest& request) {
        const QString name = request.input.url.lastPathComponent();
        {
            // The small picture may be converting beside a large one, so the list needs a lock.
            const std::lock_guard lock(mutex);
            asked.append(name);
        }
        // The small picture must not cancel: if it came first, the batch could end before either
        // large one was asked, and the last check would fail.
        if (name != u"c.png")
            stop.request_stop();
        // Returns normally after the stop, so the CancellationError has to come from the
        // coordinator and not from this converter.
        return scripted.artifacts;
    };
    EXPECT_THROW(ConversionCoordinator::convert(files, OutputFormat::png, ConversionOptions{}, converters),
        CancellationError);
    // Two booleans that differ mean that exactly one of the large pictures was asked; both or
    // neither fails. Which one is left open, and so is whether c.png was converted.
    EXPECT_NE(asked.contains(QStringLiteral("a.png")), asked.contains(QStringLiteral("b.png"))) << asked.join(u' ').toStdString();
}

} // namespace
} // namespace sorvane
