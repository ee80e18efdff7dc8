/*
 * Checks how the model prepares outputs in the background to get an estimate, and when those
 * outputs are published, thrown away or made again. An intake starts a preparation, which pauses
 * before it calls the scripted converter, and the total bytes of the answer become the estimate.
 * Convert then publishes the prepared artifacts if the preparation key is still equal. The
 * scripted backend numbers its calls from zero, so the preparation begun by takeIn is normally
 * convert call 0 and the next conversion call 1. A call stays held until it is answered or
 * cancelled, which lets a test act in the middle of it.
 */
#include "workflow/ConverterModel.h"

#include "ConverterModelFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace sorvane {
namespace {

using namespace modeltest;

using ConverterModelEstimateTest = ConverterModelFixture;

// The outer vector has one entry for each source file and the inner one holds the artifacts made
// from that source. The length of data decides the estimate a test sees, so "four" gives 4.
std::vector<std::vector<ConversionArtifact>> oneArtifact(const QString& name, const QByteArray& data)
{
    return {{ConversionArtifact{name, data}}};
}

// Each refresh replaces the preparation before it, so a run of quick changes costs one conversion.
TEST_F(ConverterModelEstimateTest, threeQuickChangesPrepareOnceForTheLastSettings)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    answerPreparation(0, oneArtifact(QStringLiteral("a.jpeg"), "first"));
    ConverterModel& m = model();
    SignalCounter estimates(m, &ConverterModel::estimateChanged);
    // Nothing waits inside this loop, because each refresh has to come while the preparation
    // before it is still in its pause. Every refresh also drops the old estimate at once, before a
    // new one is known.
    for (const double quality : {0.2, 0.4, 0.6}) {
        m.setQuality(quality);
        m.refreshEstimate();
        EXPECT_TRUE(m.estimating());
        EXPECT_FALSE(m.estimate().has_value());
    }
    // This is call 1 and not call 3: call 0 belonged to takeIn, and the preparations for 0.2 and
    // 0.4 never reached the converter.
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    const ConvertArguments arguments = m_scripted.convert.arguments(1);
    EXPECT_EQ(arguments.options.quality, 0.6);
    EXPECT_EQ(arguments.format, OutputFormat::jpeg);
    // Taken while the last call is held, so it covers the emissions of the three refreshes. The
    // finished estimate must then add exactly one.
    const int invalidations = estimates.count;
    m_scripted.convert.answer(1, [](const ConvertArguments&) { return oneArtifact(QStringLiteral("a.jpeg"), "twelve bytes"); });
    ASSERT_TRUE(waitFor([&m] { return !m.estimating(); }));
    settle();
    // The first two tasks ended in their pause without converting or touching anything.
    EXPECT_EQ(m_scripted.convert.count(), 2u);
    EXPECT_EQ(estimates.count, invalidations + 1);
    EXPECT_EQ(m.estimate(), 12);
    EXPECT_EQ(m.outputCount(), 1);
    // The outputs are prepared but not published; the flag is true only after a conversion has
    // saved them, as the end-to-end test shows.
    EXPECT_FALSE(m.estimateSaved());
}

TEST_F(ConverterModelEstimateTest, thePreparedOutputsAreReusedForAnEqualKeyOnly)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    answerPreparation(0, oneArtifact(QStringLiteral("a.jpeg"), "prepared"));
    ConverterModel& m = model();
    // Kept as the reference for the comparisons below; it describes the settings the prepared
    // outputs were made with.
    const ConverterModel::PreparationKey prepared = m.makePreparationKey();

    // The output folder is no part of the key.
    m.setCustomFolder(FileUrl::fromPath(folderPath()));
    EXPECT_EQ(m.makePreparationKey(), prepared);
    EXPECT_EQ(m.estimate(), 8);
    // The password alone changes it.
    m.setPassword(QStringLiteral("x"));
    EXPECT_NE(m.makePreparationKey(), prepared);
    // Going back to the old value makes the key equal again. Keys are compared by value, so a
    // setting changed and restored does not cost the prepared outputs.
    m.setPassword(QString());
    EXPECT_EQ(m.makePreparationKey(), prepared);

    m.convert();
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    // Still one call: convert went straight to publishing. The arguments below join the bytes from
    // the preparation with the folder that was chosen after it.
    EXPECT_EQ(m_scripted.convert.count(), 1u);
    const PublishArguments reused = m_scripted.publish.arguments(0);
    ASSERT_EQ(reused.artifacts.size(), 1u);
    EXPECT_EQ(reused.artifacts[0][0].data, QByteArray("prepared"));
    EXPECT_EQ(reused.folder, FileUrl::fromPath(folderPath()));
    m_scripted.publish.answer(0, publishIgnoringCancellation);
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));

    // A changed password prepares afresh, and a Convert now converts afresh too.
    m.setPassword(QStringLiteral("x"));
    m.refreshEstimate();
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    EXPECT_EQ(m_scripted.convert.arguments(1).options.password, QStringLiteral("x"));
    m_scripted.convert.answer(1, [](const ConvertArguments&) { return oneArtifact(QStringLiteral("a.jpeg"), "with password"); });
    ASSERT_TRUE(waitFor([&m] { return !m.estimating(); }));
    // The 13 bytes of "with password" replace the 8 of "prepared", so the figure comes from the
    // new call.
    EXPECT_EQ(m.estimate(), 13);
}

