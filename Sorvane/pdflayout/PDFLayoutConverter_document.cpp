// The WordprocessingML of an editable-layout page: positioned text boxes with the PDF's runs, the picture of
// the page's graphics behind them and the page's section.

#include "pdflayout/PDFLayoutConverter_document.h"

#include "pdflayout/PDFLayoutConverter_fonts.h"
#include "platform/fonts/FontFace.h"
#include "platform/fonts/TextShaper.h"
#include "platform/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace sorvane::PDFLayoutConverter {

namespace {

// An inch has 914,400 EMU and 72 points, which gives 12,700 per point.
constexpr double emuPerPoint = 12700;
constexpr double twipsPerPoint = 20;
// Spare points in the width, so that a line Word sets slightly wider than measured does not wrap.
constexpr double boxWidthAllowance = 8;
// The box is half as tall again as its line. It does not grow with its text, because textBoxXML
// turns fitting the shape to the text off.
constexpr double boxHeightFactor = 1.5;

// Halves away from zero. A size too small to round to one whole unit still gets one: Word refuses a font
// size, line height or page size of 0, and the unit is the smallest it takes.
std::int64_t wholeUnits(double value)
{
    // For example 10.5 gives 11, while 0.3 rounds to 0 and is raised to 1. A negative value also
    // ends as 1, so this suits sizes and not positions.
    return std::max<std::int64_t>(1, std::llround(value));
}

QString units(double value)
{
    return formatIntegerText(wholeUnits(value));
}

// Used for positions and box sizes in the VML style, where fractions are allowed. Nothing is
// clamped, so a line that starts left of the crop box keeps its negative margin.
QString points(double value)
{
    return formatFixedText(value, 3);
}

QString escaped(QString text)
{
    // The ampersand has to go first: replaced later, it would turn an already written "&lt;" into
    // "&amp;lt;".
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'"', QStringLiteral("&quot;"));
}

QString colourComponent(double value)
{
    // A component from 0 to 1 becomes two upper-case hex digits: 0.5 gives 127.5, rounded to 128,
    // written "80". Values outside the range are clamped, so the result stays two digits long.
    const auto level = static_cast<int>(std::clamp<long long>(std::llround(value * 255), 0, 255));
    return QStringLiteral("%1").arg(level, 2, 16, QLatin1Char('0')).toUpper();
}

const PdfTextFont& fontAt(const TextLine& line, size_t index)
{
    const int font = line.characters[index].font;
    // A negative index, a missing font list or an index past its end falls back to the font of the
    // line's first character, so callers get a usable font in each case.
    if (font < 0 || !line.fonts || static_cast<size_t>(font) >= line.fonts->size())
        return line.font;
    return (*line.fonts)[static_cast<size_t>(font)];
}

double lineHeight(const PdfTextFont& font)
{
    // The descender is negative below the baseline, so subtracting it adds height: ascender 9,
    // descender -3 and leading 0 give 12. The point size is the lower bound for fonts that report
    // smaller metrics.
    return std::max(font.ascender - font.descender + font.leading, font.pointSize);
}

// The width the line's text takes when Word sets it again, with the faces and the setting the line was
// measured with when it was accepted. Without a face for every run it is the PDF's width.
double typesetWidth(const TextLine& line)
{
    // Faces are kept per font index, a failed lookup included, so a line that switches back and
    // forth between fonts looks each one up once.
    std::map<int, std::optional<FontFace>> faces;
    std::vector<ShapingRun> runs;
    // The shorter of the two lengths keeps the index valid in both the attributes and the text.
    const size_t count = std::min(line.characters.size(), static_cast<size_t>(line.text.size()));
    for (size_t start = 0; start < count;) {
        const int fontIndex = line.characters[start].font;
        size_t end = start + 1;
        // Runs break at a change of font alone; unlike in runXML, colour does not matter here
        // because it has no effect on the width.
        while (end < count && line.characters[end].font == fontIndex)
            ++end;
        const PdfTextFont& font = fontAt(line, start);
        auto found = faces.find(fontIndex);
        if (found == faces.end())
            found = faces.emplace(fontIndex, measuringFace(font)).first;
        // One font without a face is enough to give up, since a width measured from only some of
        // the runs would be too small.
        if (!found->second)
            return line.width;
        runs.push_back({static_cast<qsizetype>(start), static_cast<qsizetype>(end - start), *found->second,
                        font.pointSize});
        start = end;
    }
    return runs.empty() ? line.width : shapeLine(line.text, runs, line.setting).width;
}

} // namespace

