/*
 * Checks how rewriteContentStream turns drawing operators into a copy whose text is invisible
 * (text rendering mode 3), and which input it refuses with a ConversionError. The rewrite helpers
 * catch that refusal and put either the new bytes or its sentence into an Outcome, which a table
 * of cases and some single tests compare exactly. Protected rectangles and the crop box are set on
 * the writer before the call: painting that follows text is measured against the former, clips
 * against the latter. A writer also remembers from one stream to the next that text was shown, so
 * table rows start with a fresh writer while the test of that memory keeps one.
 */
#include "pdflayout/PDFTextBackground.h"

#include "PdfBuilder.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/pdf/PdfObjectDocument.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvane {
namespace {

// Given when a string has no closing parenthesis of its own: in "(a(b) Tj" the one ")" closes the
// inner pair, and in "(ab\)" the backslash makes it a plain character.
const QString malformedString = QStringLiteral("The PDF text string is malformed.");
// Names are compared after their # escapes are resolved: #43 is the letter C, so /O#43 is refused
// just like /OC.
const QString layers = QStringLiteral(
    "Editable layout does not yet support optional PDF layers. Use a flattened PDF or appearance-only mode.");
// Belongs to the " operator, which carries word and character spacing as operands of its own. The
// operators Tc, Tw and Tz are answered with the spacing sentence further down.
const QString wordSpacing = QStringLiteral("Editable layout does not yet support PDF text operators with custom word "
                                           "or character spacing. Use appearance-only mode.");
const QString inlineImage =
    QStringLiteral("Editable layout does not yet support inline PDF image streams. Use appearance-only mode.");
const QString clipping =
    QStringLiteral("Editable layout does not yet support clipped PDF content. Use appearance-only mode.");
// Small deviations from the defaults pass: 0.0005 Tc is accepted, while 0.01 Tw and 90 Tz are
// refused.
const QString spacing = QStringLiteral("Editable layout does not yet support custom PDF character spacing or "
                                       "horizontal text scaling. Use appearance-only mode.");
// Expected when Q has no q left to undo, as in "q ... Q Q", where the second Q finds nothing
// saved.
const QString graphicsState = QStringLiteral("The PDF graphics state is malformed.");
// An integer zero, also written +0, is the accepted operand of Tr in these cases. Modes 1, 3 and
// 7, the real number 0.0, a string and a missing operand are refused, so input that already hides
// its text does not pass as if it were visible.
const QString renderingMode = QStringLiteral("Editable layout does not yet support outlined, clipped, or invisible OCR "
                                             "text. Use appearance-only mode or editable text extraction.");
const QString textInForm = QStringLiteral("Editable layout does not yet support editable text inside PDF Form "
                                          "resources. Use appearance-only mode or editable text extraction.");
// The matrix must keep text upright with equal scale on both axes. A shear of 0.001, a scale of 2
// by 1, a half turn, a mirroring cm and a negative font size are each refused.
const QString rotatedText =
    QStringLiteral("Editable layout does not yet support rotated or sheared text. Use appearance-only mode.");
// For painting after text whose area cannot be worked out, such as a shading, a fill with no
// current path or an XObject that cannot be resolved. The same operators before the text are
// accepted, because they cannot cover it.
const QString unknownCoverage =
    QStringLiteral("This PDF paints graphics after text with unknown coverage. Editable layout is unavailable to "
                   "avoid exposing covered text. Use appearance-only mode.");
// For painting after text whose known bounds meet a protected rectangle; touching its edge is
// enough. A stroke of the default width 1 reaches 10 pt: at y 680 it touches the line's lower edge
// at 690 and is refused, at 679 it passes. With "2 w" the reach doubles, so even y 670 is refused.
const QString overText = QStringLiteral("This PDF paints graphics over text, which can hide or redact content. "
                                        "Editable layout is unavailable to avoid exposing covered text. Use "
                                        "appearance-only mode.");

// The one protected line of these cases: text around (100, 700), on a US Letter page.
const PageRect protectedLine{100, 690, 200, 710};
// A clip covering this box hides nothing and is accepted, with slack for rounding: the rectangle
// from y 0.028 to 791.989 and x 0 to 611.971 passes, one starting at y 0.2 does not. It must be a
// single rectangle under an unturned matrix; a quarter turn that lands exactly on the page is
// still refused.
const PageRect letterPage{0, 0, 612, 792};

// What rewriting gives: the bytes, or the refusal's sentence.
struct Outcome {
    // Stays empty on a refusal, which tells it apart from an accepted stream that is itself empty.
    std::optional<QByteArray> bytes;
    QString error;
    std::int64_t paintedText = 0;
};

// Takes the caller's writer so that its state can carry over between streams, or so that it can be
// left without protected text. With no resources, a name given to Do cannot be looked up and its
// coverage is unknown.
Outcome rewrite(PDFTextBackground& writer, const QByteArray& input, const std::optional<PdfObject>& resources = {},
                bool isForm = false)
{
    Outcome outcome;
    try {
        outcome.bytes = writer.rewriteContentStream(input, resources, isForm);
    } catch (const ConversionError& error) {
        outcome.error = error.message();
    }
    // Read after the try block, so the count is filled in for refused streams too.
    outcome.paintedText = writer.paintedText();
    return outcome;
}

Outcome rewrite(const QByteArray& input, const std::optional<PdfObject>& resources = {}, bool isForm = false)
{
    PDFTextBackground writer;
    writer.setProtectedText({protectedLine});
    writer.setCropBox(letterPage);
    return rewrite(writer, input, resources, isForm);
}

struct ContentCase {
    // Also becomes the test's name through the generator below, so it must be unique and made of
    // characters GoogleTest allows in names.
    const char* name;
    QByteArray input;
    // The rewritten bytes after the leading "3 Tr" LF every stream gets; empty when the case is refused.
    QByteArray output;
    // Empty means the stream must be accepted; this field picks the branch of the test. The
    // painted text count is compared just for accepted rows.
    QString error;
    std::int64_t paintedText = 0;
};

void PrintTo(const ContentCase& row, std::ostream* out)
{
    *out << row.name;
}

// Follows each BT in the expected output, setting the invisible mode again at the start of the
// text object.
const QByteArray tr = "\n3 Tr\n";

class ContentStreamTable : public testing::TestWithParam<ContentCase> {};

TEST_P(ContentStreamTable, RewritesOrRefuses)
{
    const ContentCase& row = GetParam();
    const Outcome outcome = rewrite(row.input);
    if (row.error.isEmpty()) {
        // Stops the test here on an unexpected refusal and prints its sentence, since the next
        // check dereferences the bytes.
        ASSERT_TRUE(outcome.bytes) << outcome.error.toStdString();
        EXPECT_EQ(*outcome.bytes, "3 Tr\n" + row.output);
        EXPECT_EQ(outcome.paintedText, row.paintedText);
    } else {
        EXPECT_FALSE(outcome.bytes);
        EXPECT_EQ(outcome.error, row.error);
    }
}

QByteArray afterText(const QByteArray& graphics)
{
    // The shown string makes the writer treat the graphics that follow as painted over existing
    // text.
    return "BT (x) Tj ET " + graphics;
}

// Bounds are taken in page space over all points of a path. The rectangle 60 346 5 2 under a scale
// of 2 becomes x 120 to 130 and y 692 to 696, inside the protected line; once Q has undone the
// scale it stays far below. The curve starts at the origin and ends at (20, 20), but its control
// point (150, 700) stretches the box over the line.
const ContentCase contentCases[] = {
    {"TextObjectBecomesInvisible", "BT /F1 12 Tf 100 700 Td (Hello) Tj ET",
     "BT" + tr + " /F1 12 Tf 100 700 Td (Hello) Tj ET", {}, 1},
    {"ExplicitModeZeroBecomesThree", "BT 0 Tr (a) Tj ET", "BT" + tr + " 3 Tr (a) Tj ET", {}, 1},
    {"PlusZeroIsZero", "+0 Tr", "3 Tr", {}, 0},
    {"ModeThreeRefused", "3 Tr", {}, renderingMode},
    {"ModeOneRefused", "1 Tr", {}, renderingMode},
    {"ModeSevenRefused", "7 Tr", {}, renderingMode},
    {"RealModeRefused", "0.0 Tr", {}, renderingMode},
    {"ModeWithoutOperandRefused", "Tr", {}, renderingMode},
    {"ModeAfterStringRefused", "(0) Tr", {}, renderingMode},
    {"TextOutsideTextObjectStillCounts", "(x) Tj", "(x) Tj", {}, 1},
    {"FillBeforeTextAcceptedAnywhere", "150 695 10 10 re f BT (x) Tj ET",
     "150 695 10 10 re f BT" + tr + " (x) Tj ET", {}, 1},
    {"FillAfterTextOverLineRefused", afterText("150 695 10 10 re f"), {}, overText},
    {"FillAfterTextAwayAccepted", afterText("0 0 10 10 re f"), "BT" + tr + " (x) Tj ET 0 0 10 10 re f", {}, 1},
    {"StrokeOutsetKeepsTenPointsAway", afterText("100 679 m 150 679 l S"),
     "BT" + tr + " (x) Tj ET 100 679 m 150 679 l S", {}, 1},
    {"StrokeOutsetTouchingLineRefused", afterText("100 680 m 150 680 l S"), {}, overText},
    {"WiderLineWidthGrowsOutset", afterText("2 w 100 670 m 150 670 l S"), {}, overText},
    {"ZeroWidthFillInsideLineRefused", afterText("150 695 m 150 705 l f"), {}, overText},
    {"CurveJoinsItsPoints", afterText("0 0 m 10 10 150 700 20 20 c f"), {}, overText},
    {"TransformedRectangleOverLineRefused", afterText("q 2 0 0 2 0 0 cm 60 346 5 2 re f Q"), {}, overText},
    {"RestoredTransformAwayAccepted", afterText("q 2 0 0 2 0 0 cm Q 60 346 5 2 re f"),
     "BT" + tr + " (x) Tj ET q 2 0 0 2 0 0 cm Q 60 346 5 2 re f", {}, 1},
    {"ShadingBeforeTextAccepted", "/Sh0 sh BT (x) Tj ET", "/Sh0 sh BT" + tr + " (x) Tj ET", {}, 1},
    {"ShadingAfterTextRefused", afterText("/Sh0 sh"), {}, unknownCoverage},
    {"EndedPathLeavesNoBounds", afterText("0 0 10 10 re n f"), {}, unknownCoverage},
    {"EndedPathBeforeTextAccepted", "0 0 10 10 re n f BT (x) Tj ET", "0 0 10 10 re n f BT" + tr + " (x) Tj ET",
     {}, 1},
    {"XObjectWithoutResourcesRefused", afterText("/Im0 Do"), {}, unknownCoverage},
    {"UnbalancedRestoreRefused", "q 1 0 0 1 5 5 cm Q Q", {}, graphicsState},
    {"UprightTextMatrixAccepted", "BT 1 0 0 1 0 0 Tm (x) Tj ET", "BT" + tr + " 1 0 0 1 0 0 Tm (x) Tj ET", {}, 1},
    {"ShearedTextRefused", "BT 1 0 0.001 1 0 0 Tm (x) Tj ET", {}, rotatedText},
    {"UnevenScaleRefused", "BT 2 0 0 1 0 0 Tm (x) Tj ET", {}, rotatedText},
    {"RotatedTextRefused", "BT -1 0 0 -1 0 0 Tm (x) Tj ET", {}, rotatedText},
    {"MirroredTransformRefused", "1 0 0 -1 0 792 cm BT (x) Tj ET", {}, rotatedText},
    {"NegativeFontSizeRefused", "BT /F1 -12 Tf (x) Tj ET", {}, rotatedText},
    {"DefaultSpacingAccepted", "BT 0 Tc 0 Tw 100 Tz 0.0005 Tc ET", "BT" + tr + " 0 Tc 0 Tw 100 Tz 0.0005 Tc ET", {},
     0},
    {"WordSpacingRefused", "BT 0.01 Tw ET", {}, spacing},
    {"HorizontalScalingRefused", "BT 90 Tz ET", {}, spacing},
    {"QuotationMarkRefused", "BT 1 2 (x) \" ET", {}, wordSpacing},
    {"ApostropheShowsText", "BT (x) ' ET", "BT" + tr + " (x) ' ET", {}, 1},
    {"ArrayShowsText", "BT [(a) -20 (b)] TJ ET", "BT" + tr + " [(a) -20 (b)] TJ ET", {}, 1},
    {"EscapedLayerNameRefused", "/O#43 /MC0 BDC EMC", {}, layers},
    {"LayerNameRefused", "/OC /MC0 BDC EMC", {}, layers},
    {"InlinePropertyListIsOpaque", "/P << /MCID 0 >> BDC EMC", "/P << /MCID 0 >> BDC EMC", {}, 0},
    {"NestedAndEscapedParenthesesEndAtLastOne", "BT (a(b)c\\)) Tj ET", "BT" + tr + " (a(b)c\\)) Tj ET", {}, 1},
    {"UnterminatedStringRefused", "BT (a(b) Tj ET", {}, malformedString},
    {"TrailingBackslashRefused", "(ab\\", {}, malformedString},
    {"EscapedLastParenthesisRefused", "(ab\\)", {}, malformedString},
    {"InlineImageRefused", "BI /W 1 /H 1 ID x EI", {}, inlineImage},
    {"ClippingRefused", "0 0 10 10 re W n", {}, clipping},
    {"EvenOddClippingRefused", "0 0 10 10 re W* n", {}, clipping},
    {"PageSizedClipIsNoClip", "0 0 612 792 re W n BT (x) Tj ET", "0 0 612 792 re W n BT" + tr + " (x) Tj ET", {}, 1},
    {"ClipHundredthsInsideThePageIsNoClip", "0 0.028 611.971 791.961 re W* n", "0 0.028 611.971 791.961 re W* n",
     {}, 0},
    {"ScaledClipBeyondThePageIsNoClip", "q 2 0 0 2 -10 -10 cm 0 0 400 500 re h W n Q",
     "q 2 0 0 2 -10 -10 cm 0 0 400 500 re h W n Q", {}, 0},
    {"ClipTwoTenthsInsideThePageRefused", "0 0.2 612 792 re W n", {}, clipping},
    {"ClipOfTwoRectanglesRefused", "0 0 612 792 re 0 0 612 792 re W n", {}, clipping},
    {"TurnedPageClipRefused", "q 0 1 -1 0 612 0 cm 0 0 792 612 re W n Q", {}, clipping},
    {"CommentsAreSkipped", "% BT (x) Tj\n100 Tz%", "% BT (x) Tj\n100 Tz%", {}, 0},
    {"CommentBeforeModeIsSkipped", "%0\r0 Tr", "%0\r3 Tr", {}, 0},
    {"HexStringIsOneToken", "<00ff> Tj", "<00ff> Tj", {}, 1},
};

INSTANTIATE_TEST_SUITE_P(PDFTextBackground, ContentStreamTable, testing::ValuesIn(contentCases),
                         [](const testing::TestParamInfo<ContentCase>& row) { return std::string(row.param.name); });

TEST(PDFTextBackgroundContentTest, EmptyStreamStaysEmpty)
{
    // No leading "3 Tr" is added here, unlike for streams with content.
    const Outcome outcome = rewrite("");
    ASSERT_TRUE(outcome.bytes);
    EXPECT_TRUE(outcome.bytes->isEmpty());
}

TEST(PDFTextBackgroundContentTest, TextInsideFormRefused)
{
    // The form flag alone causes this refusal; the same bytes are accepted as page content.
    EXPECT_EQ(rewrite("BT (x) Tj ET", {}, true).error, textInForm);
    // A form without text passes.
    EXPECT_EQ(rewrite("0 0 10 10 re f", {}, true).bytes, QByteArray("3 Tr\n0 0 10 10 re f"));
    // Where a form lands is not known while it is rewritten, so even a page-sized clip in it is refused.
    EXPECT_EQ(rewrite("0 0 612 792 re W n", {}, true).error, clipping);
}

TEST(PDFTextBackgroundContentTest, WithoutProtectedTextEveryLaterPaintingIsUnknown)
{
    PDFTextBackground writer;
    // This tiny fill has known bounds, but there is no rectangle to compare them with, so the
    // answer is unknown coverage and not an overlap.
    EXPECT_EQ(rewrite(writer, afterText("0 0 1 1 re f")).error, unknownCoverage);
}

TEST(PDFTextBackgroundContentTest, OperandsSurviveTheTrimmedTokenList)
{
    // Piles up operands that no operator consumes, to make the token list long. The re operator
    // must still get the four numbers right before it: reading the leading ones instead would give
    // a 1 by 1 box near the origin and miss the overlap expected first.
    QByteArray numbers;
    for (int i = 0; i < 250; ++i)
        numbers += "1 ";
    EXPECT_EQ(rewrite(afterText(numbers + "150 695 10 10 re f")).error, overText);
    EXPECT_EQ(rewrite(afterText(numbers + "0 0 10 10 re f")).paintedText, 1);
}

TEST(PDFTextBackgroundContentTest, TextOfOneStreamGuardsTheNext)
{
    PDFTextBackground writer;
    writer.setProtectedText({protectedLine});
    ASSERT_TRUE(rewrite(writer, "BT (x) Tj ET").bytes);
    // This stream shows no text itself; the fill is refused because the same writer saw text in
    // the previous call.
    EXPECT_EQ(rewrite(writer, "150 695 10 10 re f").error, overText);
}

TEST(PDFTextBackgroundContentTest, CancellationStopsTheTokenizer)
{
    // Stopping before the call makes the outcome independent of timing. The scope has to be a
    // named object that lives until the call, which gets no token as an argument.
    std::stop_source source;
    source.request_stop();
    const CancellationScope scope(source.get_token());
    PDFTextBackground writer;
    EXPECT_THROW(writer.rewriteContentStream("BT ET", {}, false), CancellationError);
}

// A page whose resources hold an image, forms with good and bad boxes and matrices.
PdfObject xObjectResources(PdfObjectDocument& document)
{
    std::optional<PdfObjectPage> page = document.page(0);
    EXPECT_TRUE(page);
    const std::optional<PdfObject> resources = page->dictionary.dictionary("Resources");
    EXPECT_TRUE(resources);
    return *resources;
}

PdfObjectDocument xObjectDocument()
{
    PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources 4 0 R");
    // The references rely on objects being numbered in the order they are added: this dictionary
    // is 4 and the streams below are 5 to 9. Adding one in between means renumbering them.
    builder.add("<< /XObject << /Im0 5 0 R /Fm0 6 0 R /Fm5 7 0 R /FmM 8 0 R /Fx 9 0 R >> >>");
    // An image fills the unit square under the current matrix, whatever its pixel size. A scale of
    // 100 at (100, 650) therefore covers y 650 to 750 and meets the line, while a scale of 10 at
    // (300, 300) stays away.
    builder.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      "\x80");
    // The matrix moves the box to x 150 to 160 and y 695 to 705, inside the protected line. A cm
    // shifting it left by 150 brings it to x 0 to 10, clear of the line.
    builder.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 150 695]", "0 0 10 10 re f");
    // Three numbers do not make a box, so the form's extent stays unknown.
    builder.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10]", "");
    // The box is valid, but a matrix needs six numbers and this one has five.
    builder.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 0]", "");
    // Neither an image nor a form, so there is no rule for its bounds. It is refused after text
    // but accepted before it, as the last row of the test shows.
    builder.addStream("/Type /XObject /Subtype /PS", "");
    return PdfObjectDocument::fromData(builder.build(1));
}

TEST(PDFTextBackgroundContentTest, XObjectBoundsFollowTheirKind)
{
    PdfObjectDocument document = xObjectDocument();
    const PdfObject resources = xObjectResources(document);
    const struct {
        QByteArray content;
        QString error;
    } cases[] = {
        {afterText("q 10 0 0 10 300 300 cm /Im0 Do Q"), {}},
        {afterText("q 100 0 0 100 100 650 cm /Im0 Do Q"), overText},
        {afterText("/Fm0 Do"), overText},
        {afterText("q 1 0 0 1 -150 0 cm /Fm0 Do Q"), {}},
        {afterText("/Missing Do"), unknownCoverage},
        {afterText("/Fm5 Do"), unknownCoverage},
        {afterText("/FmM Do"), unknownCoverage},
        {afterText("/Fx Do"), unknownCoverage},
        {"/Fx Do BT (x) Tj ET", {}},
    };
    for (const auto& row : cases) {
        const Outcome outcome = rewrite(row.content, resources);
        EXPECT_EQ(outcome.error, row.error) << row.content.toStdString();
    }
}

} // namespace
} // namespace sorvane