TEST_F(ConverterModelEstimateTest, anOriginalTouchedBeforeTheEstimateStopsIt)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    answerPreparation(0, oneArtifact(QStringLiteral("a.jpeg"), "x"));
    touch(file.url);
    ConverterModel& m = model();
    // The originals are checked inside this call, so the error can be read on the next line
    // without waiting.
    m.refreshEstimate();
    EXPECT_EQ(m.error(), QStringLiteral("An original file changed. Drop the files again to use the current versions."));
    EXPECT_FALSE(m.estimating());
    EXPECT_FALSE(m.estimate().has_value());
    // Gives a preparation that started in spite of the error time to show up; the count must still
    // be the one call from takeIn.
    settle();
    EXPECT_EQ(m_scripted.convert.count(), 1u);
}

TEST_F(ConverterModelEstimateTest, anOriginalReachedThroughALinkChangesWhenItsTargetIsTouched)
{
    const FileUrl target = original(QStringLiteral("target.png"));
    const FileUrl link = FileUrl::fromPath(folderPath() + QStringLiteral("/link.png"));
    // The link itself is never modified in this test. Only the time of its target changes, so the
    // model has to follow the link when it takes a file's version.
    ASSERT_EQ(::symlink(coordinatortest::native(target.path()).constData(), coordinatortest::native(link.path()).constData()), 0);
    takeIn({describedAs(link, InputKind::image, pictureFormats())});
    answerPreparation(0, oneArtifact(QStringLiteral("link.jpeg"), "x"));
    ConverterModel& m = model();
    // Shows that the link starts out unchanged, so the false below can only come from the touch.
    EXPECT_TRUE(m.sourcesUnchanged());
    touch(target);
    EXPECT_FALSE(m.sourcesUnchanged());
    m.refreshEstimate();
    EXPECT_EQ(m.error(), QStringLiteral("An original file changed. Drop the files again to use the current versions."));
}

TEST_F(ConverterModelEstimateTest, anOriginalTouchedDuringPreparationDiscardsTheResult)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    ASSERT_TRUE(m_scripted.convert.waitForCall(0));
    // The converter has already been called here, so the change falls after the check that
    // precedes a preparation and before the one that follows it.
    touch(file.url);
    m_scripted.convert.answer(0, [](const ConvertArguments&) { return oneArtifact(QStringLiteral("a.jpeg"), "x"); });
    ConverterModel& m = model();
    ASSERT_TRUE(waitFor([&m] { return !m.estimating(); }));
    // This sentence differs from the one for a change found before preparing, so the test also
    // shows which of the two checks caught it.
    EXPECT_EQ(m.error(), QStringLiteral("An original file changed during preparation. Drop the files again."));
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_EQ(m.outputCount(), 0);
}

TEST_F(ConverterModelEstimateTest, aConversionErrorBecomesTheErrorAndConvertStillConvertsAfresh)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    const QString sentence = QStringLiteral("The page selection is not valid.");
    ASSERT_TRUE(m_scripted.convert.waitForCall(0));
    // The return type is written out because the body only throws; it would otherwise be deduced
    // as void and not fit the converter's answer.
    m_scripted.convert.answer(0, [sentence](const ConvertArguments&) -> std::vector<std::vector<ConversionArtifact>> {
        throw ConversionError(sentence);
    });
    ConverterModel& m = model();
    ASSERT_TRUE(waitFor([&m] { return !m.estimating(); }));
    EXPECT_EQ(m.error(), sentence);
    EXPECT_FALSE(m.estimate().has_value());

    // A failed preparation leaves nothing to publish, so convert makes a call of its own, number
    // 1. Its success also clears the error left by the preparation.
    m.convert();
    ASSERT_TRUE(m_scripted.convert.waitForCall(1));
    m_scripted.convert.answer(1, [](const ConvertArguments&) { return oneArtifact(QStringLiteral("a.jpeg"), "x"); });
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    m_scripted.publish.answer(0, publishIgnoringCancellation);
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    EXPECT_FALSE(m.error().has_value());
}

