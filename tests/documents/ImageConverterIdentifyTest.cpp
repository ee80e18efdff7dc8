/*
 * Checks what ImageConverter::identify reports about a file before anything is converted: type,
 * frame count, size, note and the formats on offer. The tests write generated bytes to files and
 * identify those. Picture data has to be recognised under a misleading name, while other content
 * has to give an empty result even under a picture's name. The last test covers the lookup tables
 * behind the type names and output formats, which need no file.
 */
#include "ImageConverterTestSupport.h"

#include <QFileInfo>

namespace sorvane::test {
namespace {

// The closing part of every note checked here. The notes are compared as a whole, so the wording
// has to match to the letter.
const QString exportNote = QStringLiteral(
    "Image exports use 8-bit sRGB. JPEG and BMP flatten transparency onto white. Camera and location metadata are "
    "omitted.");

// The order counts, because the vectors are compared element by element. The same list is expected
// for each recognised picture, whatever its own type.
std::vector<OutputFormat> expectedFormats()
{
    return {OutputFormat::jpeg, OutputFormat::png, OutputFormat::heic, OutputFormat::tiff, OutputFormat::bmp,
            OutputFormat::pdf};
}

TEST_F(ImageConverterTest, IdentifiesPicturesByTheirContentsWhateverTheirName)
{
    const QImage picture = quadrantImage(40, 30);
    struct Case {
        const char* name; // deliberately not the type's extension
        QByteArray bytes;
        QString typeName;
        std::int64_t frames;
        QSizeF pixelSize;
    };
    // With several frames, the size is that of the first page or of the whole canvas: the TIFF
    // gives 40 × 30 although its second page is 20 × 10, and the WebP gives 16 × 12 although its
    // second frame is 8 × 6. The JPEG and BMP pictures are converted to RGB32 first, which leaves
    // out the alpha channel.
    const Case cases[] = {
        {"a.dat", encodeWithQt(picture, "png"), QStringLiteral("PNG image"), 1, {40, 30}},
        {"b.png", encodeWithQt(picture.convertToFormat(QImage::Format_RGB32), "jpeg"), QStringLiteral("JPEG image"), 1,
         {40, 30}},
        {"c.bin", encodeWithQt(picture.convertToFormat(QImage::Format_RGB32), "bmp"), QStringLiteral("BMP image"), 1,
         {40, 30}},
        {"d", encodeWithQt(picture, "webp", 100), QStringLiteral("WebP image"), 1, {40, 30}},
        {"e.jpg", tiffFile({{picture}, {quadrantImage(20, 10)}}), QStringLiteral("TIFF image"), 2, {40, 30}},
        {"f.txt", gifFile(12, 8, {{0, 0, 12, 8, 1}, {0, 0, 6, 4, 2}, {6, 4, 6, 4, 3}}), QStringLiteral("GIF image"), 3,
         {12, 8}},
        {"g.webp", animatedWebp(16, 12, {{quadrantImage(16, 12)}, {quadrantImage(8, 6), 4, 2}}),
         QStringLiteral("WebP image"), 2, {16, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        const std::optional<DetectedFile> detected = ImageConverter::identify(FileUrl::fromPath(file));
        // The checks below dereference the result, so an unrecognised file has to end the test
        // here.
        ASSERT_TRUE(detected.has_value());
        EXPECT_EQ(detected->kind, InputKind::image);
        EXPECT_EQ(detected->typeName, c.typeName);
        EXPECT_EQ(detected->pageCount, c.frames);
        EXPECT_EQ(detected->pixelSize, c.pixelSize);
        EXPECT_EQ(detected->byteCount, c.bytes.size());
        EXPECT_EQ(detected->formats, expectedFormats());
        EXPECT_EQ(detected->url.path(), file);
        // The media details stay empty for a picture, even for an animated one.
        EXPECT_FALSE(detected->media.has_value());
    }
}

TEST_F(ImageConverterTest, NotesSeveralFramesBeforeTheExportSentence)
{
    const DetectedFile single = identified(QStringLiteral("one.png"), encodeWithQt(quadrantImage(4, 4), "png"));
    // A single frame gets the export sentence alone, with nothing about frames before it.
    EXPECT_EQ(single.note, exportNote);

    const DetectedFile animation = identified(
        QStringLiteral("anim.gif"), gifFile(4, 4, {{0, 0, 4, 4, 1}, {0, 0, 2, 2, 2}, {2, 2, 2, 2, 3}}));
    // The space that ends the first literal separates the two parts of the note.
    EXPECT_EQ(animation.note, QStringLiteral("Contains 3 frames or pages. Exports selected frames as separate static "
                                             "images, or one PDF. Animation timing is not retained. ")
                                  + exportNote);
}

TEST_F(ImageConverterTest, ReportsTheUprightSizeOfATurnedPicture)
{
    const QImage stored = quadrantImage(40, 30);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const DetectedFile png = identified(QStringLiteral("p.png"), pngWithOrientation(stored, orientation));
        const DetectedFile jpeg = identified(QStringLiteral("j.jpg"), jpegWithExifOrientation(stored, orientation));
        // Orientations 5 to 8 include a quarter turn, which swaps the sides: 40 × 30 becomes 30 ×
        // 40. Orientations 1 to 4 only mirror the picture or turn it by half, so the size stays.
        const QSizeF upright = orientation >= 5 ? QSizeF(30, 40) : QSizeF(40, 30);
        EXPECT_EQ(png.pixelSize, upright);
        EXPECT_EQ(jpeg.pixelSize, upright);
    }
    // An orientation that is none of the eight turns nothing.
    EXPECT_EQ(identified(QStringLiteral("odd.png"), pngWithOrientation(stored, 9)).pixelSize, QSizeF(40, 30));
}

TEST_F(ImageConverterTest, LeavesEverythingThatIsNoPictureToTheNextReader)
{
    QFile pdf(sharedFixture(QStringLiteral("pdf/report.pdf")));
    // If the fixture didn't open, readAll would return nothing and the case would merely repeat
    // the one for an empty file.
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Begins with "BM", the two bytes that open a bitmap file, so those alone must not be enough.
    const QByteArray bmpHeaderOfText = "BM this line of notes merely starts like a bitmap header, and goes on.\n";
    // The cases range from other valid formats to broken beginnings: a PNG signature with nothing
    // after it, a PNG header with a width of 0, the word GIF without a version, and 64 equal
    // bytes. SVG and XPM are drawings in text form and are not taken as pictures here either.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"report.pdf", pdf.readAll()},
        {"notes.bmp", bmpHeaderOfText},
        {"empty.png", {}},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"},
        {"icon.xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n"},
        {"signature.png", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"zero.png", pngHeaderOnly(0, 10)},
        {"text.gif", "GIF is a word, not a header"},
        {"noise.jpg", QByteArray(64, '\x07')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(write(QString::fromLatin1(c.name), c.bytes))));
    }
    // A missing file and a folder give the same empty result as unsuitable content, so the caller
    // needs no separate check for them.
    EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(path(QStringLiteral("missing.png")))));
    EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(m_folder.path())));
}

