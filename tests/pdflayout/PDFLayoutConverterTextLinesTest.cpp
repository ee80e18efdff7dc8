#include "pdflayout/PDFLayoutConverter.h"

#include "PdfBuilder.h"
#include "PdfTools.h"
#include "platform/ConversionError.h"
#include "platform/fonts/FontFace.h"
#include "platform/pdf/PdfPageText.h"
#include "TextPdfBuilder.h"
#include "TrueTypeFontFile.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The refusal sentences are spelled out here and compared whole, so a change of wording in the
// converter has to be repeated in these constants.
const QString shaping = QStringLiteral("Editable layout does not yet support this text's shaping or writing direction. "
                                       "Use editable text extraction or appearance-only mode.");
const QString glyphSpacing = QStringLiteral("This PDF line uses custom glyph spacing that cannot yet be preserved in "
                                            "editable layout. Use appearance-only mode.");
const QString fontSize = QStringLiteral("The PDF font size is outside the supported editable-layout range.");
// Also expected when a run's font is installed but its size strays from the line's: a 12.26 pt
// letter in a 12 pt line is refused with this sentence.
const QString runFont =
    QStringLiteral("Some PDF fonts are unavailable on this computer. Use appearance-only mode to preserve them.");
const QString overlap =
    QStringLiteral("Editable layout does not yet support overlapping PDF text. Use appearance-only mode.");
// Differs from glyphSpacing in what disagrees: there the width of the whole line is off, here the
// width fits but a glyph inside the line sits elsewhere than the typesetter would put it.
const QString glyphPosition = QStringLiteral("This PDF line uses positioned glyphs that cannot yet be preserved in "
                                             "editable layout. Use appearance-only mode.");
const QString unreadableLine = QStringLiteral("A PDF text line's font or position could not be read.");

// The family is the name the user is told to install, so it comes without a subset tag:
// "ABCDEF+NoSuchFontAnywhere" is reported as "NoSuchFontAnywhere".
QString unavailable(const QString& family)
{
    return QStringLiteral("The PDF uses a font unavailable on this computer (") + family
           + QStringLiteral("). Install that font, or choose appearance-only mode.");
}

// An empty error means that the page was accepted. After a refusal lines is empty too, because the
// exception leaves extractTextLines before anything is assigned.
struct LinesOutcome {
    std::vector<PDFLayoutConverter::TextLine> lines;
    QString error;
};

// Catches ConversionError and nothing else, so an exception of an unrelated type still fails the
// test instead of passing for a refusal.
LinesOutcome linesOf(const PdfPageText& page)
{
    LinesOutcome outcome;
    try {
        outcome.lines = PDFLayoutConverter::extractTextLines(page);
    } catch (const ConversionError& error) {
        outcome.error = error.message();
    }
    return outcome;
}

// Reads the first page of the PDF and hands its text to the overload above.
LinesOutcome linesOf(const QByteArray& pdf)
{
    const std::optional<PdfPageText> page = PdfPageTextReader::fromData(pdf).pageText(0);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The failure is recorded here, so the empty outcome below cannot
    // let the test pass.
    EXPECT_TRUE(page);
    return page ? linesOf(*page) : LinesOutcome{};
}

// Reduces the lines to their texts in the order delivered, so one comparison covers number,
// content and order.
QStringList texts(const LinesOutcome& outcome)
{
    QStringList result;
    for (const auto& line : outcome.lines)
        result.append(line.text);
    return result;
}

