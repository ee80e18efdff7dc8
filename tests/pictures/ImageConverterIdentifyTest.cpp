/*
 * Checks what identification reports about a picture (type, frame count, size, note, output
 * formats) and which inputs it declines. Sample files are mostly built in memory, written to the
 * test's folder and passed to ImageConverter::identify by path. Where pixels matter, the
 * DetectedFile goes on to conversion and the resulting PNG is decoded and probed. Many samples are
 * quadrant pictures with red at the top left and yellow at the bottom right, so one pixel from
 * each corner reveals a flipped, shifted or miscoloured result. The last test checks the
 * converter's name and format tables without a file.
 */
#include "ImageConverterTestSupport.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace sorvane::test {
namespace {

// Compared whole for a single picture, and as the end of the longer note that a file with several
// frames gets.
const QString exportNote = QStringLiteral(
    "Image exports use 8-bit sRGB. JPEG and BMP flatten transparency onto white. Camera and location metadata are "
    "omitted.");

// The order counts as well as the content, because the tests compare this list as a vector with
// what the converter returns.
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
    // Where frames differ in size, the expected size is that of the first page or of the whole
    // canvas. The TIFF has pages of 40 × 30 and 20 × 10 and reports 40 × 30; the GIF reports its
    // 12 × 8 canvas, not the 6 × 4 patches of its later frames.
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
        // Stops the test here on failure, since the lines below dereference the optional.
        ASSERT_TRUE(detected.has_value());
        EXPECT_EQ(detected->kind, InputKind::image);
        EXPECT_EQ(detected->typeName, c.typeName);
        EXPECT_EQ(detected->pageCount, c.frames);
        EXPECT_EQ(detected->pixelSize, c.pixelSize);
        EXPECT_EQ(detected->byteCount, c.bytes.size());
        EXPECT_EQ(detected->formats, expectedFormats());
        EXPECT_EQ(detected->url.path(), file);
        EXPECT_FALSE(detected->media.has_value());
    }
}