TEST_F(ConverterModelEstimateTest, refreshingWhileBusyChangesNothingAndWithoutACommonFormatStartsNothing)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    ConverterModel& m = model();
    m.addFiles({file.url});
    // The second intake is refused because the first already made the model busy. Its error serves
    // as a marker: a refresh that did anything while busy would clear or replace it.
    m.addFiles({file.url});
    ASSERT_EQ(m.error(), QStringLiteral("Let the current conversion finish before adding more files."));
    m.refreshEstimate();
    EXPECT_EQ(m.error(), QStringLiteral("Let the current conversion finish before adding more files."));
    EXPECT_FALSE(m.estimating());
    ASSERT_TRUE(m_scripted.identify.waitForCall(0));
    m_scripted.identify.answer(0, identifiedAs(file));
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    answerPreparation(0, oneArtifact(QStringLiteral("a.jpeg"), "x"));

    // mp3 is not among pictureFormats, so the chosen format is not common to the batch. The
    // refresh then clears the old estimate and stops without an error.
    m.setFormat(OutputFormat::mp3);
    m.refreshEstimate();
    EXPECT_FALSE(m.error().has_value());
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_FALSE(m.estimating());
    settle();
    EXPECT_EQ(m_scripted.convert.count(), 1u);
}

TEST_F(ConverterModelEstimateTest, anIntakeDuringPreparationCancelsItAndItPublishesNothing)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    // Clearing has to meet a call that is already running. The call is never answered, so it can
    // finish only by being cancelled.
    ASSERT_TRUE(m_scripted.convert.waitForCall(0));
    ConverterModel& m = model();
    m.clearFiles();
    ASSERT_TRUE(m_scripted.convert.waitUntilFinished(0));
    EXPECT_TRUE(m_scripted.convert.wasCancelled(0));
    settle();
    EXPECT_FALSE(m.estimating());
    EXPECT_FALSE(m.estimate().has_value());
    EXPECT_FALSE(m.error().has_value());
}

TEST_F(ConverterModelEstimateTest, cancelDoesNothingWhileOnlyTheEstimateRuns)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    ConverterModel& m = model();
    // Connected after the batch is listed, so it counts only what cancel itself would announce.
    SignalCounter statuses(m, &ConverterModel::statusChanged);
    m.cancel();
    EXPECT_EQ(statuses.count, 0);
    EXPECT_EQ(m.status(), QStringLiteral("Choose your output format."));
    EXPECT_FALSE(m.busy());
    // Answering after cancel shows that the preparation survived it: the 4 bytes of "four" still
    // arrive as the estimate.
    answerPreparation(0, oneArtifact(QStringLiteral("a.jpeg"), "four"));
    EXPECT_FALSE(m_scripted.convert.wasCancelled(0));
    EXPECT_EQ(m.estimate(), 4);
    EXPECT_EQ(m.status(), QStringLiteral("Choose your output format."));
}

TEST_F(ConverterModelEstimateTest, convertDuringThePauseConvertsAfreshWithoutThePreparation)
{
    const DetectedFile file = picture(QStringLiteral("a.png"));
    takeIn({file});
    ConverterModel& m = model();
    ASSERT_TRUE(m.estimating());
    // Set after the preparation began, so its key no longer matches, and 0.5 tells the call made
    // by convert from one made by the preparation, which carries the initial 0.88.
    m.setQuality(0.5);
    m.convert();
    EXPECT_FALSE(m.estimating());
    // The preparation is still in its pause here; should a slow machine have let it reach the converter
    // first, that call must have been cancelled.
    ASSERT_TRUE(m_scripted.convert.waitForCall(0));
    // The number of the call that convert made: normally 0, or 1 when the preparation got to the
    // converter first.
    std::size_t conversion = 0;
    if (m_scripted.convert.arguments(0).options.quality != 0.5) {
        ASSERT_TRUE(m_scripted.convert.waitUntilFinished(0));
        EXPECT_TRUE(m_scripted.convert.wasCancelled(0));
        conversion = 1;
        ASSERT_TRUE(m_scripted.convert.waitForCall(conversion));
    }
    EXPECT_EQ(m_scripted.convert.arguments(conversion).options.quality, 0.5);
    m_scripted.convert.answer(conversion, [](const ConvertArguments&) { return oneArtifact(QStringLiteral("a.jpeg"), "x"); });
    ASSERT_TRUE(m_scripted.publish.waitForCall(0));
    m_scripted.publish.answer(0, publishIgnoringCancellation);
    ASSERT_TRUE(waitFor([&m] { return !m.busy(); }));
    settle();
    // With the conversion at call 0 the total is 1, and at call 1 it is 2; a higher count would
    // mean the replaced preparation had gone on to convert.
    EXPECT_EQ(m_scripted.convert.count(), conversion + 1);
    EXPECT_EQ(m.status(), QStringLiteral("1 file saved. Your originals are unchanged."));
}

} // namespace
} // namespace sorvane
