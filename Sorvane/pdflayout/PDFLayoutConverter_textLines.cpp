// Text lines of a page: splitting the page's lines, trimming, font checks, and the typographic measurement
// that decides whether a line can become editable text in the same place.

#include "pdflayout/PDFLayoutConverter.h"

#include "pdflayout/PDFLayoutConverter_fonts.h"
#include "pdflayout/PDFTextBackground_refusals.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/fonts/FontFace.h"
#include "platform/fonts/TextShaper.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <map>

namespace sorvane::PDFLayoutConverter {

namespace {

// Cuts the page's line ranges at tabs and wide gaps, and turns each piece into a line only if Word
// can be expected to set it in the same place. extractTextLines does the cutting and passes each
// piece to buildLine, which trims it, checks its fonts, shapes it with measuring faces and
// compares widths and glyph positions with the PDF. Blank pieces are dropped quietly, while any
// other failure throws and so rejects the whole page. Font faces and the font table are shared by
// all lines of a page, and a last pass refuses lines that overlap.
constexpr double wideGapMinimum = 16;
constexpr double largestFontSize = 400;
constexpr double runSizeTolerance = 0.25;
constexpr double widthTolerance = 0.8;
constexpr double glyphTolerance = 0.8;
constexpr double overlapThreshold = 0.5;

[[noreturn]] void refuse(const QString& message)
{
    throw ConversionError(message);
}

const QString unreadableLineMessage = QStringLiteral("A PDF text line's font or position could not be read.");
const QString runFontMessage =
    QStringLiteral("Some PDF fonts are unavailable on this computer. Use appearance-only mode to preserve them.");
const QString glyphPositionMessage = QStringLiteral(
    "This PDF line uses positioned glyphs that cannot yet be preserved in editable layout. Use appearance-only mode.");

// General category Zs and TAB: the characters that may split a line.
bool isSplitSpace(char16_t unit)
{
    return unit == u'\t' || QChar::category(unit) == QChar::Separator_Space;
}

// Categories Z* and the line and paragraph breaks: what trimming removes.
bool isTrimmed(char16_t unit)
{
    switch (QChar::category(unit)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85;
    }
}

// Covers the direction marks, the embeddings and overrides, and the isolates, which are invisible
// but can reorder the text around them.
bool isBidirectionalControl(char32_t scalar)
{
    return scalar == 0x061C || scalar == 0x200E || scalar == 0x200F || (scalar >= 0x202A && scalar <= 0x202E)
           || (scalar >= 0x2066 && scalar <= 0x2069);
}

// Hebrew and Arabic presentation forms. The second range stops before 0xFEFF, the byte order mark,
// which is not a letter form.
bool isRightToLeftPresentationForm(char32_t scalar)
{
    return (scalar >= 0xFB1D && scalar <= 0xFDFF) || (scalar >= 0xFE70 && scalar <= 0xFEFE);
}

// Faces for measuring, found once per font of the page.
class MeasurementFaces {
public:
    const std::optional<FontFace>& face(const PdfPageText& page, int fontIndex)
    {
        if (const auto found = m_faces.find(fontIndex); found != m_faces.end())
            return found->second;
        return m_faces.emplace(fontIndex, measuringFace(page.fonts[static_cast<size_t>(fontIndex)])).first->second;
    }

private:
    std::map<int, std::optional<FontFace>> m_faces;
};

// Why the line, set by the typesetter in the given way, does not land where the PDF placed it: its
// width off by more than the tolerance, or a glyph that maps to no character of the line or stands elsewhere;
// nothing when it lands there.
std::optional<QString> measurementRefusal(const PdfPageText& page, qsizetype start, const QString& lineText,
                                          const PdfBox& bounds, const std::vector<ShapingRun>& runs,
                                          GlyphSetting setting)
{
    const ShapedLine shaped = shapeLine(lineText, runs, setting);
    if (!(std::abs(shaped.width - bounds.width()) <= widthTolerance))
        return QStringLiteral("This PDF line uses custom glyph spacing that cannot yet be preserved in editable "
                              "layout. Use appearance-only mode.");
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        if (glyph.characterIndex < 0 || glyph.characterIndex >= lineText.size())
            return QStringLiteral("A PDF glyph cannot be mapped safely to editable text.");
        const std::optional<PdfBox>& box = page.characters[static_cast<size_t>(start + glyph.characterIndex)].box;
        if (!box || !(std::abs(box->minX - bounds.minX - glyph.x) <= glyphTolerance))
            return glyphPositionMessage;
    }
    return std::nullopt;
}

std::optional<TextLine> buildLine(const PdfPageText& page, qsizetype location, qsizetype length,
                                  MeasurementFaces& faces,
                                  const std::shared_ptr<const std::vector<PdfTextFont>>& sharedFonts)
{
    // 1. Trim. A character outside the Basic Multilingual Plane is no space: an emoji at the end of a line is
    // refused below like one inside it, rather than silently dropped.
    if (length <= 0)
        return std::nullopt;
    const QString& text = page.text;
    qsizetype start = location;
    qsizetype end = location + length;
    while (start < end && isTrimmed(text[start].unicode()))
        ++start;
    while (end > start && isTrimmed(text[end - 1].unicode()))
        --end;
    if (start == end)
        return std::nullopt;
    const qsizetype trimmedLength = end - start;
    const QString lineText = text.mid(start, trimmedLength);

    // 2. Shaping.
    if (hasUnsupportedShaping(lineText))
        refuse(QStringLiteral("Editable layout does not yet support this text's shaping or writing direction. Use "
                              "editable text extraction or appearance-only mode."));

    // 3. Font and bounds.
    const PdfTextFont* lineFont = page.fontAt(start);
    if (!lineFont)
        refuse(unreadableLineMessage);
    const std::optional<PdfBox> bounds = page.bounds(start, trimmedLength);
    if (!bounds)
        refuse(unreadableLineMessage);

    // 4. Family and size.
    const QString family = fontFamilyName(*lineFont);
    if (!std::isfinite(lineFont->pointSize) || !(lineFont->pointSize > 0) || lineFont->pointSize > largestFontSize)
        refuse(QStringLiteral("The PDF font size is outside the supported editable-layout range."));

    // 5. The line font must be installed. A Type 3 font draws its glyphs with the PDF's own procedures, which no
    // installed face stands for, whatever name it goes by (it need not have one).
    if (lineFont->isType3)
        refuse(QString::fromUtf8(type3FontMessage));
    if (lineFont->postScriptName.startsWith(u'.') || !FontFace::isInstalled(family))
        refuse(QStringLiteral("The PDF uses a font unavailable on this computer (") + family
               + QStringLiteral("). Install that font, or choose appearance-only mode."));

    // 6. Every run's font must match the line's.
    std::vector<ShapingRun> runs;
    for (qsizetype i = start; i < end;) {
        const int fontIndex = page.characters[static_cast<size_t>(i)].font;
        qsizetype runEnd = i + 1;
        while (runEnd < end && page.characters[static_cast<size_t>(runEnd)].font == fontIndex)
            ++runEnd;
        const PdfTextFont* font = page.fontAt(i);
        if (font && font->isType3)
            refuse(QString::fromUtf8(type3FontMessage));
        if (!font || font->postScriptName.startsWith(u'.')
            || std::abs(font->pointSize - lineFont->pointSize) > runSizeTolerance || fontFamilyName(*font) != family
            || !FontFace::isInstalled(fontFamilyName(*font)))
            refuse(runFontMessage);
        // 8. The run's measuring face.
        const std::optional<FontFace>& face = faces.face(page, fontIndex);
        if (!face)
            refuse(runFontMessage);
        runs.push_back({i - start, runEnd - i, *face, font->pointSize});
        i = runEnd;
    }

    // 9 and 10. The width and every glyph where the PDF put them, first as the typesetter sets the line by
    // default, kerned. Many writers set text plain, every glyph at its own advance: a line that matches the
    // plain setting where the kerned one does not is accepted, to be written without kerning.
    GlyphSetting setting = GlyphSetting::typeset;
    if (const std::optional<QString> refusal = measurementRefusal(page, start, lineText, *bounds, runs, setting)) {
        setting = GlyphSetting::plain;
        if (measurementRefusal(page, start, lineText, *bounds, runs, setting))
            refuse(*refusal);
    }

    TextLine line;
    line.text = lineText;
    line.characters.assign(page.characters.begin() + start, page.characters.begin() + end);
    line.fonts = sharedFonts;
    line.origin = {bounds->minX, bounds->minY};
    line.baseline = bounds->minY - lineFont->descender;
    line.width = bounds->width();
    line.font = *lineFont;
    line.setting = setting;
    return line;
}

} // namespace