// Page text made by hand, as the page-text model would give it: characters of the installed DejaVu Sans at
// their design advances, on one baseline per line.
class PageTextBuilder {
public:
    // Adds a new font entry at each call, even for a size used before, and returns the index that
    // text() and gap() expect.
    int font(double size, const QString& postScriptName = QStringLiteral("DejaVuSans"),
             std::optional<QString> family = QStringLiteral("DejaVu Sans"))
    {
        PdfTextFont font;
        font.postScriptName = postScriptName;
        font.familyName = std::move(family);
        font.pointSize = size;
        // Vertical metrics are fractions of the em times the size: at 12 pt the ascender is 11.136
        // and the descender -2.832, so a line on baseline 700 spans 697.168 to 711.136.
        font.ascender = 0.928 * size;
        font.descender = -0.236 * size;
        font.boundingBox = {-1.021 * size, -0.463 * size, 1.793 * size, 1.232 * size};
        m_page.fonts.push_back(font);
        return static_cast<int>(m_page.fonts.size()) - 1;
    }

    // Sets text from x on the baseline y; a unit outside printable ASCII gets the advance of "o".
    PageTextBuilder& text(const QString& units, int fontIndex, double& x, double y)
    {
        const PdfTextFont& f = m_page.fonts[static_cast<size_t>(fontIndex)];
        const TrueTypeFontFile& metrics = TextPdfBuilder::dejaVuSans();
        for (const QChar unit : units) {
            // The advance table starts at the space, code 32, so "o" (111) is entry 79. A unit
            // such as U+00E9 borrows that entry instead of indexing past the printable range.
            const int code = unit.unicode() >= 32 && unit.unicode() <= 126 ? unit.unicode() : 'o';
            const double advance = metrics.advances[static_cast<size_t>(code - 32)] * f.pointSize / metrics.unitsPerEm;
            append(unit, fontIndex, PdfBox{x, y + f.descender, x + advance, y + f.ascender});
            // The first half of a surrogate pair does not move x, so both halves get the same box
            // and the pair takes up one advance.
            if (!unit.isHighSurrogate())
                x += advance;
        }
        return *this;
    }
    // One whitespace unit of a given width, as the model reports a gap between words.
    PageTextBuilder& gap(QChar unit, double width, int fontIndex, double& x, double y, bool withBox = true)
    {
        const PdfTextFont& f = m_page.fonts[static_cast<size_t>(fontIndex)];
        // Without a box the unit is still part of the text but has no place on the page; x moves
        // by the width in either case.
        append(unit, fontIndex,
               withBox ? std::optional<PdfBox>(PdfBox{x, y + f.descender, x + width, y + f.ascender}) : std::nullopt);
        x += width;
        return *this;
    }
    // Closes the current line; text added after the last call belongs to no line range.
    PageTextBuilder& endLine()
    {
        // The range is taken before the line feed is appended and so leaves it out: after "alpha"
        // it is start 0, length 5, the line feed is unit 5 and the next line starts at 6.
        m_page.lines.push_back({PdfTextRange{m_lineStart, m_page.text.size() - m_lineStart}});
        // The line feed gets a character record as well, with font -1 and no box, which keeps text
        // and characters equally long.
        append(u'\n', -1, std::nullopt);
        m_lineStart = m_page.text.size();
        return *this;
    }
    PdfPageText& page() { return m_page; }

    // A whole page of single lines, each "text" at (x, y) in one font.
    static PdfPageText lines(const QList<std::tuple<QString, double, double, double>>& lines)
    {
        PageTextBuilder builder;
        for (const auto& [text, size, x0, y] : lines) {
            // A copy, because text() takes x by reference and moves it to the end of what it has
            // set.
            double x = x0;
            builder.text(text, builder.font(size), x, y).endLine();
        }
        return builder.page();
    }

private:
    // The one place where text and characters grow, always together: character i describes UTF-16
    // unit i of the text.
    void append(QChar unit, int font, std::optional<PdfBox> box)
    {
        m_page.text.append(unit);
        m_page.characters.push_back({font, {}, box});
    }

    PdfPageText m_page;
    // Index in the page text of the first unit of the line being built.
    qsizetype m_lineStart = 0;
};

