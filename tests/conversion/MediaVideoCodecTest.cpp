/*
 * Checks the video codecs against one table giving their order, stored text and displayed title,
 * then checks that parsing accepts only the exact stored text.
 */
#include "conversion/MediaVideoCodec.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

namespace sorvane {
namespace {

TEST(MediaVideoCodecTest, CasesInOrderWithRawValuesAndTitles)
{
    // Row order matters, because each row is compared with the codec at the same position in
    // allCases.
    const struct {
        MediaVideoCodec codec;
        const char16_t* rawValue;
        const char16_t* title;
    } cases[] = {
        {MediaVideoCodec::h264, u"h264", u"H.264 \u00B7 compatible"},
        {MediaVideoCodec::hevc, u"hevc", u"HEVC \u00B7 compact"},
        {MediaVideoCodec::mpeg4, u"mpeg4", u"MPEG-4 \u00B7 legacy AVI"},
        {MediaVideoCodec::mpeg2, u"mpeg2", u"MPEG-2 \u00B7 legacy video"},
        {MediaVideoCodec::vp9, u"vp9", u"VP9 \u00B7 WebM"},
        {MediaVideoCodec::proRes, u"proRes", u"Apple ProRes \u00B7 editing"},
    };
    const auto all = allCases<MediaVideoCodec>();
    // Stops the test when the counts differ, so the loop never indexes past the end of the list.
    // It also makes a newly added codec fail until it has a row.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t position = 0; position < std::size(cases); ++position) {
        const auto& row = cases[position];
        const QString raw = QString::fromUtf16(row.rawValue);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(all[position], row.codec);
        EXPECT_EQ(rawValue(row.codec).toStdString(), raw.toStdString());
        EXPECT_EQ(title(row.codec).toStdString(), QString::fromUtf16(row.title).toStdString());
        EXPECT_EQ(fromRawValue<MediaVideoCodec>(raw), row.codec);
    }
}

TEST(MediaVideoCodecTest, FromRawValueMatchesExactly)
{
    // Matching is case-sensitive and does not trim, so prores and a leading space are refused.
    // h265 is another common name for HEVC, but only hevc is accepted.
    const struct {
        const char16_t* text;
        std::optional<MediaVideoCodec> expected;
    } cases[] = {
        {u"proRes", MediaVideoCodec::proRes},
        {u"H264", std::nullopt},
        {u"prores", std::nullopt},
        {u" h264", std::nullopt},
        {u"h265", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(QString::fromUtf16(row.text).toStdString());
        EXPECT_EQ(fromRawValue<MediaVideoCodec>(QString::fromUtf16(row.text)), row.expected);
    }
}

} // namespace
} // namespace sorvane
