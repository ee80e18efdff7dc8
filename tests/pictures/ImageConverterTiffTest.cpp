#include "ImageConverterTestSupport.h"

#include "TiffFixtureBuilder.h"

#include <lcms2.h>

namespace sorvane::test {
namespace {

// Every pixel differs, and every alpha lies between 1 and 255, so a premultiplied read (or one tile put in
// another's place) changes colours that must come back unchanged.
QImage halfTransparentGradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37 + y) % 256, (y * 23 + x * 3) % 256, (x * y + 90) % 256,
                                             1 + (x * 7 + y * 11) % 255));
    }
    return image;
}

QImage greyOf(const QImage& image)
{
    QImage grey = image;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QColor colour = grey.pixelColor(x, y);
            grey.setPixelColor(x, y, QColor(colour.red(), colour.red(), colour.red(), colour.alpha()));
        }
    }
    return grey;
}

// The first pixel at which two pictures differ, as text, or "" when they are the same.
QString firstDifference(const QImage& actual, const QImage& expected, int tolerance = 0)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(actual.width()).arg(actual.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (!near(actual.pixelColor(x, y), expected.pixelColor(x, y), tolerance))
                return QStringLiteral("pixel %1,%2 is %3")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixelColor(x, y).name(QColor::HexArgb));
        }
    }
    return {};
}

TEST_F(ImageConverterTest, KeepsTheStraightAlphaAndExactSamplesOfEveryTiffLayout)
{
    const QImage picture = halfTransparentGradient(40, 30);
    struct Case {
        const char* name;
        TiffLayoutOptions layout;
    };
    const Case cases[] = {
        {"tiles cut at the edges", {.tileWidth = 16, .tileHeight = 16}},
        {"uncompressed tiles", {.tileWidth = 16, .tileHeight = 16, .compression = COMPRESSION_NONE}},
        {"one tile larger than the picture", {.tileWidth = 256, .tileHeight = 256}},
        {"16-bit tiles", {.tileWidth = 32, .tileHeight = 16, .bits = 16}},
        {"tiles in separate planes", {.tileWidth = 16, .tileHeight = 32, .separatePlanes = true}},
        {"16-bit strips in separate planes", {.rowsPerStrip = 7, .bits = 16, .separatePlanes = true}},
        {"LZW strips", {.rowsPerStrip = 4, .compression = COMPRESSION_LZW}},
        {"grey tiles with alpha", {.tileWidth = 16, .tileHeight = 16, .grey = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QStringLiteral("layout.tif"), libtiffFile(picture, c.layout));
        EXPECT_EQ(file.pixelSize, QSizeF(40, 30));
        const QImage back = decoded(convert(file, OutputFormat::png).at(0).data);
        EXPECT_EQ(firstDifference(back, c.layout.grey ? greyOf(picture) : picture), QString());
    }
}

TEST_F(ImageConverterTest, UndoesAssociatedAlphaOfTiledTiffs)
{
    const QImage picture = halfTransparentGradient(24, 20);
    const DetectedFile file = identified(
        QStringLiteral("associated.tif"),
        libtiffFile(picture, {.tileWidth = 16, .tileHeight = 16, .associatedAlpha = true}));
    const QImage back = decoded(convert(file, OutputFormat::png).at(0).data);
    // Premultiplied 8-bit colour keeps less of a faint pixel's colour; the colour is undone, not darkened.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor expected = picture.pixelColor(x, y);
            const int tolerance = 1 + 255 / expected.alpha();
            ASSERT_TRUE(near(back.pixelColor(x, y), expected, tolerance)) << x << "," << y;
        }
    }
}

// The straight colour of the inks the builder writes for a picture, each ink taking its share of the light as
// inks do where no profile describes them.
QImage complementOfInks(const QImage& picture, int black, bool keepAlpha)
{
    QImage expected = picture;
    const auto light = [black](int ink) { return (255 - ink) * (255 - black) / 255; };
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QColor inks = picture.pixelColor(x, y);
            expected.setPixelColor(x, y, QColor(light(inks.red()), light(inks.green()), light(inks.blue()),
                                                keepAlpha ? inks.alpha() : 255));
        }
    }
    return expected;
}

