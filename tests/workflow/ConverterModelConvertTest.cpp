/*
 * Drives ConverterModel through converting, publishing, canceling and failing, with scripted steps
 * in place of the real work. A typical test takes a picture in, answers the preparation, calls
 * convert() and waits until busy() is false before it looks at status, error, results and
 * estimate. The scripted steps count their calls and can hold an answer back until the test gives
 * it, which is how an original is touched or a cancellation sent at a chosen moment. Where files
 * on disk matter, the publish answer passes on to the real ConversionCoordinator::publish.
 */
#include "workflow/ConverterModel.h"

#include "ConverterModelFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace modeltest;
using coordinatortest::readFile;
using Artifacts = std::vector<std::vector<ConversionArtifact>>;

// An answer for the scripted publish step: it passes the model's own arguments on unchanged, so
// real files appear in the folder the model chose.
std::vector<OwnedConversionOutput> publishForReal(const PublishArguments& arguments)
{
    return ConversionCoordinator::publish(arguments.artifacts, arguments.files, arguments.folder);
}

class ConverterModelConvertTest : public ConverterModelFixture {
protected:
    // One picture taken in and prepared as "a.jpeg" holding the bytes.
    DetectedFile preparedPicture(const QByteArray& bytes = "prepared jpeg")
    {
        const DetectedFile file = picture(QStringLiteral("a.png"));
        takeIn({file});
        // Calls are numbered from 0, so the count so far is the number of the call that is about
        // to come. After this helper the preparation is call 0, and a later conversion in the same
        // test is call 1.
        answerPreparation(m_scripted.convert.count(), {{ConversionArtifact{QStringLiteral("a.jpeg"), bytes}}});
        return file;
    }

    QString path(const QString& name) const { return folderPath() + u'/' + name; }
};

TEST_F(ConverterModelConvertTest, twoConvertsInARowPublishTheSameBytesUnderTheNextFreeName)
{
    preparedPicture();
    ConverterModel& m = model();
    // Answers each publish call as it comes, so both rounds can finish without being released one
    // by one.
    m_scripted.publish.answerAtOnce(publishForReal);
    // The first save leaves a.jpeg on disk, so the second has to move on to a (1).jpeg.
    for (const QString& name : {QStringLiteral("a.jpeg"), QStringLiteral("a (1).jpeg")}) {
        SCOPED_TRACE(name.toStdString());
        m.convert();
        ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
        EXPECT_EQ(m.status(), QStringLiteral("1 file saved. Your originals are unchanged."));
        ASSERT_EQ(m.results().size(), 1u);
        EXPECT_EQ(m.results()[0], FileUrl::fromPath(path(name)));
        EXPECT_EQ(readFile(path(name)), QByteArray("prepared jpeg"));
        // The length of "prepared jpeg" in bytes; the estimate is the size of the prepared output.
        EXPECT_EQ(m.estimate(), 13);
        EXPECT_EQ(m.outputCount(), 1);
        EXPECT_TRUE(m.estimateSaved());
        EXPECT_FALSE(m.error().has_value());
    }
    // The one call is the preparation: both saves reuse its bytes and do not convert again.
    EXPECT_EQ(m_scripted.convert.count(), 1u);
    EXPECT_EQ(readFile(path(QStringLiteral("a.png"))), QByteArray("original bytes"));
}

TEST_F(ConverterModelConvertTest, theStatusCountsFilesWhileConvertingAndOutputsWhenSaved)
{
    // The two sentences count different things: the first the files taken in, the second the
    // outputs written. One file with three pages therefore reads "your file" and then "3 files
    // saved".
    struct Case {
        const char* name;
        int files;
        int outputsPerFile;
        const char* converting;
        const char* saved;
    };
    for (const Case& c : {Case{"one output", 1, 1, "Converting your file…", "1 file saved. Your originals are unchanged."},
             Case{"three pages of one file", 1, 3, "Converting your file…", "3 files saved. Your originals are unchanged."},
             Case{"two files", 2, 1, "Converting 2 files…", "2 files saved. Your originals are unchanged."}}) {
        SCOPED_TRACE(c.name);
        std::vector<DetectedFile> files;
        Artifacts artifacts;
        for (int index = 0; index < c.files; ++index) {
            files.push_back(picture(QStringLiteral("%1-%2.png").arg(QString::fromUtf8(c.name)).arg(index)));
            artifacts.emplace_back();
            // The case name, file index and page make each name unique across the rounds, for
            // example "two files-1 0.png", so no output needs a counter.
            for (int page = 0; page < c.outputsPerFile; ++page)
                artifacts.back().push_back(ConversionArtifact{QStringLiteral("%1-%2 %3.png").arg(QString::fromUtf8(c.name)).arg(index).arg(page), "png"});
        }
        ConverterModel& m = model();
        m.setFormat(OutputFormat::png);
        takeIn(files);
        answerPreparation(m_scripted.convert.count(), artifacts);
        // Created after the preparation and before convert(), so that it records just the two
        // sentences of this conversion.
        StatusLog log(m);
        m_scripted.publish.answerAtOnce(publishForReal);
        m.convert();
        ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
        EXPECT_EQ(log.sentences, (std::vector<QString>{QString::fromUtf8(c.converting), QString::fromUtf8(c.saved)}));
        EXPECT_EQ(m.results().size(), static_cast<std::size_t>(c.files * c.outputsPerFile));
        EXPECT_EQ(m.outputCount(), c.files * c.outputsPerFile);
    }
}

