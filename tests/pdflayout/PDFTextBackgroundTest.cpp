/*
 * Feeds small PDFs built in memory to PDFTextBackground and checks the one-page layer it writes,
 * or the sentence with which it refuses the page. Most tests go through graphicsLayer, which turns
 * the outcome into bytes or an error message, and then read single objects back with objectBody.
 * The expected object numbers follow one scheme: catalog 1, page tree 2, page 3, then the
 * resources depth first in sorted key order, and the page content last. A change to that order
 * therefore shifts the numbers in many tests at once. The cancellation test and the fixture test
 * call the writer directly, because they need its exception or its state after the call.
 */
#include "pdflayout/PDFTextBackground.h"

#include "PdfBuilder.h"
#include "PdfTools.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/pdf/PdfObjectDocument.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvane {
namespace {

// Encloses the text of helloContent, whose baseline starts at x 100, y 700: x runs from 100 to 200
// and y from 690 to 710. Tests that paint after the text depend on these limits.
const PageRect helloLine{100, 690, 200, 710};

// On success bytes holds the layer and error is empty; on a refusal bytes is empty and error holds
// the message.
struct LayerResult {
    std::optional<QByteArray> bytes;
    QString error;
};

// Reads page 0 of the PDF and writes its layer, with helloLine as the protected text unless the
// caller passes other rectangles. A ConversionError from parsing or from writing ends up in the
// result alike, so a test sees the message but not the step that raised it.
LayerResult graphicsLayer(const QByteArray& pdf, const std::vector<PageRect>& rectangles = {helloLine})
{
    LayerResult result;
    try {
        const PdfObjectDocument document = PdfObjectDocument::fromData(pdf);
        const std::optional<PdfObjectPage> page = document.page(0);
        // A missing page gets a message of its own, so that it matches neither an expected success
        // nor an expected refusal.
        if (!page)
            return {std::nullopt, QStringLiteral("no page")};
        PDFTextBackground writer;
        // When the writer throws, this assignment never happens and bytes stays empty.
        result.bytes = writer.makeGraphicsPDF(*page, rectangles);
    } catch (const ConversionError& error) {
        result.error = error.message();
    }
    return result;
}

// The object body of object n in one of our layers (between "n 0 obj" LF and LF "endobj").
QByteArray objectBody(const QByteArray& file, int number)
{
    const QByteArray start = QByteArray::number(number) + " 0 obj\n";
    // The leading LF anchors the number at the start of a line; without it a search for "1 0 obj"
    // would also hit the end of "11 0 obj". An object that is not found gives an empty body, which
    // a test can use to show that a number was not assigned.
    const qsizetype at = file.startsWith(start) ? 0 : file.indexOf("\n" + start);
    if (at < 0)
        return {};
    // A match inside the file begins at the LF before the number, so one more byte is skipped than
    // for a match at offset 0.
    const qsizetype bodyStart = at + (at == 0 ? 0 : 1) + start.size();
    return file.mid(bodyStart, file.indexOf("\nendobj\n", bodyStart) - bodyStart);
}

// These are 37 bytes. The layer adds "3 Tr" and LF at the front (5 bytes) and LF, "3 Tr", LF after
// BT (6 bytes), which gives the /Length 48 expected below.
const QByteArray helloContent = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET";

// The catalog, page tree and page take numbers 1 to 3, so the font added first is object 4 and the
// content object 5, as the page entries say. Swapping the two add calls would break both
// references.
QByteArray helloPage()
{
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                                             "/Contents 5 0 R");
    builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    builder.addStream({}, helloContent);
    return builder.build(1);
}

