/*
 * Builds HEIF files in memory, identifies them, converts the result to PNG and checks the decoded
 * pixels. One test covers files that hold several images: the count, the order they come out in
 * and the choice of one by page number. The other covers transfer curves, checking that a flat
 * picture of one code value comes out as the expected sRGB grey.
 */
#include "ImageConverterTestSupport.h"

#include "HeifFixtureBuilder.h"

namespace sorvane::test {
namespace {

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

TEST_F(ImageConverterTest, ReadsEveryTopLevelHeifImageWithThePrimaryFirst)
{
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    // The second argument is a zero-based index, so the 32 × 64 green image is the primary
    // although the red one is stored before it.
    const DetectedFile collection = identified(
        QStringLiteral("burst.heic"),
        heifCollection({solid(64, 32, red), solid(32, 64, green), solid(48, 48, blue)}, 1));
    EXPECT_EQ(collection.typeName, QStringLiteral("HEIC image"));
    EXPECT_EQ(collection.pageCount, 3);
    // Identification describes the picture the file shows: its primary image.
    EXPECT_EQ(collection.pixelSize, QSizeF(32, 64));

    const std::vector<ConversionArtifact> pngs = convert(collection, OutputFormat::png);
    ASSERT_EQ(namesOf(pngs), (std::vector<QString>{QStringLiteral("burst-page-001.png"),
                                                   QStringLiteral("burst-page-002.png"),
                                                   QStringLiteral("burst-page-003.png")}));
    // The primary moves to the front and the rest keep their stored order, so stored images 0, 1,
    // 2 come out as 1, 0, 2.
    const std::vector<std::pair<QSize, QColor>> expected{{{32, 64}, green}, {{64, 32}, red}, {{48, 48}, blue}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage image = decoded(pngs[i].data);
        EXPECT_EQ(image.size(), expected[i].first);
        EXPECT_TRUE(near(image.pixelColor(10, 10), expected[i].second, 6))
            << image.pixelColor(10, 10).name().toStdString();
    }
    const QImage last = decoded(convert(collection, OutputFormat::png, withPages(QStringLiteral("3"))).at(0).data);
    EXPECT_EQ(last.size(), QSize(48, 48));

    // One image is a still picture, as before.
    EXPECT_EQ(identified(QStringLiteral("one.heic"), heifCollection({solid(16, 16, red)}, 0)).pageCount, 1);
}

TEST_F(ImageConverterTest, ShowsPqAndHlgLightInSrgb)
{
    struct Case {
        const char* name;
        heif_transfer_characteristics transfer;
        std::uint16_t code;
        int grey;
    };
    // Codes are 10-bit, with 1023 as full scale. PQ at 50 cd/m² is 50 / 203 ≈ 0.246 of white,
    // which sRGB encodes as about 0.533, or 136 of 255. HLG code 512 comes to about 51 cd/m²,
    // hence 137. BT.709 is only rescaled: 512 / 1023 × 255 ≈ 128.
    const Case cases[] = {
        // 203 cd/m², the reference white, is sRGB's white; 50 cd/m² is a quarter of its light.
        {"PQ reference white", heif_transfer_characteristic_ITU_R_BT_2100_0_PQ, 594, 255},
        {"PQ 50 nits", heif_transfer_characteristic_ITU_R_BT_2100_0_PQ, 450, 136},
        {"PQ 1000 nits, clipped", heif_transfer_characteristic_ITU_R_BT_2100_0_PQ, 769, 255},
        {"PQ black", heif_transfer_characteristic_ITU_R_BT_2100_0_PQ, 0, 0},
        // HLG's 75 % signal is the reference white on a 1000 cd/m² screen.
        {"HLG reference white", heif_transfer_characteristic_ITU_R_BT_2100_0_HLG, 767, 255},
        {"HLG half signal", heif_transfer_characteristic_ITU_R_BT_2100_0_HLG, 512, 137},
        {"BT.709 transfer, not HDR", heif_transfer_characteristic_ITU_R_BT_709_5, 512, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QStringLiteral("hdr.heic"), hdrHeif(16, 16, c.code, c.transfer));
        const QImage image = decoded(convert(file, OutputFormat::png).at(0).data);
        const QColor colour = image.pixelColor(8, 8);
        EXPECT_TRUE(near(colour, QColor(c.grey, c.grey, c.grey), 3)) << colour.name().toStdString();
    }
}

} // namespace
} // namespace sorvane::test
