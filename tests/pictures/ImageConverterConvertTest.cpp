#include "ImageConverterTestSupport.h"

#include "HeifFixtureBuilder.h"
#include "TiffFixtureBuilder.h"

#include "platform/Cancellation.h"
#include "platform/image/ColorProfile.h"
#include "platform/pdf/PdfDocument.h"
#include "ProgramRun.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QThread>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stop_token>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::test {
namespace {

const QColor halfRed(200, 100, 50, 128);

// A picture with an opaque, a half-transparent and a fully transparent column.
QImage alphaColumns()
{
    // Columns as wide as JPEG's chroma blocks, so that coding one does not bleed into the next.
    QImage image(48, 16, QImage::Format_RGBA8888);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 48; ++x) {
            const QColor colour = x < 16 ? QColor(10, 20, 30, 255) : x < 32 ? halfRed : QColor(0, 0, 0, 0);
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

QColor overWhite(QColor colour)
{
    const auto channel = [&colour](int value) { return (value * colour.alpha() + 255 * (255 - colour.alpha()) + 127) / 255; };
    return QColor(channel(colour.red()), channel(colour.green()), channel(colour.blue()));
}

TEST_F(ImageConverterTest, FlattensJpegAndBmpOntoWhiteAndKeepsStraightAlphaElsewhere)
{
    const DetectedFile photo = identified(QStringLiteral("photo.png"), encodeWithQt(alphaColumns(), "png"));
    const std::vector<ConversionArtifact> jpeg = convert(photo, OutputFormat::jpeg);
    ASSERT_EQ(namesOf(jpeg), std::vector<QString>{QStringLiteral("photo.jpg")});
    const QImage flatJpeg = decoded(jpeg[0].data);
    EXPECT_TRUE(near(flatJpeg.pixelColor(40, 8), QColor(255, 255, 255), 3));
    EXPECT_TRUE(near(flatJpeg.pixelColor(24, 8), overWhite(halfRed), 6));

    const QImage bmp = decoded(convert(photo, OutputFormat::bmp).at(0).data);
    EXPECT_EQ(bmp.pixelColor(8, 8), QColor(10, 20, 30));
    EXPECT_EQ(bmp.pixelColor(24, 8), overWhite(halfRed));
    EXPECT_EQ(bmp.pixelColor(40, 8), QColor(255, 255, 255));

    // PNG gives back the straight colour of a half-transparent pixel exactly; premultiplied values written as
    // straight ones would come back darker.
    const QImage png = decoded(convert(photo, OutputFormat::png).at(0).data);
    EXPECT_EQ(png.pixelColor(24, 8), halfRed);
    EXPECT_EQ(png.pixelColor(40, 8).alpha(), 0);
    EXPECT_EQ(png.pixelColor(8, 8), QColor(10, 20, 30));

    // The TIFF is uncompressed, so its samples can be read as they stand: straight, not premultiplied
    // (which would be 100, 50, 25).
    const QByteArray tiff = convert(photo, OutputFormat::tiff).at(0).data;
    EXPECT_TRUE(tiff.contains(QByteArray("\xC8\x64\x32\x80", 4)));
    EXPECT_EQ(decoded(tiff).pixelColor(40, 8).alpha(), 0);
    // Read back by the converter itself, the straight samples stay exact.
    const QImage again = decoded(convert(identified(QStringLiteral("again.tiff"), tiff), OutputFormat::png).at(0).data);
    EXPECT_EQ(again.pixelColor(24, 8), halfRed);
    EXPECT_EQ(again.pixelColor(8, 8), QColor(10, 20, 30));
}

// A picture in a folder whose name is not UTF-8 is decoded from its own bytes, whichever decoder reads its type
// (Qt's readers among them, which are handed the open file rather than its name).
TEST_F(ImageConverterTest, DecodesPicturesInAFolderWhoseNameIsNotUtf8)
{
    const QByteArray folder = QFile::encodeName(path(QString())) + "/caf\xE9";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // Removed by its bytes: the temporary folder's own clean-up reads names as text and cannot name these.
    std::vector<QByteArray> written;
    const std::unique_ptr<void, std::function<void(void*)>> removal(&written, [&](void*) {
        for (const QByteArray& file : written)
            ::unlink(file.constData());
        ::rmdir(folder.constData());
    });
    const QImage picture = quadrantImage(16, 12);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"still.png", encodeWithQt(picture, "png")},
        {"photo.jpg", encodeWithQt(picture, "jpeg", 100)},
        {"picture.tga", tgaFile(picture)},
        {"picture.tiff", tiffFile({TiffPage{picture}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray native = folder + '/' + c.name;
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        written.push_back(native);
        ASSERT_EQ(::write(fd, c.bytes.constData(), size_t(c.bytes.size())), c.bytes.size());
        ::close(fd);
        const std::optional<DetectedFile> file = ImageConverter::identify(FileUrl::fromNativePath(native));
        ASSERT_TRUE(file.has_value());
        const std::vector<ConversionArtifact> png = convert(*file, OutputFormat::png);
        ASSERT_EQ(png.size(), 1U);
        const QImage back = decoded(png[0].data);
        EXPECT_EQ(back.size(), picture.size());
        EXPECT_TRUE(near(back.pixelColor(2, 2), picture.pixelColor(2, 2), 8));
    }
}

TEST_F(ImageConverterTest, RoundTripsHeicWithItsAlpha)
{
    const DetectedFile photo = identified(QStringLiteral("photo.png"), encodeWithQt(alphaColumns(), "png"));
    const std::vector<ConversionArtifact> heic = convert(photo, OutputFormat::heic);
    ASSERT_EQ(namesOf(heic), std::vector<QString>{QStringLiteral("photo.heic")});

    const DetectedFile back = identified(QStringLiteral("back.heic"), heic[0].data);
    EXPECT_EQ(back.typeName, QStringLiteral("HEIC image"));
    EXPECT_EQ(back.pixelSize, QSizeF(48, 16));
    const QImage image = decoded(convert(back, OutputFormat::png).at(0).data);
    ASSERT_EQ(image.size(), QSize(48, 16));
    EXPECT_TRUE(near(image.pixelColor(8, 8), QColor(10, 20, 30), 12));
    EXPECT_TRUE(near(image.pixelColor(24, 8), halfRed, 12));
    EXPECT_LE(image.pixelColor(40, 8).alpha(), 8);
}

TEST_F(ImageConverterTest, EncodesTallPicturesInStripsThatJoinIntoOnePicture)
{
    // Tall enough for several strips of both encoders; every row differs, so a strip out of place shows.
    QImage tall(40, 700, QImage::Format_RGBA8888);
    for (int y = 0; y < tall.height(); ++y)
        for (int x = 0; x < tall.width(); ++x)
            tall.setPixelColor(x, y, QColor(y * 255 / 699, 255 - y / 3, x * 6, 255));
    const DetectedFile file = identified(QStringLiteral("tall.png"), encodeWithQt(tall, "png"));
    EXPECT_EQ(decoded(convert(file, OutputFormat::png).at(0).data), tall);
    const QByteArray jpeg = convert(file, OutputFormat::jpeg).at(0).data;
    // The strips restart the scan, each at its own marker.
    EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xDD\x00\x04", 4)));
    EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xD1", 2)));
    const QImage back = decoded(jpeg);
    ASSERT_EQ(back.size(), tall.size());
    for (const int y : {0, 255, 256, 300, 511, 512, 699})
        EXPECT_TRUE(near(back.pixelColor(20, y), tall.pixelColor(20, y), 12)) << y;
}

// Where each stored corner shows once the picture is upright: upright top-left, top-right, bottom-left,
// bottom-right, as indices into {stored top-left, top-right, bottom-left, bottom-right}.
constexpr std::array<std::array<int, 4>, 9> uprightCorners{{
    {},
    {0, 1, 2, 3},
    {1, 0, 3, 2}, // mirrored left to right
    {3, 2, 1, 0}, // half a turn
    {2, 3, 0, 1}, // mirrored top to bottom
    {0, 2, 1, 3}, // transposed
    {2, 0, 3, 1}, // a quarter turn clockwise
    {3, 1, 2, 0}, // transversed
    {1, 3, 0, 2}, // a quarter turn anticlockwise
}};

TEST_F(ImageConverterTest, TurnsEveryOrientationUpright)
{
    const Quadrants colours;
    const QColor stored[] = {colours.topLeft, colours.topRight, colours.bottomLeft, colours.bottomRight};
    const QImage picture = quadrantImage(40, 30, colours);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const DetectedFile png = identified(QStringLiteral("turned.png"), pngWithOrientation(picture, orientation));
        const QImage upright = decoded(convert(png, OutputFormat::png).at(0).data);
        const QSize size = orientation >= 5 ? QSize(30, 40) : QSize(40, 30);
        ASSERT_EQ(upright.size(), size);
        const QPoint corners[] = {{1, 1}, {size.width() - 2, 1}, {1, size.height() - 2},
                                  {size.width() - 2, size.height() - 2}};
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_EQ(upright.pixelColor(corners[corner]), stored[uprightCorners[orientation][corner]]) << corner;
    }
    // The same through a JPEG's EXIF block, within the loss of JPEG coding.
    const DetectedFile jpeg = identified(QStringLiteral("turned.jpg"), jpegWithExifOrientation(picture, 6));
    const QImage upright = decoded(convert(jpeg, OutputFormat::png).at(0).data);
    ASSERT_EQ(upright.size(), QSize(30, 40));
    EXPECT_TRUE(near(upright.pixelColor(3, 3), colours.bottomLeft, 24));
    EXPECT_TRUE(near(upright.pixelColor(26, 36), colours.topRight, 24));
    // An orientation outside 1 to 8 counts as 1.
    const DetectedFile odd = identified(QStringLiteral("odd.png"), pngWithOrientation(picture, 0x10005));
    EXPECT_EQ(decoded(convert(odd, OutputFormat::png).at(0).data).pixelColor(1, 1), colours.topLeft);
}

QSizeF pdfPageSize(const QByteArray& pdf, const QString& file, int page = 0)
{
    writeFile(file, pdf);
    const std::optional<PdfDocument> document = PdfDocument::open(file);
    if (!document)
        return {};
    const std::optional<PdfPageGeometry> geometry = document->pageGeometry(page);
    return geometry ? geometry->cropBoxSize : QSizeF();
}

TEST_F(ImageConverterTest, SizesPdfPagesByTheStatedResolution)
{
    const QImage strip = quadrantImage(3000, 400);
    const struct {
        const char* name;
        std::uint32_t numerator, denominator;
        std::uint16_t unit;
        double widthPoints;
    } cases[] = {
        {"300 dpi", 300, 1, 2, 720},
        {"0 dpi", 0, 1, 2, 3000},
        {"10000 dpi", 10000, 1, 2, 3000},
        {"9600 dpi", 9600, 1, 2, 22.5},
        {"missing", 0, 0, 2, 3000},
        {"no unit", 300, 1, 1, 3000},
        {"100 per centimetre", 100, 1, 3, 3000 * 72 / 254.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QStringLiteral("strip.tiff"),
                                             tiffFile({{strip, c.numerator, c.denominator, c.unit}}));
        const std::vector<ConversionArtifact> pdf = convert(file, OutputFormat::pdf);
        ASSERT_EQ(namesOf(pdf), std::vector<QString>{QStringLiteral("strip.pdf")});
        EXPECT_NEAR(pdfPageSize(pdf[0].data, path(QStringLiteral("strip.pdf"))).width(), c.widthPoints, 0.01);
    }

    // JFIF density, PNG pHYs and BMP pixels per metre, as Qt's writers state them.
    QImage dense = quadrantImage(3000, 400);
    dense.setDotsPerMeterX(11811);
    dense.setDotsPerMeterY(11811);
    for (const char* format : {"jpeg", "png", "bmp"}) {
        SCOPED_TRACE(format);
        const DetectedFile file = identified(QStringLiteral("dense.") + QLatin1String(format),
                                             encodeWithQt(format == QByteArrayView("png") ? dense : dense.convertToFormat(QImage::Format_RGB32), format));
        EXPECT_NEAR(pdfPageSize(convert(file, OutputFormat::pdf).at(0).data, path(QStringLiteral("dense.pdf"))).width(),
                    720, 0.5);
    }

    // 1000 pixels at 1 DPI would be a page 72,000 points wide.
    const DetectedFile sparse =
        identified(QStringLiteral("sparse.tiff"), tiffFile({{quadrantImage(1000, 2), 1, 1, 2}}));
    EXPECT_EQ(failureOf(sparse, OutputFormat::pdf),
              QStringLiteral("The picture\u2019s resolution metadata would create an invalid or excessively large PDF "
                             "page. Save it with a normal image resolution before converting to PDF."));
    EXPECT_EQ(failureOf(sparse, OutputFormat::png), QString());
}

TEST_F(ImageConverterTest, WritesOnePdfPagePerFrameWithoutLoss)
{
    const QImage first = quadrantImage(40, 30);
    const QImage second = quadrantImage(20, 10, {Qt::cyan, Qt::magenta, Qt::white, Qt::black});
    const DetectedFile tiff = identified(QStringLiteral("pages.tiff"), tiffFile({{first}, {second}}));
    const std::vector<ConversionArtifact> pdf = convert(tiff, OutputFormat::pdf);
    ASSERT_EQ(namesOf(pdf), std::vector<QString>{QStringLiteral("pages.pdf")});
    const QString file = path(QStringLiteral("pages.pdf"));
    writeFile(file, pdf[0].data);
    const ProgramRun info = runProgram({.executable = QStringLiteral("/usr/bin/pdfinfo"), .arguments = {file}});
    EXPECT_TRUE(info.standardOutput.contains("Creator:         Sorvane\n")) << info.standardOutput.toStdString();
    std::optional<PdfDocument> document = PdfDocument::open(file);
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ(document->pageCount(), 2);
    EXPECT_EQ(document->pageGeometry(0)->cropBoxSize, QSizeF(40, 30));
    EXPECT_EQ(document->pageGeometry(1)->cropBoxSize, QSizeF(20, 10));
    const QImage page = document->render(1, {.scale = 1, .pixelSize = QSize(20, 10)});
    EXPECT_EQ(page.pixelColor(2, 2), QColor(Qt::cyan));
    EXPECT_EQ(page.pixelColor(17, 7), QColor(Qt::black));
}

TEST_F(ImageConverterTest, ComposesGifFramesWithTheirDisposal)
{
    // Frame 1 fills the screen red and stays; frame 2 puts green in the top-left quarter and is then removed
    // to the background; frame 3 puts blue in the bottom-right quarter.
    const DetectedFile gif = identified(
        QStringLiteral("anim.gif"), gifFile(8, 8, {{0, 0, 8, 8, 1, 1}, {0, 0, 4, 4, 2, 2}, {4, 4, 4, 4, 3, 1}}));
    const std::vector<ConversionArtifact> all = convert(gif, OutputFormat::png);
    ASSERT_EQ(namesOf(all), (std::vector<QString>{QStringLiteral("anim-page-001.png"),
                                                  QStringLiteral("anim-page-002.png"),
                                                  QStringLiteral("anim-page-003.png")}));
    const QImage second = decoded(all[1].data);
    EXPECT_EQ(second.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(second.pixelColor(6, 6), QColor(255, 0, 0));
    const QImage third = decoded(all[2].data);
    // What the second frame's disposal cleared shows through: transparent, as browsers show it.
    EXPECT_EQ(third.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(third.pixelColor(6, 1), QColor(255, 0, 0));
    EXPECT_EQ(third.pixelColor(6, 6), QColor(0, 0, 255));
    // Where no frame has drawn yet the screen is transparent too, not its background colour.
    const DetectedFile half = identified(QStringLiteral("half.gif"), gifFile(8, 8, {{0, 0, 4, 8, 2, 1}}));
    const QImage left = decoded(convert(half, OutputFormat::png).at(0).data);
    EXPECT_EQ(left.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(left.pixelColor(6, 1).alpha(), 0);

    EXPECT_EQ(namesOf(convert(gif, OutputFormat::png, withPages(QStringLiteral("2")))),
              std::vector<QString>{QStringLiteral("anim-page-002.png")});
    // Asking for an earlier frame after a later one starts the reading again.
    EXPECT_EQ(decoded(convert(gif, OutputFormat::png, withPages(QStringLiteral("1,3"))).at(0).data).pixelColor(1, 1),
              QColor(255, 0, 0));
}

TEST_F(ImageConverterTest, ComposesAnimatedWebpFramesOnTheCanvas)
{
    QImage patch(8, 6, QImage::Format_RGBA8888);
    patch.fill(QColor(255, 0, 255));
    const DetectedFile webp = identified(QStringLiteral("anim.webp"),
                                         animatedWebp(16, 12, {{quadrantImage(16, 12)}, {patch, 6, 4}}));
    const std::vector<ConversionArtifact> frames = convert(webp, OutputFormat::png);
    ASSERT_EQ(frames.size(), 2u);
    const QImage first = decoded(frames[0].data);
    const QImage second = decoded(frames[1].data);
    ASSERT_EQ(second.size(), QSize(16, 12));
    EXPECT_EQ(first.pixelColor(7, 5), QColor(255, 0, 0));
    EXPECT_EQ(second.pixelColor(7, 5), QColor(255, 0, 255));
    // What the second frame does not cover still shows the first.
    EXPECT_EQ(second.pixelColor(1, 1), QColor(255, 0, 0));
    EXPECT_EQ(second.pixelColor(15, 11), QColor(255, 255, 0));
}

TEST_F(ImageConverterTest, ConvertsEmbeddedProfilesToSrgb)
{
    // Red and green primaries swapped: what the file calls full red is sRGB green.
    const QColorSpace swapped(QPointF(0.3127, 0.3290), QPointF(0.30, 0.60), QPointF(0.64, 0.33),
                              QPointF(0.15, 0.06), QColorSpace::TransferFunction::SRgb);
    ASSERT_TRUE(swapped.isValid());
    QImage red(8, 8, QImage::Format_RGBA8888);
    red.fill(QColor(255, 0, 0));
    red.setColorSpace(swapped);
    for (const char* format : {"png", "jpeg"}) {
        SCOPED_TRACE(format);
        const QImage source = format == QByteArrayView("jpeg") ? red.convertToFormat(QImage::Format_RGB32) : red;
        const DetectedFile file = identified(QStringLiteral("swapped.") + QLatin1String(format), encodeWithQt(source, format));
        const QColor colour = decoded(convert(file, OutputFormat::png).at(0).data).pixelColor(4, 4);
        EXPECT_GT(colour.green(), 200);
        EXPECT_LT(colour.red(), 60);
    }
}

TEST(ImageConverterColour, BuildsProfilesFromStatedPrimariesAndCurves)
{
    // What HEIF files state as code points rather than a profile: sRGB's own numbers change nothing, swapped
    // red and green primaries swap the colours, a linear curve lightens mid-grey.
    const QPointF white(0.3127, 0.3290), red(0.64, 0.33), green(0.30, 0.60), blue(0.15, 0.06);
    const auto converted = [](QColor colour, const QByteArray& profile) {
        QImage image(2, 2, QImage::Format_RGBA8888);
        image.fill(colour);
        ImageConverter::sRGB().convertFromEmbedded(image, profile);
        return image.pixelColor(1, 1);
    };
    using Curve = ColorProfile::TransferCurve;
    const QByteArray same = ColorProfile::iccProfileFor({white, red, green, blue}, Curve::sRGB);
    const QByteArray swapped = ColorProfile::iccProfileFor({white, green, red, blue}, Curve::sRGB);
    const QByteArray linear = ColorProfile::iccProfileFor({white, red, green, blue}, Curve::linear);
    ASSERT_FALSE(same.isEmpty());
    EXPECT_TRUE(near(converted(QColor(200, 100, 50), same), QColor(200, 100, 50), 2));
    const QColor fromSwapped = converted(QColor(255, 0, 0), swapped);
    EXPECT_GT(fromSwapped.green(), 200);
    EXPECT_LT(fromSwapped.red(), 60);
    EXPECT_TRUE(near(converted(QColor(128, 128, 128, 77), linear), QColor(188, 188, 188, 77), 3));
}

TEST_F(ImageConverterTest, ConvertsAStatedGammaToSrgb)
{
    // Gamma 1.0 (linear samples) and no profile: linear mid-grey is a light grey in sRGB.
    QImage grey(8, 8, QImage::Format_RGBA8888);
    grey.fill(QColor(128, 128, 128));
    QByteArray gamma;
    putBig(gamma, 100000, 4);
    const DetectedFile linear = identified(QStringLiteral("linear.png"), withPngChunk(encodeWithQt(grey, "png"), "gAMA", gamma));
    const QColor colour = decoded(convert(linear, OutputFormat::png).at(0).data).pixelColor(4, 4);
    EXPECT_TRUE(near(colour, QColor(188, 188, 188), 3)) << colour.red();
}

TEST_F(ImageConverterTest, ConvertsDeepSamplesThroughTheirProfileAtFullDepth)
{
    // A dark ramp of linear light, 0 to 1/16 over 256 columns: sRGB spreads it over about 70 levels, samples
    // cut to 8 bits before the profile's curve over 17.
    QImage ramp(256, 2, QImage::Format_RGBA64);
    for (int y = 0; y < ramp.height(); ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(ramp.scanLine(y));
        for (int x = 0; x < ramp.width(); ++x) {
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = std::uint16_t(x * 16);
            row[x * 4 + 3] = 65535;
        }
    }
    const QByteArray linear = QColorSpace(QColorSpace::SRgbLinear).iccProfile();
    QImage tagged = ramp;
    tagged.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    const struct {
        const char* name;
        QByteArray bytes;
        int fewestLevels;
    } cases[] = {
        {"ramp.png", encodeWithQt(tagged, "png"), 60},
        {"ramp.tif", libtiffFile(ramp, {.bits = 16, .alpha = false, .iccProfile = linear}), 60},
        // Ten bits, coded with loss.
        {"ramp.heic", deepHeif(ramp, linear), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = decoded(convert(identified(QString::fromLatin1(c.name), c.bytes), OutputFormat::png).at(0).data);
        std::set<int> levels;
        for (int x = 0; x < image.width(); ++x)
            levels.insert(image.pixelColor(x, 0).red());
        EXPECT_GE(int(levels.size()), c.fewestLevels);
    }
}

// A 16 × 8 CMYK JPEG as graphics applications write it (Adobe marker, inverted samples): the left half pure
// cyan ink, the right half pure black ink.
const char* const adobeCmykJpeg =
    "ffd8ffee000e41646f626500640000000000ffdb00430002010101010102010101020202020204030202020205040403"
    "04060506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0affc000140800080010"
    "044311004d11005911004b1100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc4"
    "00b5100002010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c115"
    "52d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a63646566"
    "6768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2"
    "c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda000e0443004d005900"
    "4b00003f00fe7febf7f2bf7f2bf7f2bfbfca28afe00ebfffd9";

TEST_F(ImageConverterTest, ConvertsCmykJpegInks)
{
    const DetectedFile cmyk = identified(QStringLiteral("inks.jpg"), QByteArray::fromHex(adobeCmykJpeg));
    EXPECT_EQ(cmyk.pixelSize, QSizeF(16, 8));
    const QImage image = decoded(convert(cmyk, OutputFormat::png).at(0).data);
    EXPECT_TRUE(near(image.pixelColor(2, 4), QColor(0, 255, 255), 40));
    EXPECT_TRUE(near(image.pixelColor(13, 4), QColor(0, 0, 0), 40));
}

// The luminance quantisation table of a baseline JPEG, in the file's order.
QByteArray luminanceTable(const QByteArray& jpeg)
{
    for (qsizetype at = 2; at + 4 < jpeg.size();) {
        const int marker = std::uint8_t(jpeg[at + 1]);
        const int length = std::uint8_t(jpeg[at + 2]) * 256 + std::uint8_t(jpeg[at + 3]);
        if (marker == 0xDB && jpeg[at + 4] == 0)
            return jpeg.mid(at + 5, 64);
        at += 2 + length;
    }
    return {};
}

TEST_F(ImageConverterTest, EncodesJpegAtTheClampedQuality)
{
    const DetectedFile photo = identified(QStringLiteral("q.png"), encodeWithQt(quadrantImage(16, 16), "png"));
    const auto tableAt = [&](double quality) {
        ConversionOptions options;
        options.quality = quality;
        return luminanceTable(convert(photo, OutputFormat::jpeg, options).at(0).data);
    };
    // The standard tables scaled: quality 100 makes every step 1, the lowest quality every step 255, and 88
    // makes the DC step 16 × 24 / 100, rounded.
    EXPECT_EQ(tableAt(1.5), QByteArray(64, char(1)));
    EXPECT_EQ(tableAt(1.0), QByteArray(64, char(1)));
    EXPECT_EQ(tableAt(-0.2), QByteArray(64, char(255)));
    EXPECT_EQ(tableAt(0.88).at(0), char(4));
    EXPECT_EQ(tableAt(std::numeric_limits<double>::quiet_NaN()), tableAt(0.88));
    EXPECT_EQ(tableAt(std::numeric_limits<double>::infinity()), tableAt(0.88));
    EXPECT_NE(tableAt(0.5), tableAt(0.88));
}

TEST_F(ImageConverterTest, ConvertsEveryFrameOfATiff)
{
    const DetectedFile tiff = identified(QStringLiteral("scan.tif"),
                                         tiffFile({{quadrantImage(40, 30)}, {quadrantImage(20, 10), 0, 0, 2, 6}}));
    const std::vector<ConversionArtifact> pages = convert(tiff, OutputFormat::tiff);
    ASSERT_EQ(namesOf(pages), (std::vector<QString>{QStringLiteral("scan-page-001.tiff"),
                                                    QStringLiteral("scan-page-002.tiff")}));
    EXPECT_EQ(decoded(pages[0].data).size(), QSize(40, 30));
    // The second page states orientation 6 and comes out upright.
    EXPECT_EQ(decoded(pages[1].data).size(), QSize(10, 20));
}

TEST_F(ImageConverterTest, GivesEveryTiffPageTheSameBytesWhetherAloneOrAmongOthers)
{
    std::vector<TiffPage> pages;
    for (int i = 0; i < 9; ++i)
        pages.push_back({quadrantImage(12 + i, 8, {QColor(20 * i, 0, 0), Qt::green, Qt::blue, QColor(0, 0, 20 * i)})});
    const DetectedFile tiff = identified(QStringLiteral("pages.tiff"), tiffFile(pages));
    const std::vector<ConversionArtifact> all = convert(tiff, OutputFormat::png);
    ASSERT_EQ(all.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const std::vector<ConversionArtifact> alone = convert(tiff, OutputFormat::png, withPages(QString::number(i + 1)));
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(all[std::size_t(i)].suggestedName, alone[0].suggestedName);
        EXPECT_EQ(all[std::size_t(i)].data, alone[0].data);
        EXPECT_EQ(decoded(alone[0].data).width(), 12 + i);
    }
}

TEST_F(ImageConverterTest, RefusesRequestsOutsideTheLimits)
{
    const DetectedFile small = identified(QStringLiteral("small.png"), encodeWithQt(quadrantImage(4, 4), "png"));
    EXPECT_EQ(failureOf(small, OutputFormat::txt), QStringLiteral("Choose an image format or PDF for this picture."));
    EXPECT_EQ(failureOf(small, OutputFormat::mp4), QStringLiteral("Choose an image format or PDF for this picture."));
    EXPECT_EQ(failureOf(small, OutputFormat::png, withPages(QStringLiteral("2"))),
              QStringLiteral("Enter pages such as 1, 3-5, using page numbers from 1 to 1."));

    const QString hundredMegapixels = QStringLiteral(
        "This picture exceeds the 100-megapixel conversion limit. Use a smaller image or lower PDF resolution.");
    const struct {
        const char* name;
        QByteArray bytes;
        QString pages;
        QString sentence;
    } cases[] = {
        {"huge.png", pngHeaderOnly(11000, 11000), {}, hundredMegapixels},
        {"tall.png", pngHeaderOnly(40000, 10), {}, hundredMegapixels},
        {"three.gif", gifFile(10000, 8000, {{0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}, {0, 0, 1, 1, 1}}), {},
         QStringLiteral("These frames are too large to prepare together. Convert a smaller page range.")},
        {"empty.png", pngHeaderOnly(100, 100), {}, QStringLiteral("The selected picture or frame could not be decoded.")},
        {"many.gif", gifFile(1, 1, std::vector<GifFrame>(1001, GifFrame{0, 0, 1, 1, 1})), {},
         QStringLiteral("Choose 1,000 or fewer frames per conversion.")},
        // The sizes of an icon's pictures are their own headers', which the limits see before anything is decoded.
        {"hidden.ico", icoFile({{pngHeaderOnly(15000, 15000), 0, 0}}), {}, hundredMegapixels},
        {"hidden.icns", icnsFile({{"ic07", pngHeaderOnly(15000, 15000)}}), {}, hundredMegapixels},
        {"four.ico", icoFile(std::vector<IcoEntry>(4, IcoEntry{pngHeaderOnly(9000, 9000), 0, 0})), {},
         QStringLiteral("These frames are too large to prepare together. Convert a smaller page range.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(identified(QString::fromLatin1(c.name), c.bytes), OutputFormat::png, withPages(c.pages)),
                  c.sentence);
    }
    // Two of the three large frames stay within the total; the 1,000 frames a selection may hold pass.
    EXPECT_EQ(failureOf(identified(QStringLiteral("many.gif"), gifFile(1, 1, std::vector<GifFrame>(1001, GifFrame{0, 0, 1, 1, 1}))),
                        OutputFormat::bmp, withPages(QStringLiteral("2-1001"))),
              QString());
}

TEST_F(ImageConverterTest, RefusesFramesWhoseDataDoesNotMatchTheirHeader)
{
    // A canvas header that promises 20 × 20 over a 16 × 12 picture.
    QByteArray still = encodeWithQt(quadrantImage(16, 12), "webp", 100);
    QByteArray vp8x(1, '\x10');
    vp8x.append(3, '\0');
    putLittle(vp8x, 19, 3);
    putLittle(vp8x, 19, 3);
    const QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) + webpImageChunks(still);
    QByteArray lying("RIFF");
    putLittle(lying, std::uint32_t(body.size()), 4);
    lying += body;
    EXPECT_EQ(identified(QStringLiteral("lying.webp"), lying).pixelSize, QSizeF(20, 20));

    const QImage picture = quadrantImage(64, 64);
    const QByteArray png = encodeWithQt(picture, "png");
    const QByteArray bmp = encodeWithQt(picture.convertToFormat(QImage::Format_RGB32), "bmp");
    const QByteArray gif = gifFile(64, 64, {{0, 0, 64, 64, 1}});
    // A baseline JPEG whose scan, not its tables, is cut: every pixel differs, so the scan is most of the file.
    QImage busy(128, 128, QImage::Format_RGB32);
    for (int y = 0; y < busy.height(); ++y)
        for (int x = 0; x < busy.width(); ++x)
            busy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x * 5 + y * 23) % 256));
    const QByteArray jpeg = encodeWithQt(busy, "jpeg", 90);
    // A 300 × 300 header over a few bytes of pixels.
    QByteArray claimingBmp = bmp.left(70);
    for (const int at : {18, 22})
        claimingBmp.replace(at, 4, QByteArray("\x2C\x01\x00\x00", 4));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"lying.webp", lying},
        // Data that ends before the pixels do.
        {"cut.png", png.left(png.size() / 2)},
        {"cut.bmp", bmp.left(64)},
        {"half.bmp", bmp.left(bmp.size() / 2)},
        {"half.gif", gif.left(gif.size() / 2)},
        {"half.jpg", jpeg.left(jpeg.size() / 2)},
        // A header claiming far more pixels than the file could code, refused before their memory is spent.
        {"claims.bmp", claimingBmp},
        {"claims.jpg", jpegClaimingSize(10000, 10000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(identified(QString::fromLatin1(c.name), c.bytes), OutputFormat::jpeg),
                  QStringLiteral("The selected picture or frame could not be decoded."));
    }
}

TEST_F(ImageConverterTest, RefusesAFrameWhoseHeaderStatesNoSize)
{
    // The second page's width tag is renamed to an unknown tag, so that page states no width.
    QByteArray tiff = tiffFile({{quadrantImage(8, 8)}, {quadrantImage(8, 8)}});
    const auto readPointer = [&tiff](qsizetype at) {
        qsizetype value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | std::uint8_t(tiff[at + i]);
        return value;
    };
    const qsizetype first = readPointer(4);
    const qsizetype second = readPointer(first + 2 + std::uint8_t(tiff[first]) * 12);
    ASSERT_EQ(std::uint8_t(tiff[second + 2]), 0x00);
    ASSERT_EQ(std::uint8_t(tiff[second + 3]), 0x01); // tag 256, little-endian
    tiff[second + 2] = char(0xFF);
    tiff[second + 3] = char(0x00);
    const DetectedFile file = identified(QStringLiteral("half.tiff"), tiff);
    EXPECT_EQ(file.pageCount, 2);
    EXPECT_EQ(failureOf(file, OutputFormat::png, withPages(QStringLiteral("1"))), QString());
    EXPECT_EQ(failureOf(file, OutputFormat::png), QStringLiteral("The selected image frame is damaged."));
}

TEST_F(ImageConverterTest, EndsWithTheReadSentenceWhenThePictureIsGone)
{
    const DetectedFile gone = identified(QStringLiteral("gone.png"), encodeWithQt(quadrantImage(4, 4), "png"));
    ASSERT_TRUE(QFile::remove(gone.url.path()));
    EXPECT_EQ(failureOf(gone, OutputFormat::png),
              QStringLiteral("The picture could not be read. It may be damaged or no longer available."));
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

TEST_F(ImageConverterTest, LeavesNoDescriptorOpenAfterAFailure)
{
    const QByteArray png = encodeWithQt(quadrantImage(64, 64), "png");
    const DetectedFile cut = identified(QStringLiteral("cut.png"), png.left(png.size() / 2));
    const DetectedFile lying = identified(QStringLiteral("lying.png"), pngHeaderOnly(100, 100));
    const DetectedFile good = identified(QStringLiteral("good.jpg"),
                                         encodeWithQt(quadrantImage(8, 8).convertToFormat(QImage::Format_RGB32), "jpeg"));
    failureOf(good, OutputFormat::heic); // loads every library once, before counting
    const int before = openDescriptors();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(failureOf(cut, OutputFormat::png).isEmpty());
        EXPECT_FALSE(failureOf(lying, OutputFormat::jpeg).isEmpty());
        EXPECT_FALSE(failureOf(good, OutputFormat::png, withPages(QStringLiteral("7"))).isEmpty());
        EXPECT_TRUE(failureOf(good, OutputFormat::pdf).isEmpty());
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(ImageConverterTest, StopsWhenCancelled)
{
    const DetectedFile photo = identified(QStringLiteral("photo.png"), encodeWithQt(quadrantImage(8, 8), "png"));
    {
        std::stop_source stop;
        stop.request_stop();
        const CancellationScope scope(stop.get_token());
        EXPECT_THROW(convert(photo, OutputFormat::png), CancellationError);
    }
    // A thread asked to stop ends with the converter's own sentence.
    QString sentence;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(1);
        sentence = failureOf(photo, OutputFormat::png);
    }));
    thread->start();
    thread->requestInterruption();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(sentence, QStringLiteral("Conversion canceled."));
}

} // namespace
} // namespace sorvane::test

// The sanitizer build's leak checker passes over the HEVC encoder's global state through the project's list,
// tests/sanitizer/lsan.supp, which the sanitizer test preset names.
