/*
 * Checks the video size choices against one table giving their order, stored text, title and
 * longest allowed edge, then checks that parsing accepts only the exact stored text.
 */
#include "conversion/MediaVideoResolution.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvane {
namespace {

TEST(MediaVideoResolutionTest, CasesInOrderWithRawValuesTitlesAndLimits)
{
    const struct {
        MediaVideoResolution resolution;
        const char16_t* rawValue;
        const char16_t* title;
        // Empty means no limit, which is how the original size differs from the capped ones. A
        // zero would not compare equal to it.
        std::optional<std::int64_t> maximumLongEdge;
    } cases[] = {
        {MediaVideoResolution::original, u"original", u"Original dimensions", std::nullopt},
        {MediaVideoResolution::hd720, u"hd720", u"Up to 720p", 1280},
        {MediaVideoResolution::hd1080, u"hd1080", u"Up to 1080p", 1920},
        {MediaVideoResolution::uhd4K, u"uhd4K", u"Up to 4K", 3840},
    };
    const auto all = allCases<MediaVideoResolution>();
    // The loop indexes the list by table position, so a difference in length has to end the test
    // first.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t position = 0; position < std::size(cases); ++position) {
        const auto& row = cases[position];
        const QString raw = QString::fromUtf16(row.rawValue);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(all[position], row.resolution);
        EXPECT_EQ(rawValue(row.resolution).toStdString(), raw.toStdString());
        EXPECT_EQ(title(row.resolution).toStdString(), QString::fromUtf16(row.title).toStdString());
        // Two optionals are equal when both are empty or both hold the same number, so one
        // comparison covers limited and unlimited rows.
        EXPECT_EQ(maximumLongEdge(row.resolution), row.maximumLongEdge);
        EXPECT_EQ(fromRawValue<MediaVideoResolution>(raw), row.resolution);
    }
}

TEST(MediaVideoResolutionTest, FromRawValueMatchesExactly)
{
    // Covers wrong capitals in either part of uhd4K, the bare size 720p, which is not the stored
    // hd720, and a trailing space that must not be trimmed.
    const struct {
        const char16_t* text;
        std::optional<MediaVideoResolution> expected;
    } cases[] = {
        {u"uhd4K", MediaVideoResolution::uhd4K},
        {u"uhd4k", std::nullopt},
        {u"UHD4K", std::nullopt},
        {u"720p", std::nullopt},
        {u"original ", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(QString::fromUtf16(row.text).toStdString());
        EXPECT_EQ(fromRawValue<MediaVideoResolution>(QString::fromUtf16(row.text)), row.expected);
    }
}

} // namespace
} // namespace sorvane