TEST_F(ImageConverterTest, IdentifiesTheOtherTypesQtReads)
{
    const QImage picture = quadrantImage(32, 16);
    // One bit a pixel: black and white quadrants, so that the bottom right one comes back white.
    const QImage mono = quadrantImage(32, 16, {Qt::black, Qt::white, Qt::white, Qt::white})
                            .convertToFormat(QImage::Format_Mono);
    const QColor yellow(255, 255, 0);
    QImage masked = picture;
    // Makes the bottom right quadrant (x 16 to 31, y 8 to 15) fully transparent but leaves its
    // colour yellow, so the probe can check alpha and colour together.
    for (int y = 8; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            masked.setPixelColor(x, y, QColor(255, 255, 0, 0));
    // The probes sit in the bottom right quadrant of the first frame: (30, 14) in a 32 × 16
    // picture, (14, 14) in the 16 × 16 icon. A row order or stride mistake would bring another
    // quadrant's colour there.
    const struct {
        const char* name;
        QByteArray bytes;
        QString typeIdentifier;
        std::int64_t frames;
        QSizeF pixelSize;
        // Where a pixel of the first frame is checked after conversion to PNG, and its colour.
        QPoint probe;
        QColor colour;
    } cases[] = {
        {"icon", encodeWithQt(picture, "ico"), QStringLiteral("image/vnd.microsoft.icon"), 1, {32, 16}, {30, 14},
         yellow},
        {"pixmap", encodeWithQt(picture.convertToFormat(QImage::Format_RGB32), "ppm"),
         QStringLiteral("image/x-portable-pixmap"), 1, {32, 16}, {30, 14}, yellow},
        {"targa.png", tgaFile(picture), QStringLiteral("image/x-tga"), 1, {32, 16}, {30, 14}, yellow},
        {"wireless.txt", encodeWithQt(mono, "wbmp"), QStringLiteral("image/vnd.wap.wbmp"), 1, {32, 16}, {30, 14},
         Qt::white},
        {"family", icnsFamily({quadrantImage(16, 16), quadrantImage(128, 128)}), QStringLiteral("image/x-icns"), 2,
         {16, 16}, {14, 14}, yellow},
        {"big.tif", tiffFile({{picture}, {quadrantImage(20, 10)}}, true), QStringLiteral("image/tiff"), 2, {32, 16},
         {30, 14}, yellow},
        {"movie.gif", mngFile(32, 16, {picture, quadrantImage(32, 16, {Qt::blue, Qt::blue, Qt::blue, Qt::blue})}),
         QStringLiteral("video/x-mng"), 2, {32, 16}, {30, 14}, yellow},
        // The size is the one the picture inside states, whatever the icon's directory says.
        {"lying.ico", icoFile({{encodeWithQt(picture, "png"), 8, 8}}), QStringLiteral("image/vnd.microsoft.icon"), 1,
         {32, 16}, {30, 14}, yellow},
        {"lying.icns", icnsFile({{"ic07", encodeWithQt(picture, "png")}}), QStringLiteral("image/x-icns"), 1, {32, 16},
         {30, 14}, yellow},
        // A 24-bit icon's mask hides what it covers (here the bottom right quadrant), as in every other reader.
        {"masked.ico", icoFile({icoBitmapEntry(masked)}),
         QStringLiteral("image/vnd.microsoft.icon"), 1, {32, 16}, {30, 14}, QColor(255, 255, 0, 0)},
        // Five bits of 31 widen to 255, not 248.
        {"high.bmp", bmp16File(picture, Bmp16Layout::rgb555), QStringLiteral("image/bmp"), 1, {32, 16}, {30, 14},
         yellow},
        {"wide.bmp", bmp16File(picture, Bmp16Layout::rgb565), QStringLiteral("image/bmp"), 1, {32, 16}, {30, 14},
         yellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DetectedFile file = identified(QString::fromLatin1(c.name), c.bytes);
        EXPECT_EQ(file.pixelSize, c.pixelSize);
        EXPECT_EQ(file.pageCount, c.frames);
        EXPECT_EQ(file.byteCount, c.bytes.size());
        // Types outside the converter's own table are named by the system's description of them.
        const QString name = ImageConverter::typeName(c.typeIdentifier);
        // "Image" is what typeName returns for a type it does not know. Without this check the
        // comparison below would also pass if both sides had fallen back to it.
        EXPECT_NE(name, QStringLiteral("Image"));
        EXPECT_EQ(file.typeName, name);
        const QImage back = decoded(convert(file, OutputFormat::png).at(0).data);
        EXPECT_EQ(back.size(), c.pixelSize.toSize());
        EXPECT_EQ(back.pixelColor(c.probe), c.colour);
        // The second probe is in the top left quadrant, which is red except in the one-bit
        // picture, where that quadrant was drawn black.
        EXPECT_EQ(back.pixelColor(1, 1), c.typeIdentifier == u"image/vnd.wap.wbmp" ? QColor(Qt::black)
                                                                                    : QColor(255, 0, 0));
    }
}

TEST_F(ImageConverterTest, ConvertsLaterFramesOfIconFamiliesAnimationsAndBigTiff)
{
    const DetectedFile family = identified(QStringLiteral("family.icns"),
                                           icnsFamily({quadrantImage(16, 16), quadrantImage(128, 128)}));
    // Page numbers count from one, so "2" is the second frame. The same options serve all three
    // files below, and as one page is selected, its result is at index 0.
    ConversionOptions second;
    second.pages = QStringLiteral("2");
    const QImage large = decoded(convert(family, OutputFormat::png, second).at(0).data);
    EXPECT_EQ(large.size(), QSize(128, 128));
    EXPECT_EQ(large.pixelColor(120, 120), QColor(255, 255, 0));

    const DetectedFile big = identified(QStringLiteral("pages.tif"),
                                        tiffFile({{quadrantImage(32, 16)}, {quadrantImage(20, 10)}}, true));
    const QImage page = decoded(convert(big, OutputFormat::png, second).at(0).data);
    EXPECT_EQ(page.size(), QSize(20, 10));
    EXPECT_EQ(page.pixelColor(18, 8), QColor(255, 255, 0));

    // Qt's MNG reader cannot jump to a frame, so the frames before it are read first.
    const QColor blue(0, 0, 255);
    // Only the middle frame is blue. Stopping one frame early or running one too far would both
    // give yellow at the probed corner, so blue there proves that exactly frame 2 was reached.
    const DetectedFile movie = identified(
        QStringLiteral("movie.mng"),
        mngFile(8, 4, {quadrantImage(8, 4), quadrantImage(8, 4, {blue, blue, blue, blue}), quadrantImage(8, 4)}));
    EXPECT_EQ(movie.pageCount, 3);
    const QImage frame = decoded(convert(movie, OutputFormat::png, second).at(0).data);
    EXPECT_EQ(frame.size(), QSize(8, 4));
    EXPECT_EQ(frame.pixelColor(7, 3), blue);
}

TEST_F(ImageConverterTest, NotesSeveralFramesBeforeTheExportSentence)
{
    const DetectedFile single = identified(QStringLiteral("one.png"), encodeWithQt(quadrantImage(4, 4), "png"));
    EXPECT_EQ(single.note, exportNote);

    const DetectedFile animation = identified(
        QStringLiteral("anim.gif"), gifFile(4, 4, {{0, 0, 4, 4, 1}, {0, 0, 2, 2, 2}, {2, 2, 2, 2, 3}}));
    // The text about frames comes first, with the count filled in, and ends in a space so that the
    // export sentence can follow directly.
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
        // Orientations 5 to 8 include a quarter turn, which swaps the sides: a stored 40 × 30
        // picture stands 30 × 40. Orientations 1 to 4 only mirror it or turn it by 180 degrees, so
        // its size stays.
        const QSizeF upright = orientation >= 5 ? QSizeF(30, 40) : QSizeF(40, 30);
        EXPECT_EQ(png.pixelSize, upright);
        EXPECT_EQ(jpeg.pixelSize, upright);
    }
    // An orientation that is none of the eight turns nothing.
    EXPECT_EQ(identified(QStringLiteral("odd.png"), pngWithOrientation(stored, 9)).pixelSize, QSizeF(40, 30));
}

TEST_F(ImageConverterTest, LeavesEverythingThatIsNoPictureToTheNextReader)
{
    QFile pdf(fixturePath(QStringLiteral("pdf/report.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bmpHeaderOfText = "BM this line of notes merely starts like a bitmap header, and goes on.\n";
    const QByteArray wbmp = encodeWithQt(quadrantImage(16, 8).convertToFormat(QImage::Format_Mono), "wbmp");
    // With no signature to go by, the length has to match the header exactly. A 16 × 8 picture at
    // one bit a pixel needs 2 bytes × 8 rows = 16 bytes of pixels, and one byte fewer or more is
    // enough for the file to be declined.
    const QByteArray wbmpShortByOne = wbmp.chopped(1);
    const QByteArray wbmpLongByOne = wbmp + '\0';
    const QByteArray tga = tgaFile(quadrantImage(8, 4));
    // The same header without the footer, as the format's first version (which Qt's reader here refuses) has it.
    const QByteArray tgaWithoutFooter = tga.chopped(26);
    QByteArray tgaRunLength = tga;
    // Byte 2 of a TGA header is the image type, and 10 means run-length coded true colour. The
    // pixel bytes stay as they were, so only the header has changed.
    tgaRunLength[2] = 10;
    // The footer is there, but the pixels between it and the header are not all there.
    const QByteArray tgaCut = tga.left(18 + 8 * 4 * 4 - 4) + tga.right(26);
    QByteArray tgaColourMapOnTrueColour = tga;
    // Byte 1 of the header says whether a colour map is present, which contradicts the true-colour
    // image type in byte 2.
    tgaColourMapOnTrueColour[1] = 1;
    // Some rows are valid up to a point and fail on a single detail. The empty ICNS states its
    // true length of 8 but holds no icon, the overlong one states 4096 bytes in a file of 8, and
    // the MNG has its start and end chunks with no frame between them. Byte strings with embedded
    // zeros are given an explicit length, because construction from a plain literal stops at the
    // first zero.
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
        // Neither TGA nor WBMP has a signature: text, and headers that do not hold together, are no picture.
        {"notes.tga", "A note, long enough for a TGA header and footer, that ends the way one does: TRUEVISION-XFILE."},
        {"plain.wbmp", "wbmp files start with two zero bytes, which no text has\n"},
        {"short.wbmp", wbmpShortByOne},
        {"long.wbmp", wbmpLongByOne},
        {"version1.tga", tgaWithoutFooter},
        {"rle.tga", tgaRunLength},
        {"cut.tga", tgaCut},
        {"badmap.tga", tgaColourMapOnTrueColour},
        {"empty.icns", QByteArray("icns\0\0\0\x08", 8)},
        {"overlong.icns", QByteArray("icns\0\0\x10\0", 8)},
        {"still.mng", QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", QByteArray(28, '\x01')) + pngChunk("MEND", {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(write(QString::fromLatin1(c.name), c.bytes))));
    }
    // A path that does not exist and a path to a directory give an empty result as well, just like
    // unrecognised contents.
    EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(path(QStringLiteral("missing.png")))));
    EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(m_folder.path())));
    // A named pipe is no picture, and asking about one does not wait for a writer.
    const QByteArray pipe = QFile::encodeName(path(QStringLiteral("pipe.png")));
    // The pipe must really exist. If creating it failed, the check below would pass merely because
    // the file is missing.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    EXPECT_FALSE(ImageConverter::identify(FileUrl::fromPath(path(QStringLiteral("pipe.png")))));
}

