#include "ConverterModel.h"

#include "CoordinatorTestFiles.h"
#include "ScriptedBackend.h"
#include "pdf/PdfDocument.h"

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

    ASSERT_TRUE(model.estimating());
    ASSERT_TRUE(waitFor([&model] { return !model.estimating(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    ASSERT_TRUE(model.estimate().has_value());
    EXPECT_EQ(model.outputCount(), 3);
    const std::int64_t estimate = *model.estimate();

    model.convert();
    ASSERT_TRUE(waitFor([&model] { return !model.busy(); }));
    ASSERT_FALSE(model.error().has_value()) << model.error()->toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("3 files saved. Your originals are unchanged."));
    ASSERT_EQ(model.results().size(), 3u);
    std::int64_t written = 0;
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

} // namespace
} // namespace sorvane
