/*
 * Checks how animated MNG and PNG files turn into one picture per frame. Each test builds a file
 * in memory from small plain-coloured images, has it identified, converts it and compares single
 * pixels of the decoded results. A later frame can depend on those before it, so the tests also
 * convert chosen frames alone, and expect one damaged frame to spoil the later ones but not the
 * earlier. Frame counts are checked at identification, apart from decoding.
 */
#include "ImageConverterTestSupport.h"

#include "platform/image/ImageSource.h"

namespace sorvane::test {
namespace {

// Paints all four quadrants alike, so that any pixel of a frame tells which frame it came from.
Quadrants solid(QColor colour)
{
    return {colour, colour, colour, colour};
}

TEST_F(ImageConverterTest, ConvertsEveryFrameOfAnMngInOrder)
{
    const std::vector<QColor> colours{QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 255, 0), QColor(255, 255, 0),
                                      QColor(0, 255, 255)};
    std::vector<QImage> frames;
    for (const QColor& colour : colours)
        frames.push_back(quadrantImage(8, 4, solid(colour)));
    const DetectedFile movie = identified(QStringLiteral("movie.mng"), mngFile(8, 4, frames));
    ASSERT_EQ(movie.pageCount, 5);

    const std::optional<ImageSource> source = ImageSource::open(movie.url.path());
    ASSERT_TRUE(source);
    // Holds even though each frame here covers the whole 8 × 4 canvas.
    EXPECT_TRUE(source->framesBuildOnEarlierOnes());

