/*
 * Pins the text form of PDFWordMode: one test fixes the order of the cases with their raw values
 * and titles, the other fixes texts that must not parse.
 */
#include "conversion/PDFWordMode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

namespace sorvane {
namespace {

TEST(PDFWordModeTest, CasesInOrderWithRawValuesAndTitles)
{
    const struct {
        PDFWordMode mode;
        const char16_t* rawValue;
        const char16_t* title;
    } cases[] = {
        {PDFWordMode::layout, u"layout", u"Preserve layout \u00B7 editable"},
        {PDFWordMode::editable, u"editable", u"Editable flowing text"},
        {PDFWordMode::appearance, u"appearance", u"Page images \u00B7 exact appearance"},
    };
    const auto all = allCases<PDFWordMode>();
    // Fatal on a mismatch, because the loop indexes all by the table's positions and would read
    // past the end of a shorter list.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t position = 0; position < std::size(cases); ++position) {
        const auto& row = cases[position];
        const QString raw = QString::fromUtf16(row.rawValue);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(all[position], row.mode);
        EXPECT_EQ(rawValue(row.mode).toStdString(), raw.toStdString());
        EXPECT_EQ(title(row.mode).toStdString(), QString::fromUtf16(row.title).toStdString());
        EXPECT_EQ(fromRawValue<PDFWordMode>(raw), row.mode);
    }
}

TEST(PDFWordModeTest, ParsingRefusesAnyOtherText)
{
    // Wrong case and a trailing space are refused here, so parsing may neither fold case nor trim.
    for (const char16_t* text : {u"Layout", u"appearance ", u"pageImages", u""}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromRawValue<PDFWordMode>(QString::fromUtf16(text)), std::nullopt);
    }
}

} // namespace
} // namespace sorvane
