/*
 * Pins the default value of each conversion option and the order in which the eight values are
 * given when the options are built in one go.
 */
#include "conversion/ConversionOptions.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(ConversionOptionsTest, DefaultsAreTheDocumentedOnes)
{
    const ConversionOptions options;
    EXPECT_EQ(options.quality, 0.88);
    EXPECT_EQ(options.dpi, 144);
    EXPECT_TRUE(options.pages.isEmpty());
    EXPECT_TRUE(options.backgroundWhite);
    EXPECT_EQ(options.pdfWordMode, PDFWordMode::layout);
    EXPECT_FALSE(options.recognizeText);
    EXPECT_TRUE(options.password.isEmpty());
    EXPECT_TRUE(options.media == MediaOptions());
}

TEST(ConversionOptionsTest, AllEightValuesBuildTheOptionsInOrder)
{
    // The default codec is h264, so reading vp9 back below shows that the passed media options
    // were stored rather than replaced by defaults.
    MediaOptions media;
    media.videoCodec = MediaVideoCodec::vp9;
    const ConversionOptions options{0.5, 300, QStringLiteral("1-2"), true, PDFWordMode::appearance, true,
        QStringLiteral("secret"), media};
    // Exact comparison of doubles is fine here, since the value is stored and read back without
    // arithmetic.
    EXPECT_EQ(options.quality, 0.5);
    EXPECT_EQ(options.dpi, 300);
    EXPECT_EQ(options.pages.toStdString(), "1-2");
    EXPECT_TRUE(options.backgroundWhite);
    EXPECT_EQ(options.pdfWordMode, PDFWordMode::appearance);
    EXPECT_TRUE(options.recognizeText);
    EXPECT_EQ(options.password.toStdString(), "secret");
    EXPECT_EQ(options.media.videoCodec, MediaVideoCodec::vp9);
}

} // namespace
} // namespace sorvane