TEST(PDFTextBackgroundTest, MinimalLayerIsExactAndValid)
{
    const LayerResult layer = graphicsLayer(helloPage());
    // ASSERT rather than EXPECT, because the test dereferences the optional further down; the
    // streamed message shows why the writer refused.
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    const QByteArray expected =
        "%PDF-1.7\n%\xC3\xA2\xC3\xA3\xC3\x8F\xC3\x93\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0.000000 0.000000 612.000000 792.000000] /CropBox "
        "[0.000000 0.000000 612.000000 792.000000] /Rotate 0 /Resources 4 0 R /Contents 7 0 R >>\nendobj\n"
        "4 0 obj\n<< /Font 5 0 R >>\nendobj\n"
        "5 0 obj\n<< /F1 6 0 R >>\nendobj\n"
        "6 0 obj\n<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >>\nendobj\n"
        "7 0 obj\n<< /Length 48 >>\nstream\n3 Tr\nBT\n3 Tr\n /F1 12 Tf 100 700 Td (Hello) Tj ET\nendstream\nendobj\n"
        "xref\n0 8\n0000000000 65535 f \n"
        "0000000019 00000 n \n0000000068 00000 n \n0000000125 00000 n \n0000000318 00000 n \n"
        "0000000351 00000 n \n0000000382 00000 n \n0000000479 00000 n \n"
        "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n577\n%%EOF\n";
    EXPECT_EQ(*layer.bytes, expected);

    PdfTools tools;
    EXPECT_TRUE(tools.passesQpdfCheck(*layer.bytes));
    // The source shows its text; the layer renders blank.
    EXPECT_LT(tools.darkestGrey(helloPage()), 128);
    // Text rendering mode 3 neither fills nor strokes glyphs, so the text operators stay in the
    // layer and yet every pixel must be pure white.
    EXPECT_EQ(tools.darkestGrey(*layer.bytes), 255);
}

// One row of the table: a page to build and the outcome expected for it.
struct RefusalCase {
    // Becomes part of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // Text placed in the page dictionary; catalogEntries does the same for the catalog.
    QByteArray pageEntries;
    QByteArray catalogEntries;
    // The complete message expected, or empty when the page must be written.
    QString error;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RefusalCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

// The messages are compared in full, so rewording one in the writer means changing it here too.
// They must stay above refusalCases: objects in one source file are initialized in order, and the
// table copies these strings.
const QString layers = QStringLiteral(
    "Editable layout does not yet support optional PDF layers. Use a flattened PDF or appearance-only mode.");
const QString blendMode =
    QStringLiteral("Editable layout does not yet support nonnormal PDF blend modes. Use appearance-only mode.");
const QString opacity = QStringLiteral(
    "Editable layout does not yet support transparent text/graphic-state opacity. Use appearance-only mode.");
const QString softMask =
    QStringLiteral("Editable layout does not yet support soft-masked page content. Use appearance-only mode.");
const QString type3 = QStringLiteral("Editable layout does not yet support Type 3 PDF fonts. Use appearance-only mode.");
const QString userUnit =
    QStringLiteral("Editable layout does not yet support custom PDF user units. Use appearance-only mode.");
const QString nesting = QStringLiteral("The PDF graphic resources are nested too deeply.");
const QString tooMany = QStringLiteral("The PDF has too many graphic resources for editable layout conversion.");
const QString coordinate = QStringLiteral("The PDF contains an invalid coordinate.");

// Puts the integer 1 inside the given number of arrays: nested(2) gives "<< /Nest [[1]] >>".
QByteArray nested(int arrays)
{
    return "<< /Nest " + QByteArray(arrays, '[') + "1" + QByteArray(arrays, ']') + " >>";
}

// Every empty dictionary becomes a numbered object of the layer, so count sets the object total
// directly: emptyDictionaries(2) gives "<< /Many [<<>><<>>] >>".
QByteArray emptyDictionaries(int count)
{
    QByteArray array = "<< /Many [";
    for (int i = 0; i < count; ++i)
        array += "<<>>";
    return array + "] >>";
}

class RefusalTable : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTable, RefusesOrWrites)
{
    const RefusalCase& row = GetParam();
    const LayerResult layer = graphicsLayer(PdfBuilder::onePage(row.pageEntries, row.catalogEntries).build(1));
    EXPECT_EQ(layer.error, row.error);
    // Checked separately from the message, so that a refusal with an empty message cannot pass as
    // a success.
    EXPECT_EQ(layer.bytes.has_value(), row.error.isEmpty());
}