TEST(PDFLayoutConverterTextLinesTest, LinesMatchingTheKernedOrTheUnkernedLayoutAreAccepted)
{
    TextPdfBuilder builder;
    const LinesOutcome minimum = linesOf(builder.build({{72, 700, 24, "minimum"}}));
    ASSERT_EQ(minimum.error, QString());
    ASSERT_EQ(minimum.lines.size(), 1u);
    const PDFLayoutConverter::TextLine& line = minimum.lines[0];
    EXPECT_EQ(line.text, QStringLiteral("minimum"));
    EXPECT_EQ(line.font.postScriptName, QStringLiteral("ABCDEF+DejaVuSans"));
    EXPECT_EQ(PDFLayoutConverter::fontFamilyName(line.font), QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(line.font.pointSize, 24);
    // Traced back to its PDF font: the embedded program and the descriptor's box.
    ASSERT_TRUE(line.font.program);
    EXPECT_EQ(line.font.program->size(), TextPdfBuilder::dejaVuSans().program.size());
    EXPECT_NEAR(line.font.boundingBox.minX, -1.021 * 24, 0.01);
    EXPECT_NEAR(line.origin.x, 72, 0.01);
    EXPECT_NEAR(line.baseline, 700, 0.01);
    EXPECT_NEAR(line.origin.y, 700 - 0.236 * 24, 0.01);
    ASSERT_EQ(line.characters.size(), 7u);
    EXPECT_EQ(line.fonts->at(static_cast<size_t>(line.characters[0].font)).postScriptName, line.font.postScriptName);
    // No pair of it is kerned, so the kerned layout already matches.
    EXPECT_EQ(line.setting, GlyphSetting::typeset);
    EXPECT_TRUE(PDFLayoutConverter::runXML(line).contains(QStringLiteral("<w:kern w:val=\"2\"/>")));

    // The PDF sets the pairs A-V, V-A, A-T, T-A without kerning, where the typesetter kerns them: the line
    // matches the unkerned layout and is written without kerning.
    const LinesOutcome unkerned = linesOf(builder.build({{72, 700, 24, "AVATAR"}}));
    ASSERT_EQ(unkerned.error, QString());
    ASSERT_EQ(unkerned.lines.size(), 1u);
    EXPECT_EQ(unkerned.lines[0].setting, GlyphSetting::plain);
    EXPECT_FALSE(PDFLayoutConverter::runXML(unkerned.lines[0]).contains(QStringLiteral("<w:kern")));

    // Spaced out by the PDF, it matches neither.
    builder.extraContent = "BT /F1 24 Tf 2 Tc 72 600 Td (AVATAR) Tj ET\n";
    EXPECT_EQ(linesOf(builder.build({})).error, glyphSpacing);
}

TEST(PDFLayoutConverterTextLinesTest, LinesInReadingOrderWithSpacesAndColour)
{
    TextPdfBuilder builder;
    // Written as raw operators because the line needs its own fill colour. It lies at y 600, below
    // both built lines, and is therefore expected last.
    builder.extraContent = "BT 1 0 0 rg /F1 12 Tf 72 600 Td (red words) Tj ET\n";
    const LinesOutcome outcome = linesOf(builder.build({{72, 700, 12, "first line here"}, {72, 680, 12, "second"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(texts(outcome), (QStringList{QStringLiteral("first line here"), QStringLiteral("second"),
                                           QStringLiteral("red words")}));
    const PDFLayoutConverter::TextLine& red = outcome.lines[2];
    EXPECT_EQ(red.characters[0].color, (PdfTextColor{1, 0, 0}));
    EXPECT_EQ(outcome.lines[0].characters[0].color, (PdfTextColor{0, 0, 0}));
    // The space between the words is a real character with the gap as its box.
    EXPECT_TRUE(red.characters[3].box.has_value());
}

// poppler hands colours over in 16.16 fixed point, a little below what the content states; a component whose
// 255th part ends in .5 must still round up, as the stated value does (0.7 is 178.5, so B3).
TEST(PDFLayoutConverterTextLinesTest, RunColoursAreTheStatedValuesRounded)
{
    const struct {
        QByteArray colour;
        PdfTextColor expected;
        QString hex;
    } cases[] = {
        {"0.7 0.1 0.1 rg", {0.7, 0.1, 0.1}, QStringLiteral("B31A1A")},
        {"0.3 0.9 0.5 rg", {0.3, 0.9, 0.5}, QStringLiteral("4DE680")},
        {"0.5 g", {0.5, 0.5, 0.5}, QStringLiteral("808080")},
        {"0 0 1 rg", {0, 0, 1}, QStringLiteral("0000FF")},
        {"0.123456 0 0 rg", {0.12345, 0, 0}, QStringLiteral("1F0000")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.colour.toStdString());
        TextPdfBuilder builder;
        builder.extraContent = "BT " + row.colour + " /F1 12 Tf 72 600 Td (minimum) Tj ET\n";
        const LinesOutcome outcome = linesOf(builder.build({}));
        ASSERT_EQ(outcome.error, QString());
        ASSERT_EQ(outcome.lines.size(), 1u);
        EXPECT_EQ(outcome.lines[0].characters[0].color, row.expected);
        EXPECT_TRUE(PDFLayoutConverter::runXML(outcome.lines[0]).contains(QStringLiteral("<w:color w:val=\"") + row.hex))
            << PDFLayoutConverter::runXML(outcome.lines[0]).toStdString();
    }
}

TEST(PDFLayoutConverterTextLinesTest, FamiliesOfSubsetAndUnembeddedFonts)
{
    TextPdfBuilder descriptorFamily;
    descriptorFamily.embedProgram = false;
    descriptorFamily.fontDescriptorExtra = "/FontFamily (DejaVu Sans) ";
    LinesOutcome outcome = linesOf(descriptorFamily.build({{72, 700, 12, "minimum"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(PDFLayoutConverter::fontFamilyName(outcome.lines.at(0).font), QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(outcome.lines.at(0).font.program);

    // Without program or family the installed face with the PostScript name after the tag tells the family.
    TextPdfBuilder installedFamily;
    installedFamily.embedProgram = false;
    outcome = linesOf(installedFamily.build({{72, 700, 12, "minimum"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(PDFLayoutConverter::fontFamilyName(outcome.lines.at(0).font), QStringLiteral("DejaVu Sans"));

    // A subset whose base name is installed nowhere is measured with its own embedded program, whose family
    // is installed.
    TextPdfBuilder renamed;
    renamed.baseFont = "ABCDEF+RenamedSans";
    outcome = linesOf(renamed.build({{72, 700, 24, "minimum"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(outcome.lines.at(0).font.postScriptName, QStringLiteral("ABCDEF+RenamedSans"));
    EXPECT_EQ(PDFLayoutConverter::fontFamilyName(outcome.lines.at(0).font), QStringLiteral("DejaVu Sans"));
    outcome = linesOf(renamed.build({{72, 700, 24, "AVATAR"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(outcome.lines.at(0).setting, GlyphSetting::plain);

    // Nothing tells the family of an unknown font: the part after the tag stands for it.
    TextPdfBuilder unknown;
    unknown.embedProgram = false;
    unknown.baseFont = "ABCDEF+NoSuchFontAnywhere";
    EXPECT_EQ(linesOf(unknown.build({{72, 700, 12, "minimum"}})).error, unavailable(QStringLiteral("NoSuchFontAnywhere")));
}

// The standard fonts a PDF may name without embedding them are served by installed faces made to their
// widths (Nimbus Sans for Helvetica): the lines are measured with those, and the runs keep the PDF's name.
TEST(PDFLayoutConverterTextLinesTest, UnembeddedStandardFontsAreMeasuredWithTheirMetricCompatibleFaces)
{
    for (const QByteArray font : {"Helvetica", "Helvetica-Bold", "Times-Roman", "Courier"}) {
        SCOPED_TRACE(font.toStdString());
        PdfBuilder builder = PdfBuilder::onePage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                                                 "/Contents 4 0 R");
        builder.addStream({}, "BT /F1 12 Tf 72 700 Td (Efficient workflows save time.) Tj ET");
        builder.add("<< /Type /Font /Subtype /Type1 /BaseFont /" + font + " /Encoding /WinAnsiEncoding >>");
        const LinesOutcome outcome = linesOf(builder.build(1));
        ASSERT_EQ(outcome.error, QString());
        ASSERT_EQ(outcome.lines.size(), 1u);
        EXPECT_EQ(PDFLayoutConverter::fontFamilyName(outcome.lines[0].font), QString::fromLatin1(font));
        const QString runs = PDFLayoutConverter::runXML(outcome.lines[0]);
        EXPECT_TRUE(runs.contains(QStringLiteral("w:ascii=\"") + QString::fromLatin1(font) + u'"'));
        // Only the stand-in tells that the bold font is bold.
        EXPECT_EQ(runs.contains(QStringLiteral("<w:b/>")), font.endsWith("-Bold")) << runs.toStdString();
    }
}

TEST(PDFLayoutConverterTextLinesTest, TabShownInThePdfSplitsTheLine)
{
    TextPdfBuilder builder;
    // Has the tab shown as a character of the PDF string, so it reaches the page text with a place
    // of its own.
    builder.showsTabs = true;
    const LinesOutcome outcome = linesOf(builder.build({{72, 700, 12, "alpha\tbeta"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(texts(outcome), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The tab takes 12 pt between the two lines. That is below the 24 pt at which a plain gap
    // splits 12 pt text, so the tab itself must cause the split.
    EXPECT_NEAR(outcome.lines.at(1).origin.x, outcome.lines.at(0).origin.x + outcome.lines.at(0).width + 12, 0.01);
}

TEST(PDFLayoutConverterTextLinesTest, OnlyTextInsideTheCropBox)
{
    TextPdfBuilder builder;
    // The crop box keeps y 650 to 792: baseline 700 is inside, 300 is not. The outside line is
    // dropped silently and does not refuse the page.
    builder.extraPageEntries = "/CropBox [0 650 612 792]";
    const LinesOutcome outcome = linesOf(builder.build({{72, 700, 12, "inside"}, {72, 300, 12, "outside"}}));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(texts(outcome), QStringList{QStringLiteral("inside")});
}

// A tab splits whatever its width, while a space splits when it is wide for the font size: 16.5 pt
// is enough at 6 pt but not at 12 pt.
TEST(PDFLayoutConverterTextLinesTest, TabAndWideGapsSplitLines)
{
    PageTextBuilder builder;
    const int six = builder.font(6), twelve = builder.font(12);
    // Set back to 72 before each new line, because text() and gap() leave x at the end of the
    // previous one.
    double x = 72;
    builder.text(QStringLiteral("alpha"), twelve, x, 700).gap(u'\t', 20, twelve, x, 700).text(QStringLiteral("beta"), twelve, x, 700).endLine();
    x = 72;
    builder.text(QStringLiteral("small"), six, x, 650).gap(u' ', 16.5, six, x, 650).text(QStringLiteral("gap"), six, x, 650).endLine();
    const LinesOutcome outcome = linesOf(builder.page());
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(texts(outcome), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("small"),
                                           QStringLiteral("gap")}));

    // In 12 pt the threshold is 24 pt: gaps of 16.5 and exactly 24 pt stay inside the line, whose width then
    // no longer matches.
    for (const double width : {16.5, 24.0}) {
        PageTextBuilder wide;
        const int font = wide.font(12);
        x = 72;
        wide.text(QStringLiteral("left"), font, x, 700).gap(u' ', width, font, x, 700).text(QStringLiteral("right"), font, x, 700).endLine();
        EXPECT_EQ(linesOf(wide.page()).error, glyphSpacing) << width;
    }

    // A TAB without a box on the page does not split.
    PageTextBuilder boxless;
    const int font = boxless.font(12);
    x = 72;
    // The tab has neither box nor width, so "b" starts right where "a" ends. The line stays in one
    // piece and is refused for its spacing.
    boxless.text(QStringLiteral("a"), font, x, 700).gap(u'\t', 0, font, x, 700, false).text(QStringLiteral("b"), font, x, 700).endLine();
    const LinesOutcome unsplit = linesOf(boxless.page());
    EXPECT_TRUE(unsplit.lines.empty());
    EXPECT_EQ(unsplit.error, glyphSpacing);
}

TEST(PDFLayoutConverterTextLinesTest, TrimmingAndShaping)
{
    // Each row gives the page text, the lines expected and the refusal. A line of spaces yields
    // neither line nor error, and outer spaces are trimmed. U+00E9 as one character passes, but
    // "e" followed by the combining accent U+0301 is refused, as are surrogate pairs,
    // right-to-left letters and marks, and the control character U+0007.
    const struct {
        QString text;
        QStringList lines;
        QString error;
    } cases[] = {
        {QStringLiteral("   "), {}, {}},
        {QStringLiteral("  caf\u00e9 "), {QStringLiteral("caf\u00e9")}, {}},
        {QStringLiteral("smile \U0001F600"), {}, shaping},
        {QStringLiteral("a\U0001F600b"), {}, shaping},
        {QStringLiteral("\u05e9\u05dc\u05d5\u05dd"), {}, shaping},
        {QStringLiteral("\u0645\u0631\u062d\u0628\u0627"), {}, shaping},
        {QStringLiteral("\ufefb"), {}, shaping},
        {QStringLiteral("a\u200fb"), {}, shaping},
        {QStringLiteral("a\u0007b"), {}, shaping},
        {QStringLiteral("cafe\u0301"), {}, shaping},
    };
    for (const auto& row : cases) {
        const LinesOutcome outcome = linesOf(PageTextBuilder::lines({{row.text, 12, 72, 700}}));
        EXPECT_EQ(outcome.error, row.error) << row.text.toStdString();
        EXPECT_EQ(texts(outcome), row.lines) << row.text.toStdString();
    }
    // The tab is exempt from the refusal of control characters, since it has to get through to
    // split lines.
    EXPECT_FALSE(PDFLayoutConverter::hasUnsupportedShaping(QStringLiteral("tab\tis fine")));
}

TEST(PDFLayoutConverterTextLinesTest, FontSizeAndRunChecks)
{
    // The upper limit belongs to the range: 400 pt passes and 400.01 pt does not. A size of 0 is
    // refused as well.
    EXPECT_EQ(linesOf(PageTextBuilder::lines({{QStringLiteral("i"), 400, 10, 100}})).error, QString());
    EXPECT_EQ(linesOf(PageTextBuilder::lines({{QStringLiteral("i"), 400.01, 10, 100}})).error, fontSize);
    EXPECT_EQ(linesOf(PageTextBuilder::lines({{QStringLiteral("i"), 0, 10, 100}})).error, fontSize);

    // A run may differ from the size of its line by 0.25 pt. The single letter "c" then widens the
    // line by less than that, well within the width tolerance of 0.8 pt, so the size rule alone
    // decides.
    for (const auto& [runSize, error] : {std::pair{12.25, QString()}, std::pair{12.26, runFont}}) {
        PageTextBuilder builder;
        const int line = builder.font(12), run = builder.font(runSize);
        double x = 72;
        builder.text(QStringLiteral("ab"), line, x, 700).text(QStringLiteral("c"), run, x, 700).endLine();
        EXPECT_EQ(linesOf(builder.page()).error, error) << runSize;
    }

    PageTextBuilder otherFamily;
    // The builder uses the same DejaVu Sans advances for both fonts, so the line width still fits
    // and the differing names are what gets the run refused.
    const int line = otherFamily.font(12), other = otherFamily.font(12, QStringLiteral("DejaVuSans-Bold"),
                                                                   QStringLiteral("DejaVu Sans Bold"));
    double x = 72;
    otherFamily.text(QStringLiteral("ab"), line, x, 700).text(QStringLiteral("c"), other, x, 700).endLine();
    EXPECT_EQ(linesOf(otherFamily.page()).error, runFont);

    PageTextBuilder hidden;
    // A PostScript name with a leading dot is refused although the family beside it is installed,
    // and the sentence names the family.
    const int system = hidden.font(12, QStringLiteral(".SystemFont"), QStringLiteral("DejaVu Sans"));
    x = 72;
    hidden.text(QStringLiteral("ab"), system, x, 700).endLine();
    EXPECT_EQ(linesOf(hidden.page()).error, unavailable(QStringLiteral("DejaVu Sans")));
}

TEST(PDFLayoutConverterTextLinesTest, WidthAndGlyphTolerances)
{
    // Just inside the 0.8 pt tolerance (the sums of advances carry rounding of their own) and just outside.
    for (const auto& [extra, error] : {std::pair{0.7999, QString()}, std::pair{0.81, glyphSpacing}}) {
        PdfPageText page = PageTextBuilder::lines({{QStringLiteral("minimum"), 12, 72, 700}});
        // Character 6 is the last of the seven, so moving its right edge widens the line and
        // leaves every other box in place.
        page.characters[6].box->maxX += extra;
        EXPECT_EQ(linesOf(page).error, error) << extra;
    }
    PdfPageText moved = PageTextBuilder::lines({{QStringLiteral("minimum"), 12, 72, 700}});
    // Moves the left edge of an inner letter by 0.9 pt. The outer edges stay, so the width check
    // passes and the check of single glyphs has to find it.
    moved.characters[3].box->minX += 0.9;
    EXPECT_EQ(linesOf(moved).error, glyphPosition);

    PdfPageText noFont = PageTextBuilder::lines({{QStringLiteral("minimum"), 12, 72, 700}});
    // The same index that a line feed carries; on a visible character it means that the line has
    // no font to measure with.
    noFont.characters[0].font = -1;
    EXPECT_EQ(linesOf(noFont).error, unreadableLine);
}

TEST(PDFLayoutConverterTextLinesTest, OverlappingLinesRefused)
{
    // Line boxes span descender to ascender: 0.928 + 0.236 of 10 pt = 11.64 pt high.
    const double height = 11.64;
    const auto pageWith = [&](double dx, double dy) {
        return PageTextBuilder::lines({{QStringLiteral("ii"), 10, 100, 700},
                                       {QStringLiteral("ii"), 10, 100 + 2 * 2.779 - dx, 700 + height - dy}});
    };
    EXPECT_EQ(linesOf(pageWith(0.6, 0.6)).error, overlap);
    EXPECT_EQ(linesOf(pageWith(0.6, 0.5)).error, QString());

    // An office suite leaves its subset fonts' ascent and descent at 0 and sets lines 1.15 em apart: the
    // lines are as tall as the font's own ascender and descender make them, and do not overlap.
    TextPdfBuilder office;
    office.descriptorMetrics = "/Ascent 0 /Descent 0";
    const LinesOutcome spaced = linesOf(office.build({{72, 700, 12, "first"}, {72, 686.2, 12, "second"}}));
    EXPECT_EQ(spaced.error, QString());
    ASSERT_EQ(spaced.lines.size(), 2u);
    EXPECT_NEAR(spaced.lines[0].font.ascender, 12 * 1901.0 / 2048, 0.001);
    EXPECT_NEAR(spaced.lines[0].font.descender, -12 * 483.0 / 2048, 0.001);
}

TEST(PDFLayoutConverterTextLinesTest, RealDocumentTextIsRead)
{
    QFile file(PdfTools::fixture(QStringLiteral("pdf/report.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const PdfPageTextReader reader = PdfPageTextReader::fromData(file.readAll());
    // Makes sure that index 1 below, the second page, exists.
    ASSERT_EQ(reader.pageCount(), 2);
    const std::optional<PdfPageText> page = reader.pageText(1);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->text.contains(QStringLiteral("Centred line with a Gr\u00f6\u00dfe of 12")));
    // The reader must keep the rule that PageTextBuilder follows: one character record for each
    // UTF-16 unit.
    EXPECT_EQ(page->text.size(), static_cast<qsizetype>(page->characters.size()));
    // The bullets are set in OpenSymbol, which comes only with an office suite: without it the page is refused
    // naming that font, with it the refusal (if any) is not about that font.
    if (!FontFace::isInstalled(QStringLiteral("OpenSymbol")))
        EXPECT_EQ(linesOf(*page).error, unavailable(QStringLiteral("OpenSymbol")));
    else
        EXPECT_NE(linesOf(*page).error, unavailable(QStringLiteral("OpenSymbol")));
}

// The report's bullets are set in OpenSymbol and sit 10 pt before their item's words in Liberation Serif, too
// close to split the line. Once OpenSymbol is installed the line is refused for mixing two families in one
// line, as the run check asks, not because a font could not be found: the lines set in the three subset faces
// of Liberation Serif alone are found by their PostScript names and measured.
TEST(PDFLayoutConverterTextLinesTest, ReportBulletLineMixesTwoInstalledFamilies)
{
    QFile file(PdfTools::fixture(QStringLiteral("pdf/report.pdf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<PdfPageText> page = PdfPageTextReader::fromData(file.readAll()).pageText(1);
    ASSERT_TRUE(page);
    const auto rangeOf = [&](const QString& start) -> std::optional<PdfTextRange> {
        for (const std::vector<PdfTextRange>& line : page->lines)
            for (const PdfTextRange& range : line)
                if (page->text.mid(range.location, range.length).startsWith(start))
                    return range;
        return std::nullopt;
    };
    const auto outcome = [&](const PdfTextRange& range) {
        LinesOutcome result;
        try {
            if (std::optional<PDFLayoutConverter::TextLine> line =
                    PDFLayoutConverter::makeTextLine(*page, range.location, range.length))
                result.lines.push_back(std::move(*line));
        } catch (const ConversionError& error) {
            result.error = error.message();
        }
        return result;
    };

    const std::optional<PdfTextRange> bullet = rangeOf(QStringLiteral("\u2022 First finding"));
    ASSERT_TRUE(bullet);
    EXPECT_EQ(outcome(*bullet).error, FontFace::isInstalled(QStringLiteral("OpenSymbol"))
                                          ? runFont
                                          : unavailable(QStringLiteral("OpenSymbol")));

    // Regular, bold and italic runs in one line, and a line of non-ASCII text.
    for (const QString& start : {QStringLiteral("The survey team visited three sites"),
                                 QStringLiteral("Centred line with a Gr\u00f6\u00dfe")}) {
        SCOPED_TRACE(start.toStdString());
        const std::optional<PdfTextRange> range = rangeOf(start);
        ASSERT_TRUE(range);
        const LinesOutcome accepted = outcome(*range);
        EXPECT_EQ(accepted.error, QString());
        ASSERT_EQ(accepted.lines.size(), 1u);
        EXPECT_EQ(PDFLayoutConverter::fontFamilyName(accepted.lines.front().font), QStringLiteral("Liberation Serif"));
        EXPECT_TRUE(accepted.lines.front().font.postScriptName.endsWith(QStringLiteral("+LiberationSerif")));
    }
}

} // namespace
} // namespace sorvane
