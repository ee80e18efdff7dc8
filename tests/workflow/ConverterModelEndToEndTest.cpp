/*
 * Takes real files from intake to published outputs through a default-constructed ConverterModel,
 * with no scripted answers in between. Each test writes its originals to a temporary folder, adds
 * them, waits for busy to end, looks at the estimate, converts, and compares the bytes on disk
 * with what the model reports. Work ends in the background, so each phase is awaited before its
 * results are read. The error is asserted empty first, so a failed phase stops the test and prints
 * the model's own sentence.
 */
#include "workflow/ConverterModel.h"

#include "CoordinatorTestFiles.h"
#include "media/MediaConverter.h"
#include "media/MediaToolchain.h"
#include "MediaClipBuilder.h"
#include "platform/pdf/PdfDocument.h"
#include "ScriptedBackend.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace modeltest;
using coordinatortest::pngPicture;
using coordinatortest::readFile;
using coordinatortest::writeFile;

// The system's own backend, from intake to outputs beside the originals.
TEST(ConverterModelEndToEnd, picturesAndATextFileAreIdentifiedEstimatedConvertedAndPublished)
{
    // Declared before the model, so it is destroyed after it and the folder outlives whatever the
    // model still does with the files.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString red = folder.filePath(QStringLiteral("red.png"));
    const QString wide = folder.filePath(QStringLiteral("wide.png"));
    const QString notes = folder.filePath(QStringLiteral("notes.txt"));
    writeFile(red, pngPicture(8, 6));
    writeFile(wide, pngPicture(32, 4));
    writeFile(notes, "Shopping list\nbread\nmilk\n");

    ConverterModel model;
    model.addFiles({FileUrl::fromPath(red), FileUrl::fromPath(wide), FileUrl::fromPath(notes)});
    ASSERT_TRUE(waitFor([&model] { return !model.busy(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    ASSERT_EQ(model.files().size(), 3u);
    EXPECT_EQ(model.files()[2].kind, InputKind::text);
    // PDF is what pictures and text have in common.
    EXPECT_EQ(model.commonFormats(), std::vector<OutputFormat>{OutputFormat::pdf});
    EXPECT_EQ(model.format(), OutputFormat::pdf);
    EXPECT_EQ(model.status(), QStringLiteral("Choose your output format."));

    // Nothing here asks for an estimate: the model starts it by itself once the batch is
    // identified. It is checked right after the first wait, before further waiting could let it
    // finish.
    ASSERT_TRUE(model.estimating());
    ASSERT_TRUE(waitFor([&model] { return !model.estimating(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    ASSERT_TRUE(model.estimate().has_value());
    EXPECT_EQ(model.outputCount(), 3);
    // Copied before convert, so the published sizes are compared with the figure shown beforehand
    // and not with one set later.
    const std::int64_t estimate = *model.estimate();

    model.convert();
    ASSERT_TRUE(waitFor([&model] { return !model.busy(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("3 files saved. Your originals are unchanged."));
    ASSERT_EQ(model.results().size(), 3u);
    std::int64_t written = 0;
    // Each original gives one single-page PDF under its own base name, red.png becoming red.pdf,
    // and the three sizes are summed for the comparison with the estimate.
    for (const QString& name : {QStringLiteral("red.pdf"), QStringLiteral("wide.pdf"), QStringLiteral("notes.pdf")}) {
        const QByteArray bytes = readFile(folder.filePath(name));
        const std::optional<PdfDocument> document = PdfDocument::fromData(bytes);
        ASSERT_TRUE(document.has_value()) << name.toStdString();
        EXPECT_EQ(document->pageCount(), 1) << name.toStdString();
        written += bytes.size();
    }
    // What was published is what the estimate prepared.
    EXPECT_EQ(written, estimate);
    EXPECT_EQ(model.estimate(), estimate);
    EXPECT_TRUE(model.estimateSaved());
    EXPECT_EQ(readFile(notes), QByteArray("Shopping list\nbread\nmilk\n"));
    settle();
}

// A video through the system's media road: the codec picker offers what the installed ffmpeg can encode, the
// estimate comes at once, and the store publishes beside the original.
TEST(ConverterModelEndToEnd, aVideoIsEstimatedAndConvertedByTheMediaRoad)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString clip = folder.filePath(QStringLiteral("clip.mkv"));
    test::makeVideoClip(clip);

    ConverterModel model;
    model.addFiles({FileUrl::fromPath(clip)});
    ASSERT_TRUE(waitFor([&model] { return !model.busy(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    EXPECT_TRUE(model.includesVideo());
    EXPECT_EQ(model.format(), OutputFormat::mp4);
    EXPECT_FALSE(model.estimating());
    EXPECT_TRUE(model.estimate().has_value());
    EXPECT_EQ(model.outputCount(), 1);

    // The expected codecs are worked out from the encoders the installed ffmpeg reports, so the
    // test also holds on machines with another build.
    const QSet<QString> encoders = MediaConverter::capabilities(MediaToolchain::fromResources()).encoders;
    model.setFormat(OutputFormat::mkv);
    std::vector<MediaVideoCodec> encodable;
    // The comparison below is between vectors, so the order of allCases matters as well as the
    // contents.
    for (const MediaVideoCodec codec : allCases<MediaVideoCodec>()) {
        if (encoders.contains(MediaConverter::videoEncoderName(codec)))
            encodable.push_back(codec);
    }
    // With no usable encoder both lists would be empty and the next comparison would pass while
    // proving nothing.
    EXPECT_FALSE(encodable.empty());
    EXPECT_EQ(model.commonVideoCodecs(), encodable);

    model.setFormat(OutputFormat::mp4);
    model.refreshEstimate();
    model.convert();
    // convert makes the model busy before it returns. Otherwise the next wait could end at once,
    // on a conversion that had not begun.
    ASSERT_TRUE(model.busy());
    ASSERT_TRUE(waitFor([&model] { return !model.busy(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("1 file saved. Your originals are unchanged."));
    ASSERT_EQ(model.results().size(), 1u);
    EXPECT_EQ(model.results()[0], FileUrl::fromPath(folder.filePath(QStringLiteral("clip.mp4"))));
    const QByteArray output = readFile(folder.filePath(QStringLiteral("clip.mp4")));
    // Once the file is published the estimate equals its exact size in bytes.
    EXPECT_EQ(model.estimate(), output.size());
    // An MP4 file opens with a box of four length bytes followed by a four-byte type, so ftyp at
    // offset 4 shows the container and not just the file name is right.
    EXPECT_EQ(output.mid(4, 4), QByteArray("ftyp"));
    EXPECT_FALSE(model.progress().has_value());
    settle();
}

} // namespace
} // namespace sorvane
