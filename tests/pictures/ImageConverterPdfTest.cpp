/*
 * Builds PDFs, renders them through the picture converter and checks the resulting pixels, sizes,
 * names and error sentences. Page specs become a file in the test's temporary folder, and a
 * hand-made description of that file goes to the converter with a resolution and a page choice.
 * Refusals are compared word for word, so rewording a message in the converter breaks these tests.
 * The password and copying checks read ready-made PDFs instead.
 */
#include "ImageConverterTestSupport.h"
#include "PdfFixtureBuilder.h"

#include "platform/pdf/PdfDocument.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace sorvane::test {
namespace {

class ImageConverterPdfTest : public ImageConverterTest {
protected:
    // A PDF as the document reader would describe it to the picture converter.
    DetectedFile pdfInput(const QString& file, std::int64_t pageCount) const
    {
        // The page count is whatever the caller states and is not read from the file, so it must
        // agree with the pages really written. A file that does not exist gets size 0, so a
        // missing PDF can be described too.
        return DetectedFile(FileUrl::fromPath(file), InputKind::pdf, QStringLiteral("PDF"), QFileInfo(file).size(),
                            pageCount, std::nullopt, {OutputFormat::png}, std::nullopt);
    }

    DetectedFile pdfOf(const QString& name, const std::vector<PdfPageSpec>& pages) const
    {
        return pdfInput(write(name, pdfFile(pages)), std::int64_t(pages.size()));
    }
};

// An empty page choice converts the whole document, as the seven-page test relies on.
ConversionOptions atDpi(double dpi, const QString& pages = {})
{
    ConversionOptions options;
    options.dpi = dpi;
    options.pages = pages;
    return options;
}

// The default box is one inch square, so a page is as many pixels wide as the DPI: 36 DPI gives 36
// x 36.
std::vector<PdfPageSpec> blankPages(int count, QRectF box = {0, 0, 72, 72})
{
    return std::vector<PdfPageSpec>(std::size_t(count), PdfPageSpec{box, std::nullopt, 0, {}, {}});
}

TEST_F(ImageConverterPdfTest, RendersTheCropBoxUprightWithTheDisplayedAnnotationsOnly)
{
    PdfPageSpec page;
    page.mediaBox = {0, 0, 300, 200};
    // The crop box spans x 100 to 250 and y 50 to 150 from the bottom left. After the quarter turn
    // a point (x, y) lands on pixel (y - 50, x - 100), so the first annotation covers columns 50
    // to 90 and rows 100 to 140, with its centre at (70, 120).
    page.cropBox = QRectF(100, 50, 150, 100);
    page.rotate = 90;
    page.content = pdfFill({0, 0, 300, 200}, "1 0 0") + pdfFill({100, 50, 20, 20}, "0 1 0");
    // The annotation whose last value is 2 must not show. Its centre (145, 115) would land on
    // pixel (65, 45), where the red fill has to remain.
    page.annotations = {{QRectF(200, 100, 40, 40), "0 0 1", 0}, {QRectF(130, 100, 30, 30), "1 0 1", 2}};
    const DetectedFile input = pdfOf(QStringLiteral("doc.pdf"), {page});

    std::optional<PdfDocument> document = PdfDocument::open(input.url.path());
    ASSERT_TRUE(document.has_value());
    const std::optional<PdfPageGeometry> geometry = document->pageGeometry(0);
    ASSERT_TRUE(geometry.has_value());
    // The geometry gives the size before rotation and keeps the angle apart; the rendered image
    // has the sides swapped.
    EXPECT_EQ(geometry->cropBoxSize, QSizeF(150, 100));
    EXPECT_EQ(geometry->rotation, 90);

    const std::vector<ConversionArtifact> artifacts = convert(input, OutputFormat::png, atDpi(72));
    ASSERT_EQ(artifacts.size(), 1u);
    EXPECT_EQ(artifacts[0].suggestedName, QStringLiteral("doc-page-001.png"));
    const QImage image = decoded(artifacts[0].data);
    ASSERT_EQ(image.size(), QSize(100, 150));
    // Turned a quarter clockwise: the crop box's lower-left corner shows at the top left, its upper right at
    // the bottom right.
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(70, 120), QColor(0, 0, 255));
    // The hidden annotation is not drawn.
    EXPECT_EQ(image.pixelColor(65, 45), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 75), QColor(255, 0, 0));
}