TEST_F(ImageConverterTest, IdentificationReadsHeadersOnly)
{
    // A header promising 11,000 × 11,000 pixels with no pixel data behind it is identified all the same:
    // nothing is decoded until the picture is converted.
    const DetectedFile large = identified(QStringLiteral("large.png"), pngHeaderOnly(11000, 11000));
    EXPECT_EQ(large.pixelSize, QSizeF(11000, 11000));
}

TEST_F(ImageConverterTest, CountsFramesOfHostileFilesWithoutLoopingOrGrowing)
{
    // A directory chain that points back at its own first directory ends there.
    QByteArray loop = tiffFile({{quadrantImage(8, 8)}});
    // Bytes 4 to 7 of a little-endian TIFF header hold the offset of the first directory. The low
    // two bytes are enough for a file this small. The casts to an unsigned type matter because
    // char may be signed, and a byte above 127 would otherwise turn the offset negative.
    const qsizetype directory = qsizetype(std::uint8_t(loop[4])) | qsizetype(std::uint8_t(loop[5])) << 8;
    const qsizetype entries = std::uint8_t(loop[directory]);
    // A directory is a two-byte entry count, then 12 bytes for each entry, then the four-byte
    // offset of the next directory. With a directory at 8 and 10 entries, that offset would sit at
    // 8 + 2 + 120 = 130.
    const qsizetype next = directory + 2 + entries * 12;
    // Copies the header's offset over the link to the next directory, so the first directory names
    // itself as its successor. The expected count of 1 shows that it is not counted again.
    for (int i = 0; i < 4; ++i)
        loop[next + i] = loop[4 + i];
    EXPECT_EQ(identified(QStringLiteral("loop.tiff"), loop).pageCount, 1);

    // Thousands of frames are counted, all sharing the canvas.
    const DetectedFile many = identified(QStringLiteral("many.gif"),
                                         gifFile(2, 2, std::vector<GifFrame>(20000, GifFrame{0, 0, 1, 1, 1})));
    EXPECT_EQ(many.pageCount, 20000);
    EXPECT_EQ(many.pixelSize, QSizeF(2, 2));
}

TEST(ImageConverterTables, NamesTypesAndFormats)
{
    // The last row is a made-up type, which gets the general name "Image" instead of an empty
    // string or an error.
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
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::pdf), QStringLiteral("application/pdf"));
    // Document and video formats are valid OutputFormat values but have no picture type here, so
    // callers must be ready for an empty optional. PDF is the one format in the converter's list
    // whose identifier does not start with "image/".
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::docx), std::nullopt);
    EXPECT_EQ(ImageConverter::typeIdentifier(OutputFormat::mp4), std::nullopt);
}

} // namespace
} // namespace sorvane::test