TEST_F(ConverterModelConvertTest, anOriginalTouchedBeforeConvertStartsNoTask)
{
    const DetectedFile file = preparedPicture();
    touch(file.url);
    ConverterModel& m = model();
    m.convert();
    // Not busy directly after the call and without any waiting: the originals are checked inside
    // convert() before a task is started.
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.error(),
        QStringLiteral("An original file changed after it was selected. Drop the files again to use their current versions."));
    EXPECT_FALSE(m.estimate().has_value());
    settle();
    EXPECT_EQ(m_scripted.publish.count(), 0u);
    // The one call is the earlier preparation.
    EXPECT_EQ(m_scripted.convert.count(), 1u);
}

TEST_F(ConverterModelConvertTest, anOriginalTouchedDuringConversionPublishesNothing)
{
    const DetectedFile file = preparedPicture();
    ConverterModel& m = model();
    m.setQuality(0.3); // the prepared outputs no longer fit, so Convert converts
    m.convert();
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    // Touched after the conversion has started and before it is answered. The check at the start
    // of convert() has passed by then, so it takes a second one, before publishing, to notice the
    // change, and that one has its own sentence.
    touch(file.url);
    m_scripted.convert.answer(1, [](const ConvertArguments&) { return Artifacts{{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}}; });
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), QStringLiteral("An original file changed during conversion. Drop the files again."));
    settle();
    EXPECT_EQ(m_scripted.publish.count(), 0u);
    EXPECT_TRUE(m.results().empty());
}

TEST_F(ConverterModelConvertTest, cancelWhileConvertingLeavesNothingPublished)
{
    preparedPicture();
    ConverterModel& m = model();
    m.setQuality(0.3);
    m.convert();
    // This call gets no answer, so the cancellation is what ends it.
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    m.cancel();
    // cancel() changes the status at once, but the model stays busy until the running task has
    // ended.
    EXPECT_EQ(m.status(), QStringLiteral("Canceling…"));
    EXPECT_TRUE(m.busy());
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_TRUE(m_scripted.convert.wasCancelled(1));
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled."));
    settle();
    EXPECT_EQ(m_scripted.publish.count(), 0u);
    EXPECT_EQ(entriesOf(folderPath()), QStringList{QStringLiteral("a.png")});
}

TEST_F(ConverterModelConvertTest, aConversionThatFinishesAfterCancelIsStillReportedCanceled)
{
    preparedPicture();
    ConverterModel& m = model();
    m.setQuality(0.3);
    m.convert();
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    // Answered before the cancellation and without waiting in between, so a good result is on its
    // way when cancel() is called. The cancellation still wins, and the result is not published.
    m_scripted.convert.answer(1, [](const ConvertArguments&) { return Artifacts{{ConversionArtifact{QStringLiteral("a.jpeg"), "x"}}}; });
    m.cancel();
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled."));
    settle();
    EXPECT_EQ(m_scripted.publish.count(), 0u);
}

TEST_F(ConverterModelConvertTest, cancelDuringPublishingRemovesWhatWasPublished)
{
    preparedPicture();
    ConverterModel& m = model();
    m.convert();
    // The options are unchanged since the preparation, so convert() goes straight to publishing
    // and there is no second conversion to wait for.
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    // Publishing completes just as the cancellation arrives: its completion is only seen after it.
    m_scripted.publish.answer(0, publishIgnoringCancellation);
    m.cancel();
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled."));
    EXPECT_TRUE(m.results().empty());
    EXPECT_FALSE(m.estimate().has_value());
    // The output was really written before the model learned of the cancellation, so the model
    // itself has to remove it.
    EXPECT_EQ(entriesOf(folderPath()), QStringList{QStringLiteral("a.png")});
}