TEST_F(ImageConverterPdfTest, PaintsOntoOpaqueWhite)
{
    // Only the left half is painted, so the right sample shows the ground. A transparent ground
    // would fail too, because comparing colours includes alpha.
    PdfPageSpec page{{0, 0, 100, 100}, std::nullopt, 0, pdfFill({0, 0, 50, 100}, "0 0 0"), {}};
    const QImage image =
        decoded(convert(pdfOf(QStringLiteral("half.pdf"), {page}), OutputFormat::png, atDpi(72)).at(0).data);
    EXPECT_EQ(image.pixelColor(25, 50), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(75, 50), QColor(255, 255, 255));
}

TEST_F(ImageConverterPdfTest, NamesEveryPageOutputByItsPageNumber)
{
    const DetectedFile three = pdfOf(QStringLiteral("doc.pdf"), blankPages(3));
    EXPECT_EQ(namesOf(convert(three, OutputFormat::png, atDpi(36, QStringLiteral("1,3")))),
              (std::vector<QString>{QStringLiteral("doc-page-001.png"), QStringLiteral("doc-page-003.png")}));
    EXPECT_EQ(namesOf(convert(three, OutputFormat::jpeg, atDpi(36, QStringLiteral("3")))),
              (std::vector<QString>{QStringLiteral("doc-page-003.jpg")}));

    // This overwrites the three-page file of the same name, so the earlier description must not be
    // converted after this point.
    const DetectedFile many = pdfOf(QStringLiteral("doc.pdf"), blankPages(1234));
    EXPECT_EQ(namesOf(convert(many, OutputFormat::png, atDpi(36, QStringLiteral("12, 1234")))),
              (std::vector<QString>{QStringLiteral("doc-page-012.png"), QStringLiteral("doc-page-1234.png")}));
    // The limit counts selected pages, not the document's: two of the 1,234 convert above, but an
    // empty choice takes them all.
    EXPECT_EQ(failureOf(many, OutputFormat::png, atDpi(36)), QStringLiteral("Choose 1,000 or fewer PDF pages per conversion."));
    EXPECT_EQ(failureOf(many, OutputFormat::png, atDpi(36, QStringLiteral("1235"))),
              QStringLiteral("Enter pages such as 1, 3-5, using page numbers from 1 to 1234."));
}

TEST_F(ImageConverterPdfTest, GivesEveryPageTheSameBytesWhetherAloneOrAmongOthers)
{
    std::vector<PdfPageSpec> pages;
    // Position and green level both change with i, so a page rendered in another's place changes
    // the bytes: i = 2 puts the square at x 20 with green 0.286.
    for (int i = 0; i < 7; ++i)
        pages.push_back({{0, 0, 200, 100}, std::nullopt, 0,
                         pdfFill({10.0 * i, 10, 30, 30}, "0 " + QByteArray::number(i / 7.0, 'f', 3) + " 1"), {}});
    const DetectedFile input = pdfOf(QStringLiteral("many.pdf"), pages);
    const std::vector<ConversionArtifact> all = convert(input, OutputFormat::png, atDpi(72));
    ASSERT_EQ(all.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const std::vector<ConversionArtifact> alone =
            convert(input, OutputFormat::png, atDpi(72, QString::number(i + 1)));
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(all[std::size_t(i)].suggestedName, alone[0].suggestedName);
        EXPECT_EQ(all[std::size_t(i)].data, alone[0].data);
    }
}

TEST_F(ImageConverterPdfTest, SizesPagesByTheCeilingOfTheirScaledBox)
{
    // 612 x 600 / 72 is exactly 5100, and floating-point error must not push the ceiling to 5101.
    // The odd box below does round up, 100.2 to 101.
    const DetectedFile letter = pdfOf(QStringLiteral("letter.pdf"), blankPages(1, {0, 0, 612, 792}));
    EXPECT_EQ(decoded(convert(letter, OutputFormat::png, atDpi(600)).at(0).data).size(), QSize(5100, 6600));
    const DetectedFile odd = pdfOf(QStringLiteral("odd.pdf"), blankPages(1, {0, 0, 100.2, 50.01}));
    EXPECT_EQ(decoded(convert(odd, OutputFormat::png, atDpi(72)).at(0).data).size(), QSize(101, 51));

    // At 600 DPI this would be 60000 x 6000 pixels. That also exceeds 100 megapixels, so the
    // expected sentence fixes which limit is reported first.
    const DetectedFile wide = pdfOf(QStringLiteral("wide.pdf"), blankPages(1, {0, 0, 7200, 720}));
    EXPECT_EQ(failureOf(wide, OutputFormat::png, atDpi(600)),
              QStringLiteral("This PDF page has invalid or excessively large dimensions."));
    EXPECT_EQ(decoded(convert(wide, OutputFormat::png, atDpi(144)).at(0).data).size(), QSize(14400, 1440));
}

