/*
 * Checks the conversion from a fraction to a whole percentage and its caption, then the bar that
 * displays the fraction. The bar is rendered to a picture and sampled at fixed pixels, so the
 * colours are tested as painted.
 */
#include "ui/ProgressBar.h"

#include "ui/ColorScheme.h"
#include "WidgetPicture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorvane;

TEST(ProgressBarTest, TruncatesThePercentageWithoutBinaryRoundingErrors)
{
    // In binary, 0.29 * 100 and 0.57 * 100 fall just below 29 and 57, so plain truncation would
    // give 28 and 56. Truncation still has to hold 0.9999 at 99, and values outside 0 to 1 are
    // clamped, with NaN counted as 0.
    const std::pair<double, int> rows[] = {
        {0.0, 0},
        {0.004, 0},
        {0.29, 29},
        {0.57, 57},
        {0.5, 50},
        {0.999, 99},
        {0.9999, 99},
        {1.0, 100},
        {1.5, 100},
        {-0.2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [fraction, percent] : rows)
        EXPECT_EQ(wholePercent(fraction), percent) << fraction;
    EXPECT_EQ(progressCaption(0.5),
        QString::fromUtf8("50% \u00B7 Keep the source drive connected until conversion finishes."));
    EXPECT_EQ(progressCaption(0.999),
        QString::fromUtf8("99% \u00B7 Keep the source drive connected until conversion finishes."));
}

TEST(ProgressBarTest, IsALabelledProgressBarFilledInTheAccentColour)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ProgressBar bar;
        bar.setPalette(palette(scheme));
        bar.resize(400, 6);
        EXPECT_EQ(bar.accessibleName(), QStringLiteral("Conversion progress"));
        EXPECT_FALSE(bar.isTextVisible());
        EXPECT_EQ(bar.maximum(), ProgressBar::steps);

        bar.setFraction(0.5);
        EXPECT_EQ(bar.value(), 500);
        EXPECT_DOUBLE_EQ(bar.fraction(), 0.5);
        const QImage half = test::pictureOf(bar);
        const QColor window = palette(scheme).color(QPalette::Window);
        // At half of 400 pixels the fill ends at 200, so column 100 samples the fill and column
        // 300 the bare track.
        EXPECT_LE(test::colorDistance(half.pixel(100, 3), accentColor(scheme)), 1);
        EXPECT_LE(test::colorDistance(half.pixel(300, 3),
                      test::blended(palette(scheme).color(QPalette::WindowText), 0.1, window)),
            2);

        bar.setFraction(2);
        EXPECT_EQ(bar.value(), ProgressBar::steps);
        bar.setFraction(0);
        EXPECT_GT(test::colorDistance(test::pictureOf(bar).pixel(100, 3), accentColor(scheme)), 20);
    }
}