std::optional<FontFace> measuringFace(const PdfTextFont& font)
{
    std::optional<FontFace> face = FontFace::installed(FontFace::withoutSubsetTag(font.postScriptName));
    if (!face)
        face = FontFace::fromProgram(font.program);
    if (!face)
        face = FontFace::installedFamily(fontFamilyName(font));
    if (!face)
        face = FontFace::metricCompatible(font.postScriptName);
    if (!face)
        face = FontFace::metricCompatible(fontFamilyName(font));
    return face;
}

// Works on whole code points, so a surrogate pair counts as one character above 0xFFFF and is
// refused. Tab is the one control character below 0x20 that passes.
bool hasUnsupportedShaping(const QString& text)
{
    for (const char32_t scalar : text.toUcs4()) {
        if ((scalar < 0x20 && scalar != 0x09) || scalar > 0xFFFF || (scalar >= 0x0590 && scalar <= 0x08FF)
            || isRightToLeftPresentationForm(scalar) || isBidirectionalControl(scalar))
            return true;
        // A letter followed by a separate combining accent is refused, while the same letter as a
        // single precomposed character passes.
        if (QChar::isMark(scalar))
            return true;
    }
    return false;
}

// Without a family name, the part after the last plus sign is used, so "ABCDEF+Sample" gives
// "Sample". A name without a plus comes back whole, because split returns at least one element.
QString fontFamilyName(const PdfTextFont& font)
{
    if (font.familyName)
        return *font.familyName;
    return font.postScriptName.split(u'+').constLast();
}