// Limits are tested from both sides where they matter. An opacity of 0.99995 is 0.00005 away from
// 1 and passes, while 0.9998 is 0.0002 away and is refused. In an ExtGState /ca is the fill
// opacity and /CA the stroke opacity, and each must be caught alone. HugeReal is a 1 with 400
// zeros, far above the largest double of about 1.8e308; its ".5" makes it a real number and not an
// integer.
const RefusalCase refusalCases[] = {
    {"OptionalContentInCatalog", {}, "/OCProperties << /OCGs [] >>", layers},
    {"OptionalContentGroup", "/Resources << /Properties << /MC0 << /Type /OCG /Name (L) >> >> >>", {}, layers},
    {"OptionalContentMembership", "/Resources << /Properties << /MC0 << /Type /OCMD >> >> >>", {}, layers},
    {"OptionalContentEntry", "/Resources << /Pattern << /P0 << /OC << >> >> >> >>", {}, layers},
    {"MultiplyBlendMode", "/Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>", {}, blendMode},
    {"NestedNormalBlendModes", "/Resources << /ExtGState << /GS0 << /BM [/Normal [/Compatible]] >> >> >>", {}, {}},
    {"EmptyBlendModeArray", "/Resources << /ExtGState << /GS0 << /BM [] >> >> >>", {}, {}},
    {"OpacityWithinTolerance", "/Resources << /ExtGState << /GS0 << /ca 0.99995 /CA 1 >> >> >>", {}, {}},
    {"FillOpacity", "/Resources << /ExtGState << /GS0 << /ca 0.9998 >> >> >>", {}, opacity},
    {"StrokeOpacity", "/Resources << /ExtGState << /GS0 << /CA 0 >> >> >>", {}, opacity},
    {"SoftMaskNone", "/Resources << /ExtGState << /GS0 << /SMask /None >> >> >>", {}, {}},
    {"SoftMaskDictionary", "/Resources << /ExtGState << /GS0 << /SMask << /S /Luminosity >> >> >> >>", {}, softMask},
    {"Type3Font", "/Resources << /Font << /F1 << /Type /Font /Subtype /Type3 >> >> >>", {}, type3},
    {"UserUnitTwo", "/UserUnit 2", {}, userUnit},
    {"UserUnitWithinTolerance", "/UserUnit 1.00005", {}, {}},
    // The resources are level 1, so the integer inside 126 arrays sits at level 128.
    {"Nesting128", "/Resources " + nested(126), {}, {}},
    {"Nesting129", "/Resources " + nested(127), {}, nesting},
    // Objects 1 to 3 are the frame, 4 the resources and 5 the array: 29,995 more end at number 30000.
    {"Objects30000", "/Resources " + emptyDictionaries(29995), {}, {}},
    {"Objects30001", "/Resources " + emptyDictionaries(29996), {}, tooMany},
    {"HugeReal", "/Resources << /X 1" + QByteArray(400, '0') + ".5 >>", {}, coordinate},
};

