/*
 * Pins the text of formattedByteCount() in tables of byte counts and expected strings, first for
 * the rounding and choice of unit in US English, then for the decimal separator in German.
 */
#include "ui/ByteCountFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorvane;

TEST(ByteCountFormatTest, UsesDecimalUnitsWithTheirOwnPrecision)
{
    // Rounding comes before the final choice of unit: 999'499 gives 999 KB, but 999'500 would
    // round to 1000 KB and so becomes 1 MB. Likewise 999'950'000 is 999.95 MB, which at one
    // decimal reaches 1000 and turns into 1 GB. KB has no decimals, MB up to one and GB up to two,
    // with trailing zeros dropped.
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {12345, "12 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'540'000, "1.5 MB"},
        {1'560'000, "1.6 MB"},
        {12'000'000, "12 MB"},
        {999'950'000, "1 GB"},
        {3'250'000'000, "3.25 GB"},
        {3'200'000'000, "3.2 GB"},
        {2'000'000'000'000, "2 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-12345, "-12 KB"},
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    for (const auto& [bytes, expected] : rows)
        EXPECT_EQ(formattedByteCount(bytes, english), QString::fromLatin1(expected)) << bytes;
}

TEST(ByteCountFormatTest, WritesNumbersTheLocaleWay)
{
    // Only the separator changes; the unit words stay English.
    const QLocale german(QLocale::German, QLocale::Germany);
    const std::pair<std::int64_t, const char*> rows[] = {
        {1'500'000, "1,5 MB"},
        {3'250'000'000, "3,25 GB"},
        {12345, "12 KB"},
        {640, "640 bytes"},
    };
    for (const auto& [bytes, expected] : rows)
        EXPECT_EQ(formattedByteCount(bytes, german), QString::fromLatin1(expected)) << bytes;
}