TEST_F(ImageConverterPdfTest, RefusesResolutionsAndPagesOutsideTheLimits)
{
    const DetectedFile small = pdfOf(QStringLiteral("small.pdf"), blankPages(1));
    // NaN compares false with both bounds, so a plain test for below 36 or above 600 would let it
    // through.
    for (const double dpi : {35.9, 600.5, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(dpi);
        EXPECT_EQ(failureOf(small, OutputFormat::png, atDpi(dpi)),
                  QStringLiteral("Choose a PDF image resolution between 36 and 600 DPI."));
    }
    EXPECT_EQ(failureOf(small, OutputFormat::png, atDpi(36)), QString());

    // The boxes are chosen for 600 DPI. A 1300-point side becomes 10834 pixels, about 117
    // megapixels a page. A 1000-point side becomes 8334, about 69 megapixels, so each page passes
    // alone and only the sum of three, about 208, is refused.
    const struct {
        const char* name;
        std::vector<PdfPageSpec> pages;
        QString sentence;
    } cases[] = {
        {"zero.pdf", blankPages(1, {0, 0, 0, 100}),
         QStringLiteral("This PDF page has invalid or excessively large dimensions.")},
        {"huge.pdf", blankPages(1, {0, 0, 1300, 1300}),
         QStringLiteral("This picture exceeds the 100-megapixel conversion limit. Use a smaller image or lower PDF "
                        "resolution.")},
        {"together.pdf", blankPages(3, {0, 0, 1000, 1000}),
         QStringLiteral("These PDF pages are too large to render together. Choose fewer pages or a lower DPI.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(pdfOf(QString::fromLatin1(c.name), c.pages), OutputFormat::png, atDpi(600)), c.sentence);
    }
    // Two of the three large pages stay within the total.
    EXPECT_EQ(failureOf(pdfOf(QStringLiteral("two.pdf"), blankPages(3, {0, 0, 1000, 1000})), OutputFormat::png,
                        atDpi(36, QStringLiteral("1-2"))),
              QString());
}

TEST_F(ImageConverterPdfTest, UnlocksWithThePasswordAndRespectsCopyRestrictions)
{
    const DetectedFile locked = pdfInput(fixturePath(QStringLiteral("pdf/locked.pdf")), 2);
    const QString enterPassword = QStringLiteral("Enter this PDF\u2019s password before converting it.");
    ConversionOptions options = atDpi(36);
    // A missing password and a wrong one end with the same sentence.
    EXPECT_EQ(failureOf(locked, OutputFormat::png, options), enterPassword);
    options.password = QStringLiteral("wrong");
    EXPECT_EQ(failureOf(locked, OutputFormat::png, options), enterPassword);
    for (const char* password : {"user-pw", "owner-pw"}) {
        options.password = QString::fromLatin1(password);
        EXPECT_EQ(namesOf(convert(locked, OutputFormat::png, options)),
                  (std::vector<QString>{QStringLiteral("locked-page-001.png"), QStringLiteral("locked-page-002.png")}))
            << password;
    }

    // No password is given here, yet the sentence is about copying: the refusal comes from the
    // permissions, not from a lock.
    const DetectedFile noCopy = pdfInput(fixturePath(QStringLiteral("pdf/nocopy.pdf")), 2);
    EXPECT_EQ(failureOf(noCopy, OutputFormat::png, atDpi(36)),
              QStringLiteral("This PDF does not allow copying its contents. Use an unrestricted copy supplied by its "
                             "owner."));
}

TEST_F(ImageConverterPdfTest, EndsDamagedAndEmptyDocumentsWithTheirSentences)
{
    const QByteArray whole = pdfFile(blankPages(1));
    EXPECT_EQ(failureOf(pdfInput(write(QStringLiteral("junk.pdf"), "%PDF-1.7\nnothing else here\n"), 1),
                        OutputFormat::png),
              QStringLiteral("This PDF could not be read."));
    // A readable document without pages gets its own sentence, not the one for damage.
    EXPECT_EQ(failureOf(pdfInput(write(QStringLiteral("none.pdf"), pdfFile({})), 0), OutputFormat::png),
              QStringLiteral("No pages were selected."));
    // path() only forms the name and writes nothing, so the file is missing when the converter
    // opens it.
    EXPECT_EQ(failureOf(pdfInput(path(QStringLiteral("gone.pdf")), 1), OutputFormat::png),
              QStringLiteral("This PDF could not be read."));
}

} // namespace
} // namespace sorvane::test
