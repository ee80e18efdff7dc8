#include "documents/DocumentConverter.h"
#include "documents/DocumentConverterSteps.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace sorvane::DocumentConverter {
namespace {

using TextRecognizer::Line;

// A recognised line named for the test, with its vertical centre and left edge as the recogniser would report
// them (fractions of the picture, origin at the bottom left).
Line lineAt(const QString& name, double centre, double left)
{
    const double height = 0.02;
    return {.string = name, .confidence = 0.9f, .boundingBox = QRectF(left, centre - height / 2, 0.3, height)};
}

QStringList namesOf(const std::vector<Line>& lines)
{
    QStringList names;
    for (const Line& line : lines)
        names.append(line.string);
    return names;
}

QStringList sortedNames(std::vector<Line> lines)
{
    sortIntoReadingOrder(lines);
    return namesOf(lines);
}

struct PairCase {
    const char* name;
    Line first;
    Line second;
    QStringList expected;
};

void PrintTo(const PairCase& pairCase, std::ostream* out)
{
    *out << pairCase.name;
}

class ReadingOrderOfTwoLines : public testing::TestWithParam<PairCase> {};

TEST_P(ReadingOrderOfTwoLines, ComparesCentresWithTheToleranceThenLeftEdges)
{
    const PairCase& pair = GetParam();
    EXPECT_EQ(sortedNames({pair.first, pair.second}), pair.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingOrderOfTwoLines,
    testing::Values(
        PairCase{"CentresWithinToleranceLeftLineFirst", lineAt("right", 0.505, 0.6), lineAt("left", 0.500, 0.1),
            {"left", "right"}},
        PairCase{"CentresWithinToleranceEvenWhenTheRightOneIsHigher", lineAt("right", 0.500, 0.6),
            lineAt("left", 0.505, 0.1), {"left", "right"}},
        PairCase{"CentresApartUpperLineFirst", lineAt("lower", 0.500, 0.1), lineAt("upper", 0.520, 0.6),
            {"upper", "lower"}},
        PairCase{"CentresApartUpperLineFirstEvenWhenFurtherRight", lineAt("upper", 0.520, 0.6),
            lineAt("lower", 0.500, 0.1), {"upper", "lower"}},
        PairCase{"SameCentreAndLeftEdgeKeepRecognisedOrder", lineAt("first", 0.5, 0.2), lineAt("second", 0.5, 0.2),
            {"first", "second"}},
        PairCase{"NearCentresAndSameLeftEdgeKeepRecognisedOrder", lineAt("first", 0.500, 0.2),
            lineAt("second", 0.507, 0.2), {"first", "second"}}),
    [](const testing::TestParamInfo<PairCase>& testCase) { return std::string(testCase.param.name); });

TEST(ReadingOrder, LeavesNoLinesAndOneLineAlone)
{
    EXPECT_EQ(sortedNames({}), QStringList());
    EXPECT_EQ(sortedNames({lineAt("only", 0.3, 0.4)}), QStringList{"only"});
}

TEST(ReadingOrder, KeepsLinesThatCompareNeitherWayInRecognisedOrderAcrossMerges)
{
    // Enough identical lines for several runs to be merged; any swap would show in the names.
    std::vector<Line> lines;
    QStringList expected;
    for (int index = 0; index < 300; ++index) {
        lines.push_back(lineAt(QString::number(index), 0.5 + (index % 3) * 0.004, 0.25));
        expected.append(QString::number(index));
    }
    EXPECT_EQ(sortedNames(lines), expected);
}

// Lines in clear rows: rows 0.03 apart, centres jittered by at most 0.004 within a row, left edges from a few
// columns so that many lines tie. On such lines the comparison is a strict weak ordering, so the result must
// be exactly a stable sort by row, then column.
struct RowLine {
    int row;
    int column;
};

std::vector<Line> linesInRows(const std::vector<RowLine>& layout, std::mt19937& random)
{
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    std::vector<Line> lines;
    for (std::size_t index = 0; index < layout.size(); ++index) {
        const RowLine& place = layout[index];
        lines.push_back(lineAt(QString::number(index), 0.95 - place.row * 0.03 + jitter(random),
            0.05 + place.column * 0.1));
    }
    return lines;
}

QStringList stableSortedByRowAndColumn(const std::vector<RowLine>& layout)
{
    std::vector<std::size_t> order(layout.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::stable_sort(order.begin(), order.end(), [&layout](std::size_t a, std::size_t b) {
        if (layout[a].row != layout[b].row)
            return layout[a].row < layout[b].row;
        return layout[a].column < layout[b].column;
    });
    QStringList names;
    for (std::size_t index : order)
        names.append(QString::number(index));
    return names;
}

enum class Arrangement { shuffled, inReadingOrder, reversed, sawtooth, fewDistinct };

struct RowsCase {
    const char* name;
    std::size_t count;
    Arrangement arrangement;
};

std::vector<RowLine> layoutOf(const RowsCase& rowsCase, std::mt19937& random)
{
    const int rows = 30;
    const int columns = 9;
    std::vector<RowLine> layout;
    for (std::size_t index = 0; index < rowsCase.count; ++index) {
        const int place = static_cast<int>(index % (rows * columns));
        layout.push_back({place / columns, place % columns});
    }
    switch (rowsCase.arrangement) {
    case Arrangement::shuffled:
        std::shuffle(layout.begin(), layout.end(), random);
        break;
    case Arrangement::inReadingOrder:
        std::stable_sort(layout.begin(), layout.end(),
            [](RowLine a, RowLine b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
        break;
    case Arrangement::reversed:
        std::stable_sort(layout.begin(), layout.end(),
            [](RowLine a, RowLine b) { return a.row != b.row ? a.row > b.row : a.column > b.column; });
        break;
    case Arrangement::sawtooth:
        // Ordered stretches of 50 lines that each start again at the top.
        for (std::size_t index = 0; index < layout.size(); ++index)
            layout[index] = {static_cast<int>(index % 50) * rows / 50, static_cast<int>(index / 50) % columns};
        break;
    case Arrangement::fewDistinct:
        for (RowLine& place : layout)
            place = {static_cast<int>(random() % 2), static_cast<int>(random() % 2)};
        break;
    }
    return layout;
}

void PrintTo(const RowsCase& rowsCase, std::ostream* out)
{
    *out << rowsCase.name;
}

class ReadingOrderOfRows : public testing::TestWithParam<RowsCase> {};

TEST_P(ReadingOrderOfRows, MatchesAStableSortByRowThenColumn)
{
    std::mt19937 random(4711);
    const std::vector<RowLine> layout = layoutOf(GetParam(), random);
    EXPECT_EQ(sortedNames(linesInRows(layout, random)), stableSortedByRowAndColumn(layout));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingOrderOfRows,
    testing::Values(RowsCase{"Two", 2, Arrangement::reversed}, RowsCase{"ShortShuffled", 31, Arrangement::shuffled},
        RowsCase{"ShortReversed", 63, Arrangement::reversed},
        RowsCase{"JustMergedShuffled", 64, Arrangement::shuffled},
        RowsCase{"OddLengthShuffled", 65, Arrangement::shuffled},
        RowsCase{"UnevenRunsShuffled", 1001, Arrangement::shuffled},
        RowsCase{"AlreadyInOrder", 2000, Arrangement::inReadingOrder},
        RowsCase{"Reversed", 2000, Arrangement::reversed}, RowsCase{"Sawtooth", 3000, Arrangement::sawtooth},
        RowsCase{"ManyTies", 3000, Arrangement::fewDistinct},
        RowsCase{"ManyShuffled", 20000, Arrangement::shuffled}),
    [](const testing::TestParamInfo<RowsCase>& testCase) { return std::string(testCase.param.name); });

TEST(ReadingOrder, LeavesAStaircaseOfNeighboursWithinTheToleranceAsRecognised)
{
    // Each line sits 0.006 above and a little right of the one before: neighbours compare by left edge and
    // are in order, while lines two steps apart compare by height the other way. The comparison is not
    // transitive here; the recogniser's order is one natural run and must come back untouched.
    std::vector<Line> lines;
    QStringList expected;
    for (int index = 0; index < 150; ++index) {
        lines.push_back(lineAt(QString::number(index), 0.05 + index * 0.006, 0.001 * index));
        expected.append(QString::number(index));
    }
    EXPECT_EQ(sortedNames(lines), expected);
}

TEST(ReadingOrder, MovesALineOnlyPastTheLinesItIsComparedWith)
{
    // a goes before b (same row, further left), b before c, but c before a (more than 0.01 higher). Sorting
    // [b, a, c] moves a past b and then finds c in order after b; c is never compared with a.
    const Line a = lineAt("a", 0.500, 0.1);
    const Line b = lineAt("b", 0.508, 0.2);
    const Line c = lineAt("c", 0.516, 0.3);
    EXPECT_EQ(sortedNames({b, a, c}), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(sortedNames({c, a, b}), (QStringList{"c", "a", "b"}));
}

TEST(ReadingOrder, KeepsEveryLineOnceAndBandsInOrderWhenTheComparisonIsFarFromTransitive)
{
    // Thousands of lines crowded into two bands a few tolerances high, in random order: within a band the
    // comparisons form cycles everywhere, which can drive a sort that assumes a strict weak ordering off the
    // end of its range. Every line must still come back exactly once, and since any line of the upper band
    // goes before any line of the lower one, all of the upper band must come first.
    std::mt19937 random(96);
    std::uniform_real_distribution<double> offset(0.0, 0.04);
    std::uniform_real_distribution<double> left(0.0, 0.7);
    std::vector<Line> lines;
    for (int index = 0; index < 5000; ++index) {
        const bool upper = random() % 2 == 0;
        lines.push_back(lineAt(QStringLiteral("%1 %2").arg(QLatin1String(upper ? "upper" : "lower")).arg(index),
            (upper ? 0.80 : 0.40) + offset(random), left(random)));
    }
    std::vector<Line> sorted = lines;
    sortIntoReadingOrder(sorted);

    QStringList names = namesOf(sorted);
    QStringList inputNames = namesOf(lines);
    const auto firstLower = std::find_if(names.cbegin(), names.cend(),
        [](const QString& name) { return name.startsWith(QStringLiteral("lower")); });
    EXPECT_TRUE(std::all_of(firstLower, names.cend(),
        [](const QString& name) { return name.startsWith(QStringLiteral("lower")); }));
    names.sort();
    inputNames.sort();
    EXPECT_EQ(names, inputNames);
}

} // namespace
} // namespace sorvane::DocumentConverter