PageRect protectedRectangle(const TextLine& line)
{
    double left = 0, right = 0;
    double descent = line.font.descender, ascent = line.font.ascender;
    // Differs from a font index of -1 or above, so the first character's font is measured even
    // when its index is -1.
    int previous = -2;
    for (size_t i = 0; i < line.characters.size(); ++i) {
        if (line.characters[i].font == previous)
            continue;
        previous = line.characters[i].font;
        const PdfBox& bounds = fontAt(line, i).boundingBox;
        left = std::max(left, -bounds.minX);
        right = std::max(right, bounds.maxX);
        descent = std::min(descent, bounds.minY);
        ascent = std::max(ascent, bounds.maxY);
    }
    return PageRect::fromOriginAndSize(line.origin.x - left, line.baseline + descent, line.width + left + right,
                                       ascent - descent);
}

QString runXML(const TextLine& line)
{
    // A line the PDF set plain is written without kerning; otherwise Word kerns from 1 pt on.
    const QString kern = line.setting == GlyphSetting::typeset ? QStringLiteral(R"(<w:kern w:val="2"/>)") : QString();
    QString xml;
    const size_t count = std::min(line.characters.size(), static_cast<size_t>(line.text.size()));
    for (size_t start = 0; start < count;) {
        const PdfTextCharacter& first = line.characters[start];
        size_t end = start + 1;
        // A change of font or colour starts a new run. The attributes are per UTF-16 unit, so
        // start and end serve as positions in the text too.
        while (end < count && line.characters[end].font == first.font && line.characters[end].color == first.color)
            ++end;
        const PdfTextFont& font = fontAt(line, start);
        const QString family = escaped(fontFamilyName(font));
        // Word counts font sizes in half points: 10.5 becomes 21. A size between two halves is
        // rounded, so 10.3 is written as 21 as well.
        const QString size = units(font.pointSize * 2);
        const QString text = escaped(line.text.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(end - start)));
        xml += QStringLiteral(R"(<w:r><w:rPr><w:rFonts w:ascii=")") + family + QStringLiteral(R"(" w:hAnsi=")") + family
            + QStringLiteral(R"(" w:eastAsia=")") + family + QStringLiteral(R"(" w:cs=")") + family
            + QStringLiteral(R"("/><w:sz w:val=")") + size + QStringLiteral(R"("/><w:szCs w:val=")") + size
            + QStringLiteral(R"("/><w:color w:val=")") + colourComponent(first.color.red)
            + colourComponent(first.color.green) + colourComponent(first.color.blue) + QStringLiteral(R"("/>)")
            + (font.bold ? QStringLiteral("<w:b/>") : QString()) + (font.italic ? QStringLiteral("<w:i/>") : QString())
            + kern + QStringLiteral(R"(<w:noProof/></w:rPr><w:t xml:space="preserve">)") + text
            + QStringLiteral("</w:t></w:r>");
        start = end;
    }
    return xml;
}

QString textBoxXML(const TextLine& line, std::int64_t shapeNumber, const PdfBox& cropBox)
{
    const PdfTextFont& font = line.font;
    const double height = lineHeight(font);
    // The wider of the PDF's width and the remeasured one wins, so neither setting is cut short:
    // 120 and 123.5 give a box of 131.5 with the allowance.
    const double width = std::max(line.width, typesetWidth(line)) + boxWidthAllowance;
    const QString number = formatIntegerText(shapeNumber);
    return QStringLiteral(R"(<w:r><w:pict><v:rect id="_x0000_s)") + number
        + QStringLiteral(R"(" style="position:absolute;margin-left:)") + points(line.origin.x - cropBox.minX)
        + QStringLiteral("pt;margin-top:") + points(cropBox.maxY - line.baseline - font.ascender)
        + QStringLiteral("pt;width:") + points(width) + QStringLiteral("pt;height:")
        + points(height * boxHeightFactor) + QStringLiteral("pt;z-index:") + number
        + QStringLiteral(R"(;mso-position-horizontal-relative:page;mso-position-vertical-relative:page" filled="f")"
                         R"( stroked="f" o:allowincell="f"><v:textbox inset="0,0,0,0" style="mso-fit-shape-to-text:f">)"
                         R"(<w:txbxContent><w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line=")")
        + units(height * twipsPerPoint)
        + QStringLiteral(R"(" w:lineRule="exact"/><w:contextualSpacing/><w:widowControl w:val="0"/></w:pPr>)")
        + runXML(line)
        + QStringLiteral(R"(</w:p></w:txbxContent></v:textbox><w10:wrap type="none" anchorx="page" anchory="page"/>)"
                         R"(</v:rect></w:pict></w:r>)");
}

