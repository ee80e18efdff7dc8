/*
 * Checks that the spinner advances its phase only while visible, and that the phase decides which
 * spoke is brightest. The drawing test sets the phase by hand and never shows the widget, so no
 * animation can move it between pictures.
 */
#include "ui/Spinner.h"

#include "ui/ColorScheme.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

QImage rendered(Spinner& spinner)
{
    QImage image(spinner.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the picture transparent around the spokes, so a
    // pixel's alpha is the spoke's own opacity.
    spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(SpinnerTest, TurnsOnlyWhileShown)
{
    Spinner spinner;
    EXPECT_EQ(spinner.sizeHint(), QSize(16, 16));
    EXPECT_FALSE(spinner.isSpinning());
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    const int start = spinner.phase();
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner.phase() != start; }, 2000));
    spinner.hide();
    EXPECT_FALSE(spinner.isSpinning());
    const int stopped = spinner.phase();
    QTest::qWait(250);
    EXPECT_EQ(spinner.phase(), stopped);
}

TEST(SpinnerTest, TheBrightSpokeFollowsThePhase)
{
    Spinner spinner(nullptr, 32);
    spinner.resize(32, 32);
    spinner.setPalette(palette(ColorScheme::light));
    spinner.setPhase(0);
    const QImage top = rendered(spinner);
    // Phase 0 is the spoke pointing up, phase 3 the one pointing right.
    EXPECT_GT(qAlpha(top.pixel(16, 3)), 200);
    EXPECT_LT(qAlpha(top.pixel(29, 16)), qAlpha(top.pixel(16, 3)) - 60);
    spinner.setPhase(3);
    const QImage right = rendered(spinner);
    EXPECT_GT(qAlpha(right.pixel(29, 16)), 200);
    // Phases wrap in both directions: spokeCount + 3 becomes 3, and -1 becomes the last spoke.
    spinner.setPhase(Spinner::spokeCount + 3);
    EXPECT_EQ(spinner.phase(), 3);
    spinner.setPhase(-1);
    EXPECT_EQ(spinner.phase(), Spinner::spokeCount - 1);
}