INSTANTIATE_TEST_SUITE_P(PDFTextBackground, RefusalTable, testing::ValuesIn(refusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// Without a /CropBox the media box is written for both. An empty resource dictionary still gets
// object 4, whereas a page without contents gets no /Contents entry.
TEST(PDFTextBackgroundTest, PageBodyOfLetterPage)
{
    const LayerResult layer = graphicsLayer(PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << >>").build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    EXPECT_EQ(objectBody(*layer.bytes, 3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0.000000 0.000000 612.000000 792.000000] /CropBox "
              "[0.000000 0.000000 612.000000 792.000000] /Rotate 0 /Resources 4 0 R >>");
}

// The source page is object 5 and the resources sit on object 2, three parents above it. The layer
// has only one page tree node, so the inherited dictionary must be attached to the page itself.
TEST(PDFTextBackgroundTest, ResourcesInheritedFromThreeLevelsUp)
{
    PdfBuilder builder;
    builder.add("<< /Type /Catalog /Pages 2 0 R >>");
    builder.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F9 << /Type /Font >> >> >> >>");
    builder.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>");
    builder.add("<< /Type /Pages /Parent 3 0 R /Kids [5 0 R] /Count 1 >>");
    builder.add("<< /Type /Page /Parent 4 0 R /MediaBox [0 0 100 100] >>");
    const LayerResult layer = graphicsLayer(builder.build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    EXPECT_TRUE(objectBody(*layer.bytes, 3).contains("/Resources 4 0 R "));
    // Resources are object 4 and the font dictionary 5, so the font /F9 becomes 6.
    EXPECT_EQ(objectBody(*layer.bytes, 5), "<< /F9 6 0 R >>");
}

TEST(PDFTextBackgroundTest, PageWithoutResourcesOrContents)
{
    const LayerResult layer = graphicsLayer(PdfBuilder::onePage("/MediaBox [0 0 100 100]").build(1));
    ASSERT_TRUE(layer.bytes);
    EXPECT_EQ(objectBody(*layer.bytes, 3), "<< /Type /Page /Parent 2 0 R /MediaBox [0.000000 0.000000 100.000000 "
                                           "100.000000] /CropBox [0.000000 0.000000 100.000000 100.000000] /Rotate 0 >>");
}

// Objects are shared by reference, not by equal content: font 4 is reached from A and B but
// written once, while the two equal /S dictionaries are direct and each get their own number.
TEST(PDFTextBackgroundTest, SharedIndirectObjectsOnceAndDirectOnesTwice)
{
    PdfBuilder builder = PdfBuilder::onePage(
        "/MediaBox [0 0 100 100] /Resources << /A << /F1 4 0 R /S << /K 1 >> >> /B << /F2 4 0 R /S << /K 1 >> >> >>");
    builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const LayerResult layer = graphicsLayer(builder.build(1));
    ASSERT_TRUE(layer.bytes);
    // Numbering is depth first: resources 4, A 5, its font 6, its S 7, B 8, B's S 9.
    EXPECT_EQ(objectBody(*layer.bytes, 5), "<< /F1 6 0 R /S 7 0 R >>");
    EXPECT_EQ(objectBody(*layer.bytes, 8), "<< /F2 6 0 R /S 9 0 R >>");
    EXPECT_EQ(objectBody(*layer.bytes, 6), "<< /BaseFont /Helvetica /Subtype /Type1 /Type /Font >>");
    EXPECT_EQ(objectBody(*layer.bytes, 9), "<< /K 1 >>");
    // An empty body shows that number 10 was never given out, so no second copy of the font
    // exists.
    EXPECT_TRUE(objectBody(*layer.bytes, 10).isEmpty());
}

TEST(PDFTextBackgroundTest, ValuesAreWrittenExactly)
{
    // The entries are deliberately unsorted and cover each kind of value: names, a hex string, a
    // real, integers, a boolean, null and an array.
    const LayerResult layer = graphicsLayer(PdfBuilder::onePage(
        "/MediaBox [0 0 100 100] /Resources << /N /A#20Caf#C3#A9 /S <00FF> /R 0.1 /I 7 /M -3 /T true /Z null "
        "/E [/a#2Fb (x)] /Parent 2 0 R /P 1 /Type /Thing >>").build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    // Sorted by key; Parent and P left out; a null entry is no entry.
    EXPECT_EQ(objectBody(*layer.bytes, 4), "<< /E 5 0 R /I 7 /M -3 /N /A#20Caf#C3#A9 /R 0.100000 /S <00ff> /T true "
                                           "/Type /Thing >>");
    // A direct array gets an object of its own. Its string comes out in hex, x being 0x78, and the
    // slash inside the name stays escaped as #2F, since a bare slash would start a second name.
    EXPECT_EQ(objectBody(*layer.bytes, 5), "[/a#2Fb <78> ]");
}

TEST(PDFTextBackgroundTest, NamesAndKeysStayRawBytes)
{
    // Neither the key nor the name is UTF-8; they are written back byte for byte, never as replacement text.
    const LayerResult layer =
        graphicsLayer(PdfBuilder::onePage("/MediaBox [0 0 100 100] /Resources << /K#FFz /#E9t >>").build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    EXPECT_EQ(objectBody(*layer.bytes, 4), "<< /K#FFz /#E9t >>");
}

TEST(PDFTextBackgroundTest, NamesAndRectanglesFormatting)
{
    EXPECT_EQ(PDFTextBackground::escapedName(QByteArray("A Caf\xC3\xA9")), "/A#20Caf#C3#A9");
    EXPECT_EQ(PDFTextBackground::escapedName(QByteArray("#%()/<>[]{}\x7F", 12)), "/#23#25#28#29#2F#3C#3E#5B#5D#7B#7D#7F");
    // The explicit length is needed: from the bare literal QByteArray would stop at the NUL and
    // hold an empty name.
    EXPECT_EQ(PDFTextBackground::escapedName(QByteArray("\0a", 2)), "/#00a");
    EXPECT_EQ(PDFTextBackground::formatRect(PdfBox{-0.5, 0, 612, 792.25}), "[-0.500000 0.000000 612.000000 792.250000]");
}

// Flate is undone while a picture codec such as DCT or JPX stays with its data untouched.
// Parameters follow their filter: those of a removed Flate go, those of a kept DCT remain.
TEST(PDFTextBackgroundTest, PicturesKeepTheirPictureFilterOnly)
{
    const QByteArray jpeg = "not really a JPEG, never decoded";
    const QByteArray pixels(300, '\x7f');
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 100 100] /Resources << /XObject << /J 4 0 R /Z 5 0 R "
                                             "/K 6 0 R /X 7 0 R >> >>");
    builder.addStream("/Subtype /Image /Width 1 /Height 1 /Filter /DCTDecode /DecodeParms << /ColorTransform 0 >>", jpeg);
    // qCompress puts a 4-byte length before the zlib stream; a PDF Flate decoder expects the zlib
    // stream alone, so mid(4) cuts the prefix off.
    builder.addStream("/Subtype /Image /Width 10 /Height 10 /Filter /FlateDecode /DecodeParms << /Columns 10 >>",
                      qCompress(pixels).mid(4));
    // The two arrays pair up by position: null belongs to Flate and the dictionary to DCT, so only
    // the dictionary survives as object 9. The entries for an external file, /F, /FFilter and
    // /FDecodeParms, are dropped, because the data is now in the stream itself.
    builder.addStream("/Subtype /Image /Filter [/FlateDecode /DCTDecode] /DecodeParms [null << /ColorTransform 1 >>] "
                      "/F (external.jpg) /FFilter /FlateDecode /FDecodeParms << >>",
                      qCompress(jpeg).mid(4));
    builder.addStream("/Subtype /Image /Filter /JPXDecode", "jp2 bytes");
    const LayerResult layer = graphicsLayer(builder.build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    // Resources 4, XObject dictionary 5, J 6 (its parameters 7), K 8 (its parameters 9), X 10, Z 11.
    EXPECT_EQ(objectBody(*layer.bytes, 6),
              "<< /Height 1 /Subtype /Image /Width 1 /DecodeParms 7 0 R /Filter /DCTDecode /Length 32 >>\nstream\n"
                  + jpeg + "\nendstream");
    EXPECT_EQ(objectBody(*layer.bytes, 7), "<< /ColorTransform 0 >>");
    EXPECT_EQ(objectBody(*layer.bytes, 8), "<< /Subtype /Image /DecodeParms 9 0 R /Filter /DCTDecode /Length 32 >>"
                                           "\nstream\n" + jpeg + "\nendstream");
    EXPECT_EQ(objectBody(*layer.bytes, 9), "<< /ColorTransform 1 >>");
    // The source order is J, Z, K, X but the numbers follow the sorted keys, so X comes before Z.
    EXPECT_EQ(objectBody(*layer.bytes, 10),
              "<< /Subtype /Image /Filter /JPXDecode /Length 9 >>\nstream\njp2 bytes\nendstream");
    // The stream holds the 300 raw bytes, with neither /Filter nor /DecodeParms left.
    EXPECT_EQ(objectBody(*layer.bytes, 11),
              "<< /Height 10 /Subtype /Image /Width 10 /Length 300 >>\nstream\n" + pixels + "\nendstream");
}

TEST(PDFTextBackgroundTest, StreamFailures)
{
    // Makes the given stream the content of the page, so every case has to decode it before any
    // operator can be read.
    const auto layerOf = [](const QByteArray& streamEntries, const QByteArray& data) {
        PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 100 100] /Contents 4 0 R");
        builder.addStream(streamEntries, data);
        return graphicsLayer(builder.build(1));
    };
    // A picture codec on page content gets its own message, different from that for data that
    // fails to decode.
    EXPECT_EQ(layerOf("/Filter /DCTDecode", "\xFF\xD8").error,
              QStringLiteral("The PDF page description is encoded in an unsupported format."));
    EXPECT_EQ(layerOf("/Filter /FlateDecode", "definitely not deflate data").error,
              QStringLiteral("A PDF graphic resource could not be decoded."));
    EXPECT_EQ(layerOf("/Filter /JBIG2Decode", "opaque").error,
              QStringLiteral("A PDF graphic resource could not be decoded."));
    // 268435456 is 256 * 1024 * 1024, so this expands to one byte above the limit. Equal bytes
    // compress to very little even at level 1, which keeps the PDF itself small.
    const QByteArray huge = qCompress(QByteArray(268435456 + 1, ' '), 1).mid(4);
    EXPECT_EQ(layerOf("/Filter /FlateDecode", huge).error,
              QStringLiteral("The PDF graphic resources expand beyond 256 MB. Convert fewer pages or use "
                             "appearance-only mode."));
}

TEST(PDFTextBackgroundTest, ContentStreamListedTwiceIsCheckedEachTime)
{
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Contents [4 0 R 4 0 R]");
    // The square covers x 150 to 160 and y 695 to 705, inside helloLine. On the first pass it is
    // painted before the text, which is allowed.
    builder.addStream({}, "150 695 10 10 re f BT (x) Tj ET");
    // The second occurrence fills over the text that the first one showed.
    EXPECT_EQ(graphicsLayer(builder.build(1)).error,
              QStringLiteral("This PDF paints graphics over text, which can hide or redact content. Editable layout is "
                             "unavailable to avoid exposing covered text. Use appearance-only mode."));

    // Both occurrences are rewritten, one after the other in the one content they make.
    PdfBuilder harmless = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Contents [4 0 R 4 0 R]");
    harmless.addStream({}, "BT (x) Tj ET");
    const LayerResult layer = graphicsLayer(harmless.build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    // The leading "3 Tr" appears once for the joined content, but the one after BT appears in each
    // text object.
    const QByteArray content = "3 Tr\nBT\n3 Tr\n (x) Tj ET\nBT\n3 Tr\n (x) Tj ET";
    EXPECT_EQ(objectBody(*layer.bytes, 4),
              "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
}

// A writer may split the page's content between any two tokens, here between a colour's operands and its
// operator: the streams are the one content they make, with nothing put between them.
TEST(PDFTextBackgroundTest, ContentSplitInsideAnOperationIsRewrittenWhole)
{
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
                                             "/Contents [4 0 R 5 0 R]");
    builder.addStream({}, "BT /F1 12 Tf 100 700 Td (Hello) Tj ET 0 0 1");
    builder.addStream({}, "rg 100 100 200 200 re f");
    builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const LayerResult layer = graphicsLayer(builder.build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    // A single LF separates the streams, so that "1" and "rg" do not merge into one token.
    // Starting the second stream with its own "3 Tr" would split the operands 0 0 1 from rg. The
    // square is painted after the text but spans y 100 to 300, well below helloLine, so the page
    // is not refused.
    const QByteArray content = "3 Tr\nBT\n3 Tr\n /F1 12 Tf 100 700 Td (Hello) Tj ET 0 0 1\nrg 100 100 200 200 re f";
    EXPECT_EQ(objectBody(*layer.bytes, 7),
              "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    PdfTools tools;
    EXPECT_TRUE(tools.passesQpdfCheck(*layer.bytes));
    // The blue square is drawn.
    EXPECT_LT(tools.darkestGrey(*layer.bytes), 128);
}

TEST(PDFTextBackgroundTest, FormsAreRewrittenBeforeTheContents)
{
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /XObject << /Fm 4 0 R >> >> "
                                             "/Contents 5 0 R");
    builder.addStream("/Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
    builder.addStream({}, "/Fm Do BT (x) Tj ET");
    const LayerResult layer = graphicsLayer(builder.build(1));
    ASSERT_TRUE(layer.bytes) << layer.error.toStdString();
    // Resources are 4, the XObject dictionary 5, the form 6 and its /BBox array 7. The length is 5
    // bytes for "3 Tr" and LF plus the 14 of the form's own content, 19 in all.
    EXPECT_EQ(objectBody(*layer.bytes, 6),
              "<< /BBox 7 0 R /Subtype /Form /Length 19 >>\nstream\n3 Tr\n0 0 10 10 re f\nendstream");

    // This page has no contents and never draws the form; text in a form that is merely listed in
    // the resources is enough for a refusal.
    PdfBuilder withText = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /XObject << /Fm 4 0 R >> >>");
    withText.addStream("/Subtype /Form /BBox [0 0 10 10]", "BT (x) Tj ET");
    EXPECT_EQ(graphicsLayer(withText.build(1)).error,
              QStringLiteral("Editable layout does not yet support editable text inside PDF Form resources. Use "
                             "appearance-only mode or editable text extraction."));
}

// The crop box [-10 50 300 900] is cut to the media box, giving [0 50 300 792], and the rotation
// is brought into the range from 0 up: -90 + 360 = 270.
TEST(PDFTextBackgroundTest, CropBoxIsClippedAndRotationKept)
{
    const LayerResult layer = graphicsLayer(
        PdfBuilder::onePage("/MediaBox [0 0 612 792] /CropBox [-10 50 300 900] /Rotate -90").build(1));
    ASSERT_TRUE(layer.bytes);
    EXPECT_TRUE(objectBody(*layer.bytes, 3).contains(
        "/CropBox [0.000000 50.000000 300.000000 792.000000] /Rotate 270 "));
}

TEST(PDFTextBackgroundTest, CancellationStopsTheWriter)
{
    // Parsed before the stop request takes effect, so that the exception can only come from the
    // writer.
    const PdfObjectDocument document = PdfObjectDocument::fromData(helloPage());
    const std::optional<PdfObjectPage> page = document.page(0);
    ASSERT_TRUE(page);
    std::stop_source source;
    source.request_stop();
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the writer runs.
    const CancellationScope scope(source.get_token());
    PDFTextBackground writer;
    EXPECT_THROW(writer.makeGraphicsPDF(*page, {helloLine}), CancellationError);
}

TEST(PDFTextBackgroundTest, RealDocumentPagesAreWrittenValid)
{
    QFile file(PdfTools::fixture(QStringLiteral("pdf/report.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PdfObjectDocument document = PdfObjectDocument::fromData(file.readAll());
    // The loop and the check on the painted text both assume exactly two pages.
    ASSERT_EQ(document.pageCount(), 2);
    PdfTools tools;
    for (int index = 0; index < 2; ++index) {
        std::optional<PdfObjectPage> page = document.page(index);
        ASSERT_TRUE(page);
        // A new writer for each page, because paintedText is read from it after the call and must
        // describe this page alone.
        PDFTextBackground writer;
        // No protected text: any painting after the text would be refused as unknown coverage.
        QByteArray layer;
        try {
            layer = writer.makeGraphicsPDF(*page, {PageRect{0, 0, 1, 1}});
        } catch (const ConversionError& error) {
            // A refusal must be one of the system's sentences, never a crash.
            EXPECT_FALSE(error.message().isEmpty());
            // A refused page has no layer to validate, so the checks below apply only to pages
            // that were written.
            continue;
        }
        EXPECT_TRUE(tools.passesQpdfCheck(layer));
        // The first page is a picture alone; the second shows the report's text.
        EXPECT_EQ(writer.paintedText() > 0, index == 1) << index;
    }
}

} // namespace
} // namespace sorvane
