/*
 * Converts a five-frame MNG to PNG, first whole and then by a page selection, and checks the names
 * and the pixels of the results. Each frame has a single colour that no other frame shares, so one
 * pixel tells which frame an artifact holds.
 */
#include "ImageConverterTestSupport.h"

#include "image/ImageSource.h"

namespace sorvane::test {
namespace {

// Gives all four quadrants one colour, so that quadrantImage can draw a plain frame.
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
    EXPECT_TRUE(source->framesBuildOnEarlierOnes());

    const std::vector<ConversionArtifact> all = convert(movie, OutputFormat::png);
    ASSERT_EQ(all.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        // Page numbers start at 1 and are padded to three digits: index 0 gives
        // movie-page-001.png.
        EXPECT_EQ(all[i].suggestedName, QStringLiteral("movie-page-%1.png").arg(i + 1, 3, 10, QLatin1Char('0')));
        const QImage frame = decoded(all[i].data);
        EXPECT_EQ(frame.size(), QSize(8, 4));
        EXPECT_EQ(frame.pixelColor(0, 0), colours[i]);
        EXPECT_EQ(frame.pixelColor(7, 3), colours[i]);
    }
    // A later selection reads the frames before it on the same source, and an earlier one after it starts over.
    const std::vector<ConversionArtifact> some = convert(movie, OutputFormat::png, withPages(QStringLiteral("4,2")));
    // The results follow page order, not the order of the selection "4,2", so some[0] is page 2
    // with colours[1] and some[1] is page 4 with colours[3].
    ASSERT_EQ(namesOf(some), (std::vector<QString>{QStringLiteral("movie-page-002.png"),
                                                   QStringLiteral("movie-page-004.png")}));
    EXPECT_EQ(decoded(some[0].data).pixelColor(3, 1), colours[1]);
    EXPECT_EQ(decoded(some[1].data).pixelColor(3, 1), colours[3]);
}

} // namespace
} // namespace sorvane::test