TEST_F(ImageConverterTest, KeepsTheStraightAlphaOfCmykTiffs)
{
    const QImage picture = halfTransparentGradient(40, 30);
    struct Case {
        const char* name;
        TiffLayoutOptions layout;
    };
    const Case cases[] = {
        {"8-bit tiles", {.tileWidth = 16, .tileHeight = 16, .cmyk = true, .blackInk = 51}},
        {"8-bit strips", {.rowsPerStrip = 7, .cmyk = true, .blackInk = 51}},
        {"16-bit tiles", {.tileWidth = 32, .tileHeight = 16, .bits = 16, .cmyk = true, .blackInk = 51}},
        {"16-bit strips", {.rowsPerStrip = 5, .bits = 16, .cmyk = true, .blackInk = 51}},
        {"associated 8-bit tiles",
         {.tileWidth = 16, .tileHeight = 16, .cmyk = true, .blackInk = 51, .associatedAlpha = true}},
        {"associated 8-bit strips", {.rowsPerStrip = 7, .cmyk = true, .blackInk = 51, .associatedAlpha = true}},
        {"associated 16-bit tiles",
         {.tileWidth = 16, .tileHeight = 32, .bits = 16, .cmyk = true, .blackInk = 51, .associatedAlpha = true}},
        {"associated 16-bit strips",
         {.rowsPerStrip = 4, .bits = 16, .cmyk = true, .blackInk = 51, .associatedAlpha = true}},
        {"8-bit tiles in separate planes",
         {.tileWidth = 16, .tileHeight = 16, .separatePlanes = true, .cmyk = true, .blackInk = 51}},
        {"16-bit strips without alpha", {.rowsPerStrip = 8, .bits = 16, .cmyk = true, .blackInk = 51, .alpha = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QStringLiteral("inks.tif"), libtiffFile(picture, c.layout));
        EXPECT_EQ(file.pixelSize, QSizeF(40, 30));
        const QImage expected = complementOfInks(picture, c.layout.blackInk, c.layout.alpha);
        const QImage back = decoded(convert(file, OutputFormat::png).at(0).data);
        if (!c.layout.associatedAlpha) {
            EXPECT_EQ(firstDifference(back, expected).toStdString(), "");
            continue;
        }
        // Premultiplied inks keep less of a faint pixel's colour, and a colour is made of two of them (its own
        // and the black); the colour is undone, not darkened.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor want = expected.pixelColor(x, y);
                const int tolerance = 2 * (1 + 255 / want.alpha());
                ASSERT_TRUE(near(back.pixelColor(x, y), want, tolerance))
                    << x << "," << y << " is " << back.pixelColor(x, y).name(QColor::HexArgb).toStdString();
                ASSERT_EQ(back.pixelColor(x, y).alpha(), want.alpha()) << x << "," << y;
            }
        }
    }
}

// A CMYK profile that prints every ink mixture as the one Lab colour, so that its use shows in every pixel.
QByteArray cmykProfileOfOneColour(const cmsCIELab& colour)
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsUInt16Number encoded[3];
    cmsFloat2LabEncoded(encoded, &colour);
    std::vector<cmsUInt16Number> table;
    for (int entry = 0; entry < 16; ++entry)
        table.insert(table.end(), encoded, encoded + 3);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // A version 4 table holds its grid between curves; these leave the values as they are.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsUInt32Number size = 0;
    QByteArray bytes;
    if (cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(qsizetype(size));
        cmsSaveProfileToMem(profile, bytes.data(), &size);
    }
    cmsCloseProfile(profile);
    if (bytes.isEmpty())
        throw std::runtime_error("lcms could not write the profile");
    return bytes;
}

TEST_F(ImageConverterTest, ConvertsCmykTiffInksThroughTheirProfileKeepingAlpha)
{
    const QImage picture = halfTransparentGradient(20, 12);
    // Lab 50, 0, 0 is the sRGB grey 118. The black ink keeps every pixel away from bare paper, which colour
    // management keeps white whatever the profile says.
    const QByteArray profile = cmykProfileOfOneColour({50, 0, 0});
    for (const bool associated : {false, true}) {
        SCOPED_TRACE(associated ? "associated alpha" : "unassociated alpha");
        const DetectedFile file = identified(
            QStringLiteral("profiled.tif"),
            libtiffFile(picture, {.tileWidth = 16, .tileHeight = 16, .cmyk = true, .blackInk = 200,
                                  .associatedAlpha = associated, .iccProfile = profile}));
        const QImage back = decoded(convert(file, OutputFormat::png).at(0).data);
        ASSERT_EQ(back.size(), picture.size());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor want(118, 118, 118, picture.pixelColor(x, y).alpha());
                ASSERT_TRUE(near(back.pixelColor(x, y), want, 2))
                    << x << "," << y << " is " << back.pixelColor(x, y).name(QColor::HexArgb).toStdString();
            }
        }
    }
}

TEST_F(ImageConverterTest, RefusesTiledTiffsWhoseTilesLie)
{
    const QImage picture = halfTransparentGradient(16, 16);
    const QString undecodable = QStringLiteral("The selected picture or frame could not be decoded.");

    // A tile of 2048 pixels a side for a picture of 16 would cost 16 MB for 1 kB of picture.
    const DetectedFile huge = identified(QStringLiteral("huge.tif"),
                                         libtiffFile(picture, {.tileWidth = 2048, .tileHeight = 2048}));
    EXPECT_EQ(failureOf(huge, OutputFormat::png), undecodable);

    QByteArray pastTheEnd = libtiffFile(picture, {.tileWidth = 16, .tileHeight = 16});
    const qsizetype offset = tiffEntryValueOffset(pastTheEnd, TIFFTAG_TILEOFFSETS);
    pastTheEnd.replace(offset, 4, QByteArray("\x00\xFF\xFF\x7F", 4));
    EXPECT_EQ(failureOf(identified(QStringLiteral("past.tif"), pastTheEnd), OutputFormat::png), undecodable);

    // Compressed data cut short (uncompressed data libtiff measures for itself when its stated count is wrong).
    QByteArray truncated = libtiffFile(picture, {.tileWidth = 16, .tileHeight = 16});
    const qsizetype counts = tiffEntryValueOffset(truncated, TIFFTAG_TILEBYTECOUNTS);
    truncated.replace(counts, 4, QByteArray("\x10\x00\x00\x00", 4));
    EXPECT_EQ(failureOf(identified(QStringLiteral("short.tif"), truncated), OutputFormat::png), undecodable);
}

} // namespace
} // namespace sorvane::test