TEST_F(ImageConverterTest, IdentificationReadsHeadersOnly)
{
    // A header promising 11,000 × 11,000 pixels with no pixel data behind it is identified all the same:
    // nothing is decoded until the picture is converted.
    const DetectedFile large = identified(QStringLiteral("large.png"), pngHeaderOnly(11000, 11000));
    // Plausible dimensions in the header are enough, whereas the same kind of header with a width
    // of 0 is refused above. Decoded at four bytes a pixel, this picture would take 484 MB.
    EXPECT_EQ(large.pixelSize, QSizeF(11000, 11000));
}

// Uses plain TEST without the fixture, since these functions work on values and touch no files.
TEST(ImageConverterTables, NamesTypesAndFormats)
{
    // The last entry is an unknown type, which falls back to the plain word "Image" and not to an
    // empty name.
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("image/jpeg"), QStringLiteral("JPEG image")},
        {QStringLiteral("image/png"), QStringLiteral("PNG image")},
        {QStringLiteral("image/heic"), QStringLiteral("HEIC image")},
        {QStringLiteral("image/tiff"), QStringLiteral("TIFF image")},
        {QStringLiteral("image/bmp"), QStringLiteral("BMP image")},
        {QStringLiteral("image/gif"), QStringLiteral("GIF image")},
        {QStringLiteral("image/webp"), QStringLiteral("WebP image")},
        {QStringLiteral("image/x-no-such-type"), QStringLiteral("Image")},
    };
    for (const auto& [identifier, name] : names)
        EXPECT_EQ(ImageConverter::typeName(identifier), name) << identifier.toStdString();
    // Another known type takes the system's description of it.
    EXPECT_NE(ImageConverter::typeName(QStringLiteral("image/vnd.microsoft.icon")), QStringLiteral("Image"));

    EXPECT_EQ(ImageConverter::outputFormats(), expectedFormats());
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::jpeg), QStringLiteral("image/jpeg"));
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::heic), QStringLiteral("image/heic"));
    // PDF is no image type but is among the outputs, so it has an identifier. Formats that
    // pictures can't be converted to, such as DOCX and MP4, give nullopt.
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::pdf), QStringLiteral("application/pdf"));
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::docx), std::nullopt);
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::mp4), std::nullopt);
}

} // namespace
} // namespace sorvane::test