// Leaves w:document and w:body open; convert appends the pages and then the closing part. The v, o
// and w10 prefixes declared here are needed by textBoxXML, the drawing prefixes by pageXML.
QString layoutDocumentStart()
{
    return DOCXPackage::xmlDeclaration()
        + QStringLiteral(R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
                         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                         R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
                         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                         R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
                         R"( xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office")"
                         R"( xmlns:w10="urn:schemas-microsoft-com:office:word"><w:body>)");
}

// The target is relative to the word folder, so it has to name the file that convert stores under
// word/media. Both arguments go in unescaped, which holds because convert builds them from fixed
// text and a number.
QString pageRelationship(const QString& id, const QString& file)
{
    return QStringLiteral(R"(<Relationship Id=")") + id
        + QStringLiteral(R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image")"
                         R"( Target="media/)")
        + file + QStringLiteral(R"("/>)");
}

// One paragraph anchors the picture and all text boxes of the page, and the section properties
// follow it. shapeCounter is passed by reference and leaves holding the last number used, from
// which the next page continues.
QString pageXML(const LayoutPage& page, std::int64_t& shapeCounter)
{
    const double width = page.cropBox.width(), height = page.cropBox.height();
    // The text closes its own element and serves twice, for the anchor's extent and the picture's
    // size, so the two cannot differ. A width of 612 points becomes 7,772,400 EMU.
    const QString extent = QStringLiteral(R"(cx=")") + units(width * emuPerPoint) + QStringLiteral(R"(" cy=")")
        + units(height * emuPerPoint) + QStringLiteral(R"("/>)");
    const QString ordinal = formatIntegerText(page.ordinal);
    // Paragraphs that only carry anchors or a section break are made one twip high, so they take
    // almost no room on the page and do not push content onto another one.
    const QString spacing = QStringLiteral(R"(<w:spacing w:before="0" w:after="0" w:line="1" w:lineRule="exact"/>)");
    QString xml = QStringLiteral("<w:p><w:pPr>") + spacing + QStringLiteral("</w:pPr>")
        + QStringLiteral(R"(<w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0")"
                         R"( relativeHeight="0" behindDoc="1" locked="1" layoutInCell="1" allowOverlap="1">)"
                         R"(<wp:simplePos x="0" y="0"/>)"
                         R"(<wp:positionH relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionH>)"
                         R"(<wp:positionV relativeFrom="page"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent )")
        + extent + QStringLiteral(R"(<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapNone/><wp:docPr id=")") + ordinal
        + QStringLiteral(R"(" name="PDF page graphics )") + ordinal
        + QStringLiteral(R"(" descr="Original page graphics with text painting removed; editable text is in)"
                         R"( separate text boxes."/><a:graphic>)"
                         R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
                         R"(<pic:pic><pic:nvPicPr><pic:cNvPr id=")")
        + ordinal + QStringLiteral(R"(" name=")") + page.file
        + QStringLiteral(R"("/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=")") + page.id
        + QStringLiteral(R"("/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
                         R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext )")
        + extent
        + QStringLiteral(R"(</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>)"
                         R"(</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>)");
    // Lines keep their discovery order, and since the number is also the z-index, a later line
    // lies above an earlier one where boxes overlap.
    for (const TextLine& line : page.lines)
        xml += textBoxXML(line, ++shapeCounter, page.cropBox);
    xml += QStringLiteral("</w:p>");

    // Sizes are in twips: 612 by 792 points gives 12240 by 15840.
    const QString section = QStringLiteral(R"(<w:sectPr><w:type w:val="nextPage"/><w:pgSz w:w=")")
        + units(width * twipsPerPoint) + QStringLiteral(R"(" w:h=")") + units(height * twipsPerPoint)
        + QStringLiteral(R"("/><w:pgMar w:top="0" w:right="0" w:bottom="0" w:left="0" w:header="0" w:footer="0")"
                         R"( w:gutter="0"/></w:sectPr>)");
    // WordprocessingML keeps the final section's properties directly in the body, after the last
    // paragraph. An earlier section ends with a paragraph that holds them in its own properties,
    // which is why the other pages get one more paragraph.
    if (page.isLast)
        return xml + section;
    return xml + QStringLiteral("<w:p><w:pPr>") + spacing + section
        + QStringLiteral("</w:pPr></w:p>");
}

} // namespace sorvane::PDFLayoutConverter
