/*
 * Checks the layout and the painted background of a WindowColumn on its own. One test gives it
 * three widths and measures the column and two labels inside it; the other renders it to an image
 * and compares corner pixels with blends of the accent and window colours.
 */
#include "ui/WindowColumn.h"

#include "ui/ColorScheme.h"
#include "WidgetPicture.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace sorvane;

TEST(WindowColumnTest, CentresAColumnOfAtMost1100WithItsPaddingAndSpacing)
{
    // At 800 and 1100 the column fills the widget and starts at 0; at 1600 it stays 1100 wide and
    // starts at (1600 - 1100) / 2 = 250.
    const std::pair<int, int> rows[] = {{800, 800}, {1100, 1100}, {1600, 1100}};
    for (const auto& [windowWidth, columnWidth] : rows) {
        WindowColumn content;
        auto* first = new QLabel(QStringLiteral("Sorvane"));
        auto* second = new QLabel(QStringLiteral("Originals stay untouched"));
        content.columnLayout()->addWidget(first);
        content.columnLayout()->addWidget(second);
        content.resize(windowWidth, 600);
        content.show();
        // The outer layout goes first, because it sets the rectangle that the column's own layout
        // then divides.
        content.layout()->activate();
        content.columnLayout()->activate();
        const QRect column = content.column()->geometry();
        EXPECT_EQ(column.width(), columnWidth) << windowWidth;
        EXPECT_NEAR(column.left(), (windowWidth - columnWidth) / 2, 1) << windowWidth;
        EXPECT_EQ(first->geometry().topLeft(), QPoint(WindowColumn::padding, WindowColumn::padding));
        // QRect::bottom() is the last row inside the rectangle, so one more is subtracted to count
        // the free rows between the labels.
        EXPECT_EQ(second->geometry().top() - first->geometry().bottom() - 1, WindowColumn::spacing);
        EXPECT_EQ(first->width(), columnWidth - 2 * WindowColumn::padding);
    }
}

TEST(WindowColumnTest, FadesFromTheWindowColourToTheAccentDiagonally)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        WindowColumn content;
        content.setPalette(palette(scheme));
        content.resize(400, 400);
        const QImage picture = test::pictureOf(content);
        const QColor window = palette(scheme).color(QPalette::Window);
        EXPECT_LE(test::colorDistance(picture.pixel(0, 0), window), 1);
        EXPECT_LE(test::colorDistance(picture.pixel(399, 399), test::blended(accentColor(scheme), 0.045, window)), 1);
        // Along the other diagonal the colour is halfway.
        EXPECT_LE(test::colorDistance(picture.pixel(399, 0), test::blended(accentColor(scheme), 0.0225, window)), 1);
    }
}