// Copies the font table and starts with an empty face cache on each call; for a whole page
// extractTextLines shares both between its lines.
std::optional<TextLine> makeTextLine(const PdfPageText& page, qsizetype location, qsizetype length)
{
    MeasurementFaces faces;
    return buildLine(page, location, length, faces, std::make_shared<const std::vector<PdfTextFont>>(page.fonts));
}

// An empty result means the page has no text that could be boxed, which convert reports to the
// user; it does not stand for a failed check.
std::vector<TextLine> extractTextLines(const PdfPageText& page)
{
    std::vector<TextLine> lines;
    if (page.text.isEmpty())
        return lines;
    MeasurementFaces faces;
    const auto fonts = std::make_shared<const std::vector<PdfTextFont>>(page.fonts);
    const qsizetype textLength = page.text.size();
    const auto add = [&](qsizetype from, qsizetype to) {
        if (std::optional<TextLine> line = buildLine(page, from, to - from, faces, fonts))
            lines.push_back(std::move(*line));
    };
    for (const std::vector<PdfTextRange>& ranges : page.lines) {
        checkCancellation();
        for (const PdfTextRange& range : ranges) {
            // A range reaching outside the text is skipped, since the loop below indexes text and
            // characters without further checks.
            if (range.location < 0 || range.length < 0 || range.location + range.length > textLength)
                continue;
            qsizetype segmentStart = range.location;
            for (qsizetype offset = range.location; offset < range.location + range.length; ++offset) {
                const char16_t unit = page.text[offset].unicode();
                if (QChar::isSurrogate(unit) || !isSplitSpace(unit))
                    continue;
                const std::optional<PdfBox>& box = page.characters[static_cast<size_t>(offset)].box;
                const PdfTextFont* font = page.fontAt(offset);
                // A space or tab without a box or font cannot be judged as a gap and stays inside
                // the segment.
                if (!box || !font)
                    continue;
                // A tab splits whatever its width; a space has to be wider than 16 points or twice
                // the font size, whichever is larger. At 6 points the limit is 16, at 12 points it
                // is 24.
                if (unit == u'\t' || box->width() > std::max(wideGapMinimum, 2 * font->pointSize)) {
                    add(segmentStart, offset);
                    // Steps over the separator, so it belongs to neither piece.
                    segmentStart = offset + 1;
                }
            }
            // Adds what follows the last split. This is empty when the range ends with a
            // separator, and buildLine then returns nothing.
            add(segmentStart, range.location + range.length);
        }
    }

    // No two lines may overlap by more than half a point both across and up.
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& a = lines[i];
        const double aBottom = a.baseline + a.font.descender, aTop = aBottom + a.font.ascender - a.font.descender;
        for (size_t j = 0; j < i; ++j) {
            const TextLine& b = lines[j];
            const double bBottom = b.baseline + b.font.descender, bTop = bBottom + b.font.ascender - b.font.descender;
            // A negative result means a gap between the two lines. A line ending at 150 and
            // another starting at 149.7 share 0.3 points and are accepted, even at the same
            // height.
            const double across = std::min(a.origin.x + a.width, b.origin.x + b.width) - std::max(a.origin.x, b.origin.x);
            const double up = std::min(aTop, bTop) - std::max(aBottom, bBottom);
            if (across > overlapThreshold && up > overlapThreshold)
                refuse(QStringLiteral("Editable layout does not yet support overlapping PDF text. Use appearance-only "
                                      "mode."));
        }
    }
    return lines;
}

} // namespace sorvane::PDFLayoutConverter
