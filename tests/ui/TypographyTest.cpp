/*
 * Checks that the font helpers set size and weight while keeping the family of the base font,
 * using the application's own font so that no particular font need be installed.
 */
#include "ui/Typography.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace sorvane;

TEST(TypographyTest, SizesTypeInLayoutPixelsAndKeepsTheFamily)
{
    const QFont base = QApplication::font();
    const struct {
        int pixels;
        QFont::Weight weight;
    } rows[] = {{29, QFont::Bold}, {19, QFont::DemiBold}, {14, QFont::Medium}, {13, QFont::Normal}};
    for (const auto& row : rows) {
        const QFont font = systemFont(base, row.pixels, row.weight);
        EXPECT_EQ(font.pixelSize(), row.pixels);
        // Qt reports a point size of -1 when a font's size was set in pixels.
        EXPECT_EQ(font.pointSize(), -1);
        EXPECT_EQ(font.weight(), row.weight);
        EXPECT_EQ(font.family(), base.family());
    }
    const QFont heading = sectionHeadingFont(base);
    EXPECT_EQ(heading.pixelSize(), 11);
    EXPECT_EQ(heading.weight(), QFont::Bold);
    EXPECT_EQ(heading.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 64ths of a pixel.
    EXPECT_NEAR(heading.letterSpacing(), 1.2, 1.0 / 64);
}
