/*
 * Pins the wording of the action row: which word ends an estimate, how count, size and word join
 * into one line under a locale, and the fixed sentences and picker titles. The word and the line
 * are tested apart, so the line's rows pass their EstimateWord directly.
 */
#include "ui/ActionRowText.h"

#include <gtest/gtest.h>

using namespace sorvane;

TEST(ActionRowTextTest, EndsTheEstimateWithWhatHappenedToTheOutputs)
{
    // With results the media flag has no effect; without them it decides between estimated and
    // prepared.
    const struct {
        bool hasResults;
        bool includesMedia;
        EstimateWord word;
    } rows[] = {
        {true, false, EstimateWord::saved},
        {true, true, EstimateWord::saved},
        {false, true, EstimateWord::estimated},
        {false, false, EstimateWord::prepared},
    };
    for (const auto& row : rows)
        EXPECT_EQ(estimateWord(row.hasResults, row.includesMedia), row.word);
}

TEST(ActionRowTextTest, WordsTheEstimateLine)
{
    // A fixed locale frees the expected text from the machine's own. Sizes count in thousands, so
    // 12'345 bytes read 12 KB, and the file count stays ungrouped at 1200.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        std::int64_t count;
        std::int64_t bytes;
        EstimateWord word;
        const char* expected;
    } rows[] = {
        {1, 12'345, EstimateWord::saved, "1 output file \u00B7 12 KB saved"},
        {3, 1'500'000, EstimateWord::prepared, "3 output files \u00B7 1.5 MB prepared"},
        {0, 0, EstimateWord::prepared, "0 output files \u00B7 Zero KB prepared"},
        {1200, 3'250'000'000, EstimateWord::estimated, "1200 output files \u00B7 3.25 GB estimated"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(estimateLine(row.count, row.bytes, row.word, english), QString::fromUtf8(row.expected));
    // Only the number follows the locale: 1.5 becomes 1,5 while the words stay English.
    EXPECT_EQ(estimateLine(2, 1'500'000, EstimateWord::prepared, QLocale(QLocale::German, QLocale::Germany)),
        QString::fromUtf8("2 output files \u00B7 1,5 MB prepared"));
}

TEST(ActionRowTextTest, KeepsTheFixedSentencesOfTheActionRow)
{
    EXPECT_EQ(mediaEstimateNote(),
        QStringLiteral("Estimate varies with the content. The full file is converted only when you click Convert."));
    EXPECT_EQ(preparingEstimateText(), QString::fromUtf8("Preparing output size\u2026"));
    EXPECT_EQ(formatPickerTitle(OutputFormat::jpeg), QStringLiteral("JPEG  .jpg"));
    for (const OutputFormat format : allCases<OutputFormat>()) {
        const QString title = formatPickerTitle(format);
        EXPECT_TRUE(title.startsWith(displayName(format) + QStringLiteral("  ."))) << title.toStdString();
        EXPECT_TRUE(title.endsWith(fileExtension(format))) << title.toStdString();
    }
}
