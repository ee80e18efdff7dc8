/*
 * Checks the application icon twice over: the first test samples pixels of what appIconImage()
 * draws for each size in appIconSizes(), and the second compares those same drawings with the PNG
 * files found in the build folder.
 */
#include "ui/AppIcon.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace sorvane;

TEST(AppIconTest, IsATileWithATransparentSurroundAtEverySize)
{
    const std::vector<int> sizes(appIconSizes().begin(), appIconSizes().end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256, 512}));
    for (const int side : appIconSizes()) {
        const QImage image = appIconImage(side).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << side;
        EXPECT_EQ(qAlpha(image.pixel(side - 1, side - 1)), 0) << side;
        EXPECT_EQ(qAlpha(image.pixel(side / 2, side / 2)), 255) << side;
        // The tile is blue where the documents leave it showing.
        const QRgb nearCorner = image.pixel(side / 8 + 1, side - side / 8 - 1);
        // At side 16 the sample is pixel (3, 13), near the bottom left corner, where blue must
        // exceed red by more than 60.
        EXPECT_GT(qBlue(nearCorner), qRed(nearCorner) + 60) << side;
    }
}

TEST(AppIconTest, TheBuildWritesTheIconThemeFolder)
{
    // The variable has to be set in the test's environment; otherwise the path starts at /share,
    // the image loads as null and the assertion below stops the test.
    const QDir theme(qEnvironmentVariable("SORVANE_BINARY_DIR") + QStringLiteral("/share/icons/hicolor"));
    for (const int side : appIconSizes()) {
        const QString size = QString::number(side);
        const QImage written(theme.filePath(size + u'x' + size + QStringLiteral("/apps/sorvane.png")));
        ASSERT_FALSE(written.isNull()) << side;
        EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32),
            appIconImage(side).convertToFormat(QImage::Format_ARGB32))
            << side;
    }
}
