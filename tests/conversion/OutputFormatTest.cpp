/*
 * Checks the output formats against one table giving each one's position, stored text, display
 * name, file extension and family. The main test looks up each row by its position and compares
 * the text functions and the three family predicates with it. A second test checks that parsing
 * accepts the stored text and nothing close to it. The utf8 helpers bring both sides of a text
 * comparison to the same type.
 */
#include "conversion/OutputFormat.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace sorvane {
namespace {

// Exists only in this test and condenses three predicates into one column. There is no predicate
// for documents here: a document is a format for which the image, audio and video checks all
// answer false.
enum class Family { picture, document, audio, video };

struct FormatCase {
    // Written out rather than taken from the row's place in the table, so moving a row cannot
    // silently change the expected order.
    std::size_t position;
    OutputFormat format;
    const char16_t* rawValue;
    const char16_t* displayName;
    const char16_t* fileExtension;
    Family family;
};

// Comparing as std::string lets GoogleTest print readable text on a mismatch. The two overloads
// let the checks treat a QString result and a table literal alike.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::string utf8(const char16_t* text)
{
    return QString::fromUtf16(text).toStdString();
}

TEST(OutputFormatTest, EveryCaseHasItsPositionNamesExtensionAndFamily)
{
    // The extension does not always equal the stored text: jpeg gives jpg, mpeg gives mpg and
    // threeGP gives 3gp. It is not unique either, as m4a and alac both use m4a, so a format cannot
    // be recovered from its extension.
    const FormatCase cases[] = {
        {0, OutputFormat::jpeg, u"jpeg", u"JPEG", u"jpg", Family::picture},
        {1, OutputFormat::png, u"png", u"PNG", u"png", Family::picture},
        {2, OutputFormat::heic, u"heic", u"HEIC", u"heic", Family::picture},
        {3, OutputFormat::tiff, u"tiff", u"TIFF", u"tiff", Family::picture},
        {4, OutputFormat::bmp, u"bmp", u"BMP", u"bmp", Family::picture},
        {5, OutputFormat::pdf, u"pdf", u"PDF", u"pdf", Family::document},
        {6, OutputFormat::txt, u"txt", u"Plain Text", u"txt", Family::document},
        {7, OutputFormat::rtf, u"rtf", u"Rich Text", u"rtf", Family::document},
        {8, OutputFormat::html, u"html", u"HTML", u"html", Family::document},
        {9, OutputFormat::docx, u"docx", u"Word Document", u"docx", Family::document},
        {10, OutputFormat::mp3, u"mp3", u"MP3 Audio", u"mp3", Family::audio},
        {11, OutputFormat::aac, u"aac", u"AAC Audio", u"aac", Family::audio},
        {12, OutputFormat::m4a, u"m4a", u"M4A \u00B7 AAC", u"m4a", Family::audio},
        {13, OutputFormat::alac, u"alac", u"M4A \u00B7 Apple Lossless", u"m4a", Family::audio},
        {14, OutputFormat::flac, u"flac", u"FLAC Audio", u"flac", Family::audio},
        {15, OutputFormat::wav, u"wav", u"WAV Audio", u"wav", Family::audio},
        {16, OutputFormat::aiff, u"aiff", u"AIFF Audio", u"aiff", Family::audio},
        {17, OutputFormat::mp4, u"mp4", u"MP4 Video", u"mp4", Family::video},
        {18, OutputFormat::mov, u"mov", u"MOV Video", u"mov", Family::video},
        {19, OutputFormat::m4v, u"m4v", u"M4V Video", u"m4v", Family::video},
        {20, OutputFormat::avi, u"avi", u"AVI Video", u"avi", Family::video},
        {21, OutputFormat::mpeg, u"mpeg", u"MPEG Video", u"mpg", Family::video},
        {22, OutputFormat::ts, u"ts", u"MPEG Transport Stream", u"ts", Family::video},
        {23, OutputFormat::threeGP, u"threeGP", u"3GP Video", u"3gp", Family::video},
        {24, OutputFormat::mkv, u"mkv", u"MKV Video", u"mkv", Family::video},
        {25, OutputFormat::webm, u"webm", u"WebM Video", u"webm", Family::video},
    };

    const auto all = allCases<OutputFormat>();
    // Must hold before the loop, which uses positions up to 25 as indexes. A format added without
    // a row fails here.
    ASSERT_EQ(all.size(), std::size(cases));
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(utf8(row.rawValue));
        EXPECT_EQ(all[row.position], row.format);
        EXPECT_EQ(utf8(rawValue(row.format)), utf8(row.rawValue));
        EXPECT_EQ(utf8(displayName(row.format)), utf8(row.displayName));
        EXPECT_EQ(utf8(fileExtension(row.format)), utf8(row.fileExtension));
        // All three predicates run for every row, so a format claimed by two families fails as
        // well. For pdf each of them must answer false.
        EXPECT_EQ(isImage(row.format), row.family == Family::picture);
        EXPECT_EQ(isAudio(row.format), row.family == Family::audio);
        EXPECT_EQ(isVideo(row.format), row.family == Family::video);
        // Every raw value reads back as its own case.
        EXPECT_EQ(fromRawValue<OutputFormat>(QString::fromUtf16(row.rawValue)), row.format);
    }
}

TEST(OutputFormatTest, ParsingAcceptsExactlyTheCaseNames)
{
    // The refused texts include a display name (JPEG), two file extensions (3gp and jpg), and png
    // with a space on either side.
    const struct {
        const char16_t* text;
        std::optional<OutputFormat> expected;
    } cases[] = {
        {u"threeGP", OutputFormat::threeGP},
        {u"alac", OutputFormat::alac},
        {u"JPEG", std::nullopt},
        {u"3gp", std::nullopt},
        {u" png", std::nullopt},
        {u"png ", std::nullopt},
        {u"jpg", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(fromRawValue<OutputFormat>(QString::fromUtf16(row.text)), row.expected);
    }
}

} // namespace
} // namespace sorvane
