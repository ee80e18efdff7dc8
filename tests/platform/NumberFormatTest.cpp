/*
 * Checks that numbers are written and read the same way whatever the C locale is. Fixed-point
 * output is compared with literal texts and with snprintf, then the literals are checked again
 * while GermanLocale has switched the process to a decimal comma. The parsers are run through
 * tables in which std::nullopt marks text that must be refused. The locale is global to the
 * process, so the guard resets it to "C" before the next test.
 */
#include "platform/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace sorvane {
namespace {

// Switches LC_ALL to a German locale for the test's duration when the machine has one, so that code that
// consulted the locale would write "1,500" instead of "1.500". Without one the test is skipped, not passed.
class GermanLocale {
public:
    GermanLocale()
    {
        // setlocale returns null for a name the machine lacks, so the spellings are tried in turn
        // until one is accepted.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                m_active = true;
                break;
            }
        }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};

struct FixedCase {
    double value;
    int decimals;
    const char* expected;
};

// Both locale tests share these rows. Negative zero keeps its sign, and 1e-7 at six decimals
// rounds to plain zeros.
const FixedCase fixedCases[] = {
    {1.5, 3, "1.500"},
    {0.0, 6, "0.000000"},
    {-0.0, 3, "-0.000"},
    {2.0005, 3, "2.001"},   // 2.0005 is stored just above the half
    {0.0625, 3, "0.062"},   // an exact half rounds to even, as printf does
    {612.0, 3, "612.000"},
    {-12.345678, 6, "-12.345678"},
    {1234567.0, 3, "1234567.000"},
    {1e-7, 6, "0.000000"},
};

TEST(NumberFormatTest, FixedMatchesPrintfInTheCLocale)
{
    for (const FixedCase& c : fixedCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
        char reference[64];
        // snprintf follows the current locale, so this comparison holds only while the decimal
        // point is a dot.
        std::snprintf(reference, sizeof reference, "%.*f", c.decimals, c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), reference);
    }
}

TEST(NumberFormatTest, IgnoresAGermanLocale)
{
    GermanLocale german;
    if (!german.isActive())
        GTEST_SKIP() << "no German locale is installed (scripts/install-deps generates de_DE.UTF-8)";
    char localized[32];
    std::snprintf(localized, sizeof localized, "%.3f", 1.5);
    ASSERT_STREQ(localized, "1,500") << "the locale did not change printf, so this test proves nothing";
    for (const FixedCase& c : fixedCases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
    EXPECT_EQ(formatInteger(-1234567), "-1234567");
    EXPECT_EQ(formatDouble(0.1), "0.1");
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    EXPECT_EQ(parseDouble("1,5"), std::nullopt);
}

TEST(NumberFormatTest, IntegersFormatAndParse)
{
    EXPECT_EQ(formatInteger(0), "0");
    // The minimum's magnitude is one more than the maximum, so negating it first would overflow.
    EXPECT_EQ(formatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatIntegerText(12240), QStringLiteral("12240"));

    struct ParseCase {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // The limits are tested on both sides: 9223372036854775807 fits, one more does not, yet the
    // same digits with a minus do. Spaces, a second sign, or anything after the digits refuse the
    // whole text.
    const ParseCase cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInteger(c.text), c.expected);
    }
}

TEST(NumberFormatTest, DoublesRoundTripAndParseStrictly)
{
    // Equality is exact on purpose: 1.0 / 3.0 has no finite decimal form, so formatDouble must
    // write enough digits to identify the same double.
    for (const double value : {0.1, 1.0 / 3.0, 1e300, -2.5e-300, 123456.789})
        EXPECT_EQ(parseDouble(formatDouble(value)), value);
    struct ParseCase {
        const char* text;
        std::optional<double> expected;
    };
    // 1e999 is beyond the range of a double and must be refused, not returned as infinity.
    const ParseCase cases[] = {
        {"30", 30.0},
        {"29.97", 29.97},
        {"+0.5", 0.5},
        {"-1e3", -1000.0},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
        {"0x1p3", std::nullopt},
        {"1.5 ", std::nullopt},
        {"30/1", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDouble(c.text), c.expected);
    }
}

} // namespace
} // namespace sorvane