    const std::vector<ConversionArtifact> all = convert(movie, OutputFormat::png);
    // Asserted, not just expected, because the loop below indexes the results by colour.
    ASSERT_EQ(all.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        // The number is padded to three digits: i = 0 gives movie-page-001.png.
        EXPECT_EQ(all[i].suggestedName, QStringLiteral("movie-page-%1.png").arg(i + 1, 3, 10, QLatin1Char('0')));
        const QImage frame = decoded(all[i].data);
        EXPECT_EQ(frame.size(), QSize(8, 4));
        EXPECT_EQ(frame.pixelColor(0, 0), colours[i]);
        EXPECT_EQ(frame.pixelColor(7, 3), colours[i]);
    }
    // A later selection reads the frames before it on the same source, and an earlier one after it starts over.
    const std::vector<ConversionArtifact> some = convert(movie, OutputFormat::png, withPages(QStringLiteral("4,2")));
    // Results come in file order, not in the order typed, and keep the frames' own numbers: "4,2"
    // gives 002 and then 004.
    ASSERT_EQ(namesOf(some), (std::vector<QString>{QStringLiteral("movie-page-002.png"),
                                                   QStringLiteral("movie-page-004.png")}));
    EXPECT_EQ(decoded(some[0].data).pixelColor(3, 1), colours[1]);
    EXPECT_EQ(decoded(some[1].data).pixelColor(3, 1), colours[3]);
}

QImage solidImage(int width, int height, QColor colour)
{
    // This format stores straight alpha, so halfOrange stays 200, 100, 50 at alpha 128.
    // Premultiplied storage would round 200 to 100 and give back 199.
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

const QColor red(255, 0, 0);
const QColor green(0, 255, 0);
const QColor halfBlue(0, 0, 255, 128);
const QColor halfOrange(200, 100, 50, 128);
const QString undecodable = QStringLiteral("The selected picture or frame could not be decoded.");

TEST_F(ImageConverterTest, ComposesAnimatedPngFramesWithTheirBlendingAndDisposal)
{
    // In APNG, disposal 1 clears the frame's area to transparency afterwards and 2 restores what
    // was there before; blending 1 draws over the canvas and 0 replaces it, alpha included. The
    // blue square covers pixels 2 to 5 each way and the green one 4 to 7, so the pixels read below
    // tell the effects apart.
    const std::vector<ApngFrame> frames{
        {.image = solidImage(8, 8, red)},
        {.image = solidImage(4, 4, halfBlue), .left = 2, .top = 2, .disposal = 1, .blending = 1},
        {.image = solidImage(2, 2, halfOrange), .blending = 0},
        {.image = solidImage(4, 4, green), .left = 4, .top = 4, .disposal = 2},
        {.image = solidImage(1, 1, green), .left = 0, .top = 7},
    };
    const DetectedFile animation = identified(QStringLiteral("anim.png"), apngFile(8, 8, frames));
    EXPECT_EQ(animation.typeName, QStringLiteral("PNG image"));
    EXPECT_EQ(animation.pageCount, 5);
    EXPECT_EQ(animation.pixelSize, QSizeF(8, 8));
    // A missing note becomes an empty string, which fails the check instead of reading an empty
    // optional.
    EXPECT_TRUE(animation.note.value_or(QString()).startsWith(QStringLiteral("Contains 5 frames or pages.")));

    const std::vector<ConversionArtifact> pngs = convert(animation, OutputFormat::png);
    ASSERT_EQ(pngs.size(), 5u);
    std::vector<QImage> shown;
    for (const ConversionArtifact& png : pngs)
        shown.push_back(decoded(png.data));
    EXPECT_EQ(shown[0].pixelColor(3, 3), red);
    // Half-transparent blue over opaque red.
    EXPECT_EQ(shown[1].pixelColor(3, 3), QColor(127, 0, 128));
    // Just outside the blue square, which starts at 2.
    EXPECT_EQ(shown[1].pixelColor(1, 1), red);
    // The blue square went back to transparency; the orange replaced what was under it, straight colour and
    // alpha exactly as stored.
    EXPECT_EQ(shown[2].pixelColor(3, 3).alpha(), 0);
    EXPECT_EQ(shown[2].pixelColor(1, 1), halfOrange);
    // Clearing the blue square touches only its own area, so the red at 6 stays.
    EXPECT_EQ(shown[2].pixelColor(6, 6), red);
    EXPECT_EQ(shown[3].pixelColor(6, 6), green);
    // The green square was undone to what lay under it before.
    EXPECT_EQ(shown[4].pixelColor(6, 6), red);
    EXPECT_EQ(shown[4].pixelColor(0, 7), green);
    EXPECT_EQ(shown[4].pixelColor(1, 1), halfOrange);

    // A frame asked for alone is drawn over the same earlier frames.
    EXPECT_EQ(decoded(convert(animation, OutputFormat::png, withPages(QStringLiteral("5"))).at(0).data), shown[4]);
}

TEST_F(ImageConverterTest, LeavesOutADefaultImageThatIsNoFrame)
{
    const DetectedFile animation = identified(
        QStringLiteral("anim.png"),
        apngFile(4, 4, {{.image = solidImage(4, 4, red)}, {.image = solidImage(4, 4, green)}},
                 {.separateDefaultImage = solidImage(4, 4, Qt::blue)}));
    // The blue default image is not counted; were it taken for a frame, there would be three pages
    // and the first would be blue.
    EXPECT_EQ(animation.pageCount, 2);
    const std::vector<ConversionArtifact> pngs = convert(animation, OutputFormat::png);
    ASSERT_EQ(namesOf(pngs), (std::vector<QString>{QStringLiteral("anim-page-001.png"),
                                                   QStringLiteral("anim-page-002.png")}));
    EXPECT_EQ(decoded(pngs[0].data).pixelColor(2, 2), red);
    EXPECT_EQ(decoded(pngs[1].data).pixelColor(2, 2), green);
}

TEST_F(ImageConverterTest, RefusesAnimatedPngFramesThatBreakTheFormat)
{
    // A full first frame and two quarters, the last one changed as each case says.
    const auto threeFrames = [](ApngFrame second, ApngFrame third, int firstLeft = 0) {
        return std::vector<ApngFrame>{{.image = solidImage(8, 8, red), .left = firstLeft}, std::move(second),
                                      std::move(third)};
    };
    const ApngFrame quarter{.image = solidImage(4, 4, green)};
    const ApngFrame lastQuarter{.image = solidImage(4, 4, green), .left = 4, .top = 4};
    const std::vector<ApngFrame> three = threeFrames(quarter, lastQuarter);
    struct Case {
        const char* name;
        QByteArray file;
        std::int64_t pageCount;
        // The first frame that cannot be read, counted from 1.
        int firstDamaged;
    };
    // Left 6 plus width 4 ends at 10 on a canvas 8 wide; top 4 plus height 4 still fits.
    const std::vector<ApngFrame> outside =
        threeFrames(quarter, {.image = solidImage(4, 4, green), .left = 6, .top = 4});
    const std::vector<ApngFrame> stretched =
        threeFrames({.image = solidImage(4, 4, green), .statedWidth = 9}, lastQuarter);
    // The stated 6 × 6 fits the canvas, so only the 4 × 4 of pixel data behind it gives the frame
    // away.
    const std::vector<ApngFrame> oversized =
        threeFrames({.image = solidImage(4, 4, green), .statedWidth = 6, .statedHeight = 6}, lastQuarter);
    // The first frame now spans 1 to 9, so not even frame 1 can be read.
    const std::vector<ApngFrame> partial = threeFrames(quarter, lastQuarter, 1);
    // Control and data chunks share one run of sequence numbers, and the first frame's data
    // carries none: 0 is frame 1's control, 1 and 2 are frame 2's control and data, 3 and 4 are
    // frame 3's. Skipping from 2 therefore hits frame 2's data, and from 3 frame 3's control.
    // Chopping 16 bytes takes the 12-byte end chunk and 4 bytes of the chunk before it.
    const Case cases[] = {
        {"a frame past the canvas's right edge", apngFile(8, 8, outside), 3, 3},
        {"a frame wider than the canvas", apngFile(8, 8, stretched), 3, 2},
        {"a frame larger than its data", apngFile(8, 8, oversized), 3, 2},
        {"a default image that does not fill the canvas", apngFile(8, 8, partial), 3, 1},
        {"a data chunk's skipped sequence number", apngFile(8, 8, three, {.sequenceSkipFrom = 2}), 3, 2},
        {"a control chunk's skipped sequence number", apngFile(8, 8, three, {.sequenceSkipFrom = 3}), 3, 3},
        {"a file cut short in the last frame's data", apngFile(8, 8, three).chopped(16), 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QStringLiteral("broken.png"), c.file);
        // The damage does not lower the count; it shows only when a frame is converted.
        EXPECT_EQ(file.pageCount, c.pageCount);
        for (int frame = 1; frame <= 3; ++frame) {
            const ConversionOptions one = withPages(QString::number(frame));
            // An empty string means success. With firstDamaged 2, frame 1 converts while 2 and 3
            // fail, frame 3 because it is drawn over frame 2.
            EXPECT_EQ(failureOf(file, OutputFormat::png, one), frame >= c.firstDamaged ? undecodable : QString())
                << "frame " << frame;
        }
        // Without a page selection the PDF needs all three frames, so one bad frame refuses the
        // whole file.
        EXPECT_EQ(failureOf(file, OutputFormat::pdf), undecodable);
    }
}

TEST_F(ImageConverterTest, CountsOnlyTheAnimatedPngFramesTheFileHolds)
{
    const std::vector<ApngFrame> two{{.image = solidImage(4, 4, red)}, {.image = solidImage(4, 4, green)}};
    // The lower of the stated and the held number counts: 4294967295 stated over two held gives 2.
    EXPECT_EQ(identified(QStringLiteral("more.png"), apngFile(4, 4, two, {.statedFrameCount = 0xFFFFFFFF})).pageCount,
              2);
    // Here the stated number is the lower one, so the second frame is left out.
    EXPECT_EQ(identified(QStringLiteral("fewer.png"), apngFile(4, 4, two, {.statedFrameCount = 1})).pageCount, 1);
}

} // namespace
} // namespace sorvane::test
