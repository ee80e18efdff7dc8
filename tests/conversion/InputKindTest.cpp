/*
 * Checks that each input kind converts to its exact text and back, and that near misses are
 * refused.
 */
#include "conversion/InputKind.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvane {
namespace {

TEST(InputKindTest, RawValuesAreTheCaseNamesAndReadBack)
{
    const struct {
        InputKind kind;
        const char16_t* rawValue;
    } cases[] = {
        {InputKind::image, u"image"},
        {InputKind::pdf, u"pdf"},
        {InputKind::text, u"text"},
        {InputKind::rtf, u"rtf"},
        {InputKind::html, u"html"},
        {InputKind::word, u"word"},
        {InputKind::audio, u"audio"},
        {InputKind::video, u"video"},
    };
    for (const auto& row : cases) {
        const QString expected = QString::fromUtf16(row.rawValue);
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(rawValue(row.kind).toStdString(), expected.toStdString());
        // Parsing returns an optional, and an empty one never equals a kind, so a failed parse
        // fails this check too.
        EXPECT_EQ(fromRawValue<InputKind>(expected), row.kind);
    }
}

TEST(InputKindTest, ParsingRefusesAnyOtherText)
{
    // Covers a wrong capital, file extensions that are not kind names, a leading space that must
    // not be trimmed, and empty text.
    for (const char16_t* text : {u"Image", u"docx", u"doc", u" pdf", u""}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromRawValue<InputKind>(QString::fromUtf16(text)), std::nullopt);
    }
}

} // namespace
} // namespace sorvane
