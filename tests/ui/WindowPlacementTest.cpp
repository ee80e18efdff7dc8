#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace sorvane;

namespace {

struct PlacementRow {
    const char* screen;
    QRect area;
    QMargins frame;
    QSize minimum;
    QSize size;
};

void PrintTo(const PlacementRow& row, std::ostream* out)
{
    *out << row.screen;
}

// A window manager's frame: borders of one pixel and a title bar of 20.
const QMargins framed(1, 21, 1, 1);

} // namespace

class Placement : public testing::TestWithParam<PlacementRow> {};

// The fitted window, frame included, lies in the screen's free area, and so does its least size.
TEST_P(Placement, FitsTheWholeFrameOnTheScreen)
{
    const PlacementRow& row = GetParam();
    const WindowPlacement placement = WindowPlacement::fitted(row.area, row.frame);
    EXPECT_EQ(placement.minimum, row.minimum);
    EXPECT_EQ(placement.size, row.size);
    const QRect content = WindowPlacement::centred(placement.size, row.area, row.frame);
    EXPECT_EQ(content.size(), placement.size);
    const QRect outer = content.marginsAdded(row.frame);
    EXPECT_TRUE(row.area.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                          << outer.height();
    // Centred: as much room on each side, to a pixel.
    EXPECT_LE(std::abs((outer.left() - row.area.left()) - (row.area.right() - outer.right())), 1);
    EXPECT_LE(std::abs((outer.top() - row.area.top()) - (row.area.bottom() - outer.bottom())), 1);
}

INSTANTIATE_TEST_SUITE_P(WindowPlacementTest, Placement,
    testing::Values(
        // Room for the whole window: 980 × 760, unless the screen is less than 48 and 72 larger.
        PlacementRow{"1280 × 900", QRect(0, 0, 1280, 900), framed, {780, 540}, {980, 760}},
        PlacementRow{"1280 × 800 below a panel", QRect(0, 28, 1280, 772), framed, {780, 540}, {980, 700}},
        // Twice the scale on 1600 × 1000: 800 × 500 in layout pixels, too low for the least height.
        PlacementRow{"scale 2 on 1600 × 1000", QRect(0, 0, 800, 500), framed, {780, 478}, {780, 478}},
        PlacementRow{"760 × 520", QRect(0, 0, 760, 520), framed, {758, 498}, {758, 498}},
        // Not framed yet: the least size gives way to the screen alone.
        PlacementRow{"760 × 520 unframed", QRect(0, 0, 760, 520), QMargins(), {760, 520}, {760, 520}}));

// A window restored or moved partly off the screen comes back inside it, frame included, and keeps its size
// where the screen holds it.
TEST(WindowPlacementTest, KeepsAFrameInsideTheScreen)
{
    const QRect area(0, 0, 1280, 900);
    const QRect below = WindowPlacement::keptInside(QRect(100, 400, 980, 760), area, framed);
    EXPECT_EQ(below.size(), QSize(980, 760));
    EXPECT_TRUE(area.contains(below.marginsAdded(framed)));
    const QRect tooLarge = WindowPlacement::keptInside(QRect(-50, -10, 1400, 1000), area, framed);
    EXPECT_EQ(tooLarge, QRect(1, 21, 1278, 878));
    const QRect inside(200, 100, 800, 600);
    EXPECT_EQ(WindowPlacement::keptInside(inside, area, framed), inside);
}