TEST_F(ConverterModelConvertTest, nothingElseStartsWhileAConversionRuns)
{
    const DetectedFile file = preparedPicture();
    ConverterModel& m = model();
    m.convert();
    // Publishing is held here without an answer, which keeps the model busy for all the calls
    // below.
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    // The counters start after convert(), so signals from its own start are not counted.
    SignalCounter errors(m, &ConverterModel::errorChanged);
    SignalCounter estimates(m, &ConverterModel::estimateChanged);
    m.setQuality(0.2);
    m.refreshEstimate();
    m.convert();
    m.clearFiles();
    // The four calls above are ignored in silence. This is checked before addFiles, which is
    // refused with a sentence and so does change the error.
    EXPECT_EQ(errors.count, 0);
    EXPECT_EQ(estimates.count, 0);
    EXPECT_FALSE(m.estimating());
    EXPECT_EQ(m.files().size(), 1u);
    m.addFiles({file.url});
    EXPECT_EQ(m.error(), QStringLiteral("Let the current conversion finish before adding more files."));
    m_scripted.publish.answer(0, publishForReal);
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    settle();
    // Read after the conversion has ended, so a second convert() that had been queued instead of
    // dropped would show up here.
    EXPECT_EQ(m_scripted.convert.count(), 1u);
    EXPECT_EQ(m_scripted.publish.count(), 1u);
    EXPECT_EQ(m.status(), QStringLiteral("1 file saved. Your originals are unchanged."));
}

TEST_F(ConverterModelConvertTest, aRollbackThatCannotRemoveNamesWhatStayed)
{
    const DetectedFile first = picture(QStringLiteral("a.png"));
    const DetectedFile second = picture(QStringLiteral("b.png"));
    takeIn({first, second});
    answerPreparation(0, {{ConversionArtifact{QStringLiteral("a.jpeg"), "1"}}, {ConversionArtifact{QStringLiteral("b.jpeg"), "2"}}});
    // A removal that fails for every output.
    m_scripted.removeOutputs = [](const std::vector<OwnedConversionOutput>& outputs) {
        std::vector<FileUrl> stayed;
        for (const OwnedConversionOutput& output : outputs)
            stayed.push_back(output.url());
        return stayed;
    };
    ConverterModel& m = model();
    m.convert();
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    // Publishing completes just as the cancellation arrives: its completion is only seen after it.
    m_scripted.publish.answer(0, publishIgnoringCancellation);
    m.cancel();
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), QStringLiteral("Conversion canceled. Some output files could not be removed: a.jpeg, b.jpeg"));
}

TEST_F(ConverterModelConvertTest, aPublishingErrorIsShown)
{
    preparedPicture();
    ConverterModel& m = model();
    m.convert();
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    const QString sentence = QStringLiteral("Could not find a free output name. Choose another folder.");
    // The return type is written out because the body only throws; without it the lambda would
    // return void. The sentence is captured by value, so the answer does not depend on the test's
    // local variable.
    m_scripted.publish.answer(0, [sentence](const PublishArguments&) -> std::vector<OwnedConversionOutput> {
        throw ConversionError(sentence);
    });
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_EQ(m.status(), QStringLiteral("Conversion did not finish."));
    EXPECT_EQ(m.error(), sentence);
    EXPECT_FALSE(m.estimateSaved());
}

TEST_F(ConverterModelConvertTest, anEstimateForChangedOptionsAfterASaveIsNotLabelledSaved)
{
    preparedPicture();
    ConverterModel& m = model();
    m_scripted.publish.answerAtOnce(publishForReal);
    EXPECT_FALSE(m.estimateSaved());
    m.convert();
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    ASSERT_TRUE(m.estimateSaved());
    // After the save the estimate describes files on disk. With another quality it would describe
    // outputs that do not exist yet, so the label must go at once, not when the new size arrives.
    m.setQuality(0.4);
    m.refreshEstimate();
    EXPECT_FALSE(m.estimateSaved());
    answerPreparation(1, {{ConversionArtifact{QStringLiteral("a.jpeg"), "smaller"}}});
    // The length of "smaller" in bytes, from the second preparation, which is call 1.
    EXPECT_EQ(m.estimate(), 7);
    EXPECT_FALSE(m.estimateSaved());
    // The saved outputs are still listed.
    EXPECT_EQ(m.results().size(), 1u);
}

TEST_F(ConverterModelConvertTest, convertDoesNothingWithoutABatchOrAValidFormat)
{
    ConverterModel& m = model();
    // No files have been taken in yet, so there is nothing to convert and the call has no effect.
    m.convert();
    EXPECT_FALSE(m.busy());
    preparedPicture();
    // A picture cannot become an mp3, so the prepared batch is of no use and the status asks for a
    // format instead.
    m.setFormat(OutputFormat::mp3);
    m.convert();
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.status(), QStringLiteral("Choose your output format."));
    settle();
    EXPECT_EQ(m_scripted.publish.count(), 0u);
}

} // namespace
} // namespace sorvane
