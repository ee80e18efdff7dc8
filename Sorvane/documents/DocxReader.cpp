/*
 * Turns the parts of a Word package into a formatted QTextDocument with its page attributes. The
 * styles, numbering and relationships are read first into lookup tables; then one pass over the
 * body writes blocks, tables and text through a single cursor. A paragraph's look is layered from
 * the document defaults, its style chain, its list level and its own properties, and the result
 * seeds the formatting of the runs inside it. List counters, open fields, the current link and the
 * cursor are state carried along that pass, so elements have to be read once and in document
 * order. Page size and margins are written last, from the last section properties met on the way.
 */
#include "documents/DocxReader.h"

#include "documents/WordTableFormat.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/xml/XmlDocument.h"
#include "wordpackage/DOCXPackage.h"

#include <QColor>
#include <QSizeF>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>

#include <algorithm>
#include <functional>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace sorvane::DocxReader {
namespace {

const QString wordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString relationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The grids of a document's tables may hold this many cells for each cell the document writes, and this many
// more, before a table is too sparse to build.
constexpr std::int64_t sparseGridFactor = 8;
constexpr std::int64_t sparseGridAllowance = 1024;

// Compares the namespace URI rather than a prefix, so a file may bind any prefix to it, and an
// element of the same local name from another vocabulary does not match.
bool isWord(const XmlNode& node, const char* localName)
{
    return node.isElement() && node.namespaceUri() == wordNamespace && node.localName() == QLatin1String(localName);
}

// Looks at direct children only and takes the first match in document order; a second element of
// the same name is ignored.
std::optional<XmlNode> wordChild(const XmlNode& node, const char* localName)
{
    for (const XmlNode& child : node.childElements())
        if (isWord(child, localName))
            return child;
    return std::nullopt;
}

std::optional<QString> wordAttribute(const XmlNode& node, const char* localName)
{
    return node.attribute(QLatin1String(localName), wordNamespace);
}

// The whole value has to be a number, so "12pt" counts as absent. "inf" and "nan" do parse as
// doubles, and the finite test drops them; callers clamp the result and cast it to int, which
// would be undefined for NaN.
std::optional<double> numberAttribute(const XmlNode& node, const char* localName)
{
    const std::optional<QString> value = wordAttribute(node, localName);
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double number = value->toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// A toggle such as w:b: on unless its value says otherwise.
bool toggleValue(const XmlNode& node)
{
    const std::optional<QString> value = wordAttribute(node, "val");
    // A false result is still a set value: it switches off what a style turned on, whereas an
    // absent element leaves the inherited value alone.
    return !value || !(*value == QLatin1String("0") || *value == QLatin1String("false") || *value == QLatin1String("off"));
}

// A property set further down the inheritance overrides the one above it; an unset one leaves it.
template <typename T>
void take(std::optional<T>& mine, const std::optional<T>& theirs)
{
    if (theirs)
        mine = theirs;
}

// What one place says about a run's look. An empty optional means "not said here", which differs
// from false or normal. Sizes are in points.
struct RunProperties {
    std::optional<bool> bold, italic, underline, strike;
    std::optional<double> size;
    std::optional<QString> family;
    // A transparent highlight stands for an explicit "none": it overrides an inherited highlight
    // in merge, and format then draws no background for it.
    std::optional<QColor> colour, highlight;
    std::optional<QTextCharFormat::VerticalAlignment> verticalAlignment;
    std::optional<QString> style;

    // Call this from the most general layer to the most specific, since the argument wins wherever
    // it is set. The style id is not carried over: readRun resolves it from the run's direct
    // properties before merging them.
    void merge(const RunProperties& over)
    {
        take(bold, over.bold);
        take(italic, over.italic);
        take(underline, over.underline);
        take(strike, over.strike);
        take(size, over.size);
        take(family, over.family);
        take(colour, over.colour);
        take(highlight, over.highlight);
        take(verticalAlignment, over.verticalAlignment);
    }
};

// The paragraph counterpart of RunProperties, with lengths in points. A negative firstLine is a
// hanging indent. As in a run, the style id is only a reference to resolve and takes no part in
// merge.
struct ParagraphProperties {
    std::optional<Qt::Alignment> alignment;
    std::optional<double> left, right, firstLine, before, after;
    std::optional<QString> numberingId;
    std::optional<int> level;
    std::optional<QString> style;
    std::optional<bool> pageBreakBefore, rightToLeft;

    // The list id and the level merge separately, so a paragraph that gives only a level stays in
    // the list its style names. An id of "0" is a set value too, and so removes the paragraph from
    // that list.
    void merge(const ParagraphProperties& over)
    {
        take(pageBreakBefore, over.pageBreakBefore);
        take(rightToLeft, over.rightToLeft);
        take(alignment, over.alignment);
        take(left, over.left);
        take(right, over.right);
        take(firstLine, over.firstLine);
        take(before, over.before);
        take(after, over.after);
        take(numberingId, over.numberingId);
        take(level, over.level);
    }
};

std::optional<QColor> highlightColour(const QString& name)
{
    // Built once, on the first call. Names match case-sensitively, and an unknown one gives no
    // colour rather than a fallback.
    static const std::map<QString, QColor> colours{{QStringLiteral("yellow"), QColor(255, 255, 0)},
        {QStringLiteral("green"), QColor(0, 255, 0)}, {QStringLiteral("cyan"), QColor(0, 255, 255)},
        {QStringLiteral("magenta"), QColor(255, 0, 255)}, {QStringLiteral("blue"), QColor(0, 0, 255)},
        {QStringLiteral("red"), QColor(255, 0, 0)}, {QStringLiteral("darkBlue"), QColor(0, 0, 128)},
        {QStringLiteral("darkCyan"), QColor(0, 128, 128)}, {QStringLiteral("darkGreen"), QColor(0, 128, 0)},
        {QStringLiteral("darkMagenta"), QColor(128, 0, 128)}, {QStringLiteral("darkRed"), QColor(128, 0, 0)},
        {QStringLiteral("darkYellow"), QColor(128, 128, 0)}, {QStringLiteral("darkGray"), QColor(128, 128, 128)},
        {QStringLiteral("lightGray"), QColor(192, 192, 192)}, {QStringLiteral("black"), QColor(0, 0, 0)},
        {QStringLiteral("white"), QColor(255, 255, 255)}};
    const auto found = colours.find(name);
    return found == colours.end() ? std::nullopt : std::optional<QColor>(found->second);
}

std::optional<QColor> hexColour(const QString& value)
{
    // QColor also accepts shorter and longer forms after "#", so the length is tested here; this
    // keeps to RRGGBB and turns away words such as "auto".
    if (value.size() != 6)
        return std::nullopt;
    const QColor colour(QLatin1Char('#') + value);
    return colour.isValid() ? std::optional<QColor>(colour) : std::nullopt;
}

// Reads the direct children in order, so when an element is repeated the later one generally wins.
// Values that cannot be read mostly leave their property unset, for the inherited one to show
// through.
RunProperties runProperties(const XmlNode& rPr)
{
    RunProperties properties;
    for (const XmlNode& child : rPr.childElements()) {
        if (child.namespaceUri() != wordNamespace)
            continue;
        const QString name = child.localName();
        if (name == QLatin1String("b"))
            properties.bold = toggleValue(child);
        else if (name == QLatin1String("i"))
            properties.italic = toggleValue(child);
        else if (name == QLatin1String("strike") || name == QLatin1String("dstrike"))
            properties.strike = toggleValue(child);
        else if (name == QLatin1String("u"))
            properties.underline = wordAttribute(child, "val").value_or(QStringLiteral("single")) != QLatin1String("none");
        else if (name == QLatin1String("sz")) {
            // The size is written in half-points: 24 becomes 12 points. Zero and negative sizes
            // are passed over, which leaves the inherited size in force.
            if (const std::optional<double> halfPoints = numberAttribute(child, "val"); halfPoints && *halfPoints > 0)
                properties.size = *halfPoints / 2.0;
        } else if (name == QLatin1String("rFonts")) {
            // The run gets a single family, the first non-empty one in this order, whatever script
            // its text is in.
            for (const char* which : {"ascii", "hAnsi", "cs", "eastAsia"})
                if (const std::optional<QString> family = wordAttribute(child, which); family && !family->isEmpty()) {
                    properties.family = *family;
                    break;
                }
        } else if (name == QLatin1String("color")) {
            // "auto" is set as plain black, so it overrides a coloured style instead of letting it
            // through.
            if (const std::optional<QString> value = wordAttribute(child, "val")) {
                if (*value == QLatin1String("auto"))
                    properties.colour = QColor(0, 0, 0);
                else if (const std::optional<QColor> colour = hexColour(*value))
                    properties.colour = colour;
            }
        } else if (name == QLatin1String("highlight")) {
            // Overwrites a colour that an earlier shd element left here, so a known highlight name
            // beats shading in either order of the two elements.
            if (const std::optional<QString> value = wordAttribute(child, "val"))
                properties.highlight = *value == QLatin1String("none") ? QColor(Qt::transparent) : highlightColour(*value);
        } else if (name == QLatin1String("shd")) {
            // Shading is used only while no highlight is set. An explicit "none" counts as set,
            // since it is stored as a transparent colour.
            if (const std::optional<QString> fill = wordAttribute(child, "fill"); fill && !properties.highlight)
                if (const std::optional<QColor> colour = hexColour(*fill))
                    properties.highlight = colour;
        } else if (name == QLatin1String("vertAlign")) {
            const QString value = wordAttribute(child, "val").value_or(QString());
            // A value other than the two named, or none at all, is stored as normal alignment,
            // which lets a run cancel a superscript from its style.
            properties.verticalAlignment = value == QLatin1String("superscript") ? QTextCharFormat::AlignSuperScript
                : value == QLatin1String("subscript")                          ? QTextCharFormat::AlignSubScript
                                                                               : QTextCharFormat::AlignNormal;
        } else if (name == QLatin1String("rStyle"))
            properties.style = wordAttribute(child, "val");
    }
    return properties;
}

// Lengths are written in twentieths of a point and divided by 20 here: a left indent of 720
// becomes 36 points.
ParagraphProperties paragraphProperties(const XmlNode& pPr)
{
    ParagraphProperties properties;
    for (const XmlNode& child : pPr.childElements()) {
        if (child.namespaceUri() != wordNamespace)
            continue;
        const QString name = child.localName();
        if (name == QLatin1String("pStyle"))
            properties.style = wordAttribute(child, "val");
        else if (name == QLatin1String("pageBreakBefore"))
            properties.pageBreakBefore = toggleValue(child);
        else if (name == QLatin1String("bidi"))
            properties.rightToLeft = toggleValue(child);
        else if (name == QLatin1String("jc")) {
            // Once the element is present an alignment is set: "left", "start", a missing value
            // and unknown ones all give left, overriding a centred style.
            const QString value = wordAttribute(child, "val").value_or(QString());
            if (value == QLatin1String("center"))
                properties.alignment = Qt::AlignHCenter;
            else if (value == QLatin1String("right") || value == QLatin1String("end"))
                properties.alignment = Qt::AlignRight;
            else if (value == QLatin1String("both") || value == QLatin1String("distribute"))
                properties.alignment = Qt::AlignJustify;
            else
                properties.alignment = Qt::AlignLeft;
        } else if (name == QLatin1String("ind")) {
            // The second name is consulted only when the first is missing or is no number; with
            // both present, "left" beats "start".
            auto twips = [&](const char* a, const char* b) {
                std::optional<double> value = numberAttribute(child, a);
                return value ? value : numberAttribute(child, b);
            };
            if (const auto left = twips("left", "start"))
                properties.left = *left / 20.0;
            if (const auto right = twips("right", "end"))
                properties.right = *right / 20.0;
            if (const auto first = numberAttribute(child, "firstLine"))
                properties.firstLine = *first / 20.0;
            // Read after firstLine so that it wins when both are given: firstLine 360 with hanging
            // 720 ends as -36 points, not 18.
            if (const auto hanging = numberAttribute(child, "hanging"))
                properties.firstLine = -*hanging / 20.0;
        } else if (name == QLatin1String("spacing")) {
            if (const auto before = numberAttribute(child, "before"))
                properties.before = *before / 20.0;
            if (const auto after = numberAttribute(child, "after"))
                properties.after = *after / 20.0;
        } else if (name == QLatin1String("numPr")) {
            if (const std::optional<XmlNode> id = wordChild(child, "numId"))
                properties.numberingId = wordAttribute(*id, "val");
            // Clamped to levels 0 to 8, the range readNumbering stores, so that an out-of-range
            // number meets the nearest level when the list is looked up.
            if (const std::optional<XmlNode> level = wordChild(child, "ilvl"))
                if (const auto value = numberAttribute(*level, "val"))
                    properties.level = static_cast<int>(std::clamp(*value, 0.0, 8.0));
        }
    }
    return properties;
}

// Whether a list of border edges (tblBorders, tcBorders) draws any line.
bool drawsBorders(const XmlNode& edges)
{
    for (const XmlNode& edge : edges.childElements()) {
        // An edge without a value is compared as an empty string, which is neither "nil" nor
        // "none", and so counts as a drawn line.
        const QString value = wordAttribute(edge, "val").value_or(QString());
        if (edge.namespaceUri() == wordNamespace && value != QLatin1String("nil") && value != QLatin1String("none"))
            return true;
    }
    return false;
}

// A style as written, holding only what it sets itself. Inheritance is worked out on demand by
// Styles::chain.
struct Style {
    std::optional<QString> basedOn;
    ParagraphProperties paragraph;
    RunProperties run;
    // A table style whose tables draw borders.
    bool tableBorders = false;
};

// The style sheet, filled by readStyles and only read afterwards. The pointers chain returns lead
// into the map here, so they hold as long as this object does and no style is erased.
struct Styles {
    RunProperties defaultRun;
    ParagraphProperties defaultParagraph;
    std::map<QString, Style> styles;
    // The style for paragraphs that name none.
    std::optional<QString> defaultParagraphStyle;

    // The style's chain from its farthest ancestor down to itself, bounded and free of repeats.
    std::vector<const Style*> chain(const QString& id) const
    {
        std::vector<const Style*> found;
        std::set<QString> seen;
        std::optional<QString> current = id;
        // The walk stops at a style without a parent, at the length limit, or at an id already
        // seen. With A based on B and B based on A, starting from A it finds A and B, then fails
        // to insert A again and ends.
        while (current && found.size() < static_cast<std::size_t>(maximumStyleChain) && seen.insert(*current).second) {
            const auto style = styles.find(*current);
            // An id that no style has ends the chain but keeps the styles found before it; an
            // unknown starting id gives an empty chain.
            if (style == styles.end())
                break;
            found.push_back(&style->second);
            current = style->second.basedOn;
        }
        // The walk went from the style up to its ancestors. Callers merge in the order returned,
        // so the ancestors have to come first for the style itself to override them.
        std::reverse(found.begin(), found.end());
        return found;
    }

    bool tableHasBorders(const QString& id) const
    {
        // One style in the lineage that draws borders is enough, and an unknown id, having no
        // lineage, gives false.
        const std::vector<const Style*> lineage = chain(id);
        return std::any_of(lineage.begin(), lineage.end(), [](const Style* style) { return style->tableBorders; });
    }
};

Styles readStyles(const std::map<QString, QByteArray>& parts)
{
    Styles result;
    const auto part = parts.find(QStringLiteral("word/styles.xml"));
    // Without a styles part the result is empty: no defaults, no styles, and paragraphs keep only
    // their own properties.
    if (part == parts.end())
        return result;
    XmlDocument document = XmlDocument::parse(part->second);
    const std::optional<XmlNode> root = document.root();
    if (!root)
        return result;
    for (const XmlNode& child : root->childElements()) {
        if (isWord(child, "docDefaults")) {
            if (const auto runDefault = wordChild(child, "rPrDefault"))
                if (const auto rPr = wordChild(*runDefault, "rPr"))
                    result.defaultRun = runProperties(*rPr);
            if (const auto paragraphDefault = wordChild(child, "pPrDefault"))
                if (const auto pPr = wordChild(*paragraphDefault, "pPr"))
                    result.defaultParagraph = paragraphProperties(*pPr);
        } else if (isWord(child, "style")) {
            const std::optional<QString> id = wordAttribute(child, "styleId");
            // Chains and paragraphs refer to styles by id alone, so one without an id could not be
            // reached.
            if (!id)
                continue;
            Style style;
            if (const auto basedOn = wordChild(child, "basedOn"))
                style.basedOn = wordAttribute(*basedOn, "val");
            if (const auto pPr = wordChild(child, "pPr"))
                style.paragraph = paragraphProperties(*pPr);
            if (const auto rPr = wordChild(child, "rPr"))
                style.run = runProperties(*rPr);
            if (const auto tblPr = wordChild(child, "tblPr"))
                if (const auto edges = wordChild(*tblPr, "tblBorders"))
                    style.tableBorders = drawsBorders(*edges);
            const std::optional<QString> isDefault = wordAttribute(child, "default");
            // A missing type compares unequal to "paragraph", so untyped styles are not
            // candidates. If several paragraph styles are marked as default, the last one stays.
            if (wordAttribute(child, "type") == QLatin1String("paragraph") && isDefault
                && (*isDefault == QLatin1String("1") || *isDefault == QLatin1String("true") || *isDefault == QLatin1String("on")))
                result.defaultParagraphStyle = id;
            // emplace keeps the existing entry, so of two styles with the same id the first
            // counts. The properties were moved into place whole; merging with the parent waits
            // until chain is used.
            result.styles.emplace(*id, std::move(style));
        }
    }
    return result;
}

} // namespace

// Numbers below one (a list started at 0) show as digits in every format.
QString listNumberText(int value, const QString& format)
{
    if (value < 1)
        return QString::number(value);
    // Letters repeat once per round of the alphabet ("aa" after "z"); past a few rounds digits say it shorter.
    if ((format == QLatin1String("lowerLetter") || format == QLatin1String("upperLetter")) && value <= 26 * 32) {
        // The remainder picks the letter and the quotient how often it is repeated: for 28, 27 %
        // 26 = 1 gives "b" and 27 / 26 + 1 = 2 gives "bb". Subtracting one first keeps 26 at a
        // single "z".
        const QChar letter(static_cast<char16_t>((format == QLatin1String("lowerLetter") ? u'a' : u'A') + (value - 1) % 26));
        return QString((value - 1) / 26 + 1, letter);
    }
    if (format == QLatin1String("lowerRoman") || format == QLatin1String("upperRoman")) {
        static const std::pair<int, const char*> numerals[]{{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
            {100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
        QString roman;
        // Capped at 3999, which bounds the subtraction loop and the length of the numeral however
        // large the value is.
        int rest = std::min(value, 3999);
        // Works from the largest amount down, with the subtractive pairs in their places, so the
        // table has to stay in descending order: 1994 takes m, cm, xc and iv and gives "mcmxciv".
        for (const auto& [amount, letters] : numerals)
            for (; rest >= amount; rest -= amount)
                roman += QLatin1String(letters);
        return format == QLatin1String("upperRoman") ? roman.toUpper() : roman;
    }
    // Pads single digits only: 7 becomes "07", while 10 goes on to the plain digits below.
    if (format == QLatin1String("decimalZero") && value >= 0 && value < 10)
        return QLatin1Char('0') + QString::number(value);
    // Also where unknown or empty formats end up, as do letter formats past 832.
    return QString::number(value);
}

namespace {

// One level of a list definition: how its number is written and what surrounds it.
struct Level {
    QString format;
    // The marker's pattern, in which %1 stands for the number of level 0, %2 for level 1 and so
    // on; for a bullet it is the bullet itself.
    QString text;
    int start = 1;
    // The indents the level gives its paragraphs.
    ParagraphProperties indents;
};

// The list definitions together with the running counts. The definitions stay as read, while
// marker advances the counts, so one object serves one pass over one document.
struct Numbering {
    // numId to its levels.
    std::map<QString, std::map<int, Level>> lists;
    // The last number given at each level, by list id. A level has an entry only while it is in
    // use: moving to a shallower level removes it.
    std::map<QString, std::map<int, int>> counters;

    // A lookup that leaves the counts alone, so formatting code may call it as often as it likes;
    // marker is the call that numbers a paragraph.
    const Level* find(const QString& id, int level) const
    {
        const auto list = lists.find(id);
        if (list == lists.end())
            return nullptr;
        const auto found = list->second.find(level);
        return found == list->second.end() ? nullptr : &found->second;
    }

    // Counts the paragraph and returns its marker, without the tab that follows it. Call it
    // exactly once for each list paragraph, in document order; a second call would skip a number.
    // An unknown list or level gives an empty text and counts nothing.
    QString marker(const QString& id, int level)
    {
        const auto list = lists.find(id);
        if (list == lists.end())
            return QString();
        const auto found = list->second.find(level);
        if (found == list->second.end())
            return QString();
        std::map<int, int>& count = counters[id];
        // The right side is evaluated before the left side's operator[] can insert an entry, so
        // contains still sees whether the level was counted before. With a start of 1 the first
        // call gives 1 and the next 2.
        count[level] = count.contains(level) ? count[level] + 1 : found->second.start;
        // Deeper levels are forgotten so that they restart: after 1, 1.1 and 1.2, a paragraph at
        // level 0 gives 2, and the next one below it 2.1 again.
        for (auto deeper = count.upper_bound(level); deeper != count.end();)
            deeper = count.erase(deeper);
        if (found->second.format == QLatin1String("bullet")) {
            const QString text = found->second.text;
            // Symbol-font bullets live in the private use area and mean nothing in another font.
            if (text.isEmpty() || (text.front().unicode() >= 0xE000 && text.front().unicode() < 0xF900))
                return QStringLiteral("\u2022");
            return text;
        }
        // No marker is shown, but the count above has already moved on, so the patterns of deeper
        // levels can still refer to this number.
        if (found->second.format == QLatin1String("none"))
            return QString();
        QString text = found->second.text;
        // Puts each counted level into the pattern in that level's own format. With counts 2 and
        // 3, a lowerLetter level 0 and a decimal level 1, "%1.%2." becomes "b.3.". Levels run from
        // 0 to 8, so a placeholder has one digit and none is the beginning of another.
        for (const auto& [number, value] : count) {
            const auto levelFound = list->second.find(number);
            const QString format = levelFound == list->second.end() ? QString() : levelFound->second.format;
            text.replace(QLatin1Char('%') + QString::number(number + 1), listNumberText(value, format));
        }
        return text;
    }
};

// Collects the abstract definitions first and resolves the num elements in a second loop, so the
// order of the two kinds in the part does not matter.
Numbering readNumbering(const std::map<QString, QByteArray>& parts)
{
    Numbering result;
    const auto part = parts.find(QStringLiteral("word/numbering.xml"));
    if (part == parts.end())
        return result;
    XmlDocument document = XmlDocument::parse(part->second);
    const std::optional<XmlNode> root = document.root();
    if (!root)
        return result;
    std::map<QString, std::map<int, Level>> abstracts;
    for (const XmlNode& child : root->childElements()) {
        if (isWord(child, "abstractNum")) {
            // A reference into the map: levels read below land there directly, and a repeated id
            // adds to the same definition.
            std::map<int, Level>& levels = abstracts[wordAttribute(child, "abstractNumId").value_or(QString())];
            for (const XmlNode& level : child.childElements()) {
                if (!isWord(level, "lvl"))
                    continue;
                Level read;
                if (const auto format = wordChild(level, "numFmt"))
                    read.format = wordAttribute(*format, "val").value_or(QString());
                if (const auto text = wordChild(level, "lvlText"))
                    read.text = wordAttribute(*text, "val").value_or(QString());
                // A missing or unreadable start gives 1. The upper bound leaves ample room for
                // marker to add one per paragraph without overflowing an int.
                if (const auto start = wordChild(level, "start"))
                    read.start = static_cast<int>(std::clamp(numberAttribute(*start, "val").value_or(1), 0.0, 32767.0));
                if (const auto pPr = wordChild(level, "pPr")) {
                    const ParagraphProperties properties = paragraphProperties(*pPr);
                    // Only the indents are taken over, so a level's properties cannot change the
                    // alignment, spacing or numbering of the paragraphs that use it.
                    read.indents.left = properties.left;
                    read.indents.right = properties.right;
                    read.indents.firstLine = properties.firstLine;
                }
                // A level without a number is taken as level 0, and a later level with the same
                // number replaces the earlier one.
                levels[static_cast<int>(std::clamp(numberAttribute(level, "ilvl").value_or(0), 0.0, 8.0))] = read;
            }
        }
    }
    // Each num gets its own copy of the levels, and since counts are kept by num id, two lists
    // sharing one abstract definition count separately. A reference to an unknown definition
    // yields a list without levels, whose paragraphs get no marker.
    for (const XmlNode& child : root->childElements())
        if (isWord(child, "num"))
            if (const auto abstract = wordChild(child, "abstractNumId"))
                result.lists[wordAttribute(child, "numId").value_or(QString())]
                    = abstracts[wordAttribute(*abstract, "val").value_or(QString())];
    return result;
}

// The outside addresses the main document's hyperlink relationships name, by relationship id.
std::map<QString, QString> readLinks(const std::map<QString, QByteArray>& parts)
{
    std::map<QString, QString> links;
    const auto part = parts.find(QStringLiteral("word/_rels/document.xml.rels"));
    if (part == parts.end())
        return links;
    XmlDocument document = XmlDocument::parse(part->second);
    const std::optional<XmlNode> root = document.root();
    if (!root)
        return links;
    for (const XmlNode& relationship : root->childElements()) {
        // These attributes are looked up without a namespace, unlike the w attributes elsewhere.
        // The type is matched by its ending, so what comes before "/hyperlink" in it may vary, and
        // the first of two equal ids is kept.
        const std::optional<QString> type = relationship.attribute(QStringLiteral("Type"));
        const std::optional<QString> id = relationship.attribute(QStringLiteral("Id"));
        const std::optional<QString> target = relationship.attribute(QStringLiteral("Target"));
        if (relationship.localName() == QLatin1String("Relationship") && id && target && type
            && type->endsWith(QLatin1String("/hyperlink")))
            links.emplace(*id, *target);
    }
    return links;
}

// Writes the body into the document. Use one object for one document: readBlocks for the body,
// then finishSection. It keeps references to its arguments, so the result, styles, numbering and
// links have to outlive it.
class Builder {
public:
    Builder(AttributedDocument& result, const Styles& styles, Numbering& numbering,
        const std::map<QString, QString>& links)
        : m_result(result), m_cursor(result.text.get()), m_styles(styles), m_numbering(numbering), m_links(links)
    {
    }

    // Reads the blocks of the body, of a table cell or of a wrapper around blocks, at the cursor.
    // Inserted and moved-in content is read like any other, while elements not listed, such as
    // deletions, add nothing. Calls itself through wrappers and, by way of readTable, through
    // cells.
    void readBlocks(const XmlNode& container)
    {
        for (const XmlNode& child : container.childElements()) {
            if (child.namespaceUri() != wordNamespace)
                continue;
            const QString name = child.localName();
            if (name == QLatin1String("p"))
                readParagraph(child);
            else if (name == QLatin1String("tbl"))
                readTable(child);
            else if (name == QLatin1String("sdt")) {
                if (const auto content = wordChild(child, "sdtContent"))
                    readBlocks(*content);
            } else if (name == QLatin1String("customXml") || name == QLatin1String("ins") || name == QLatin1String("moveTo"))
                readBlocks(child);
            else if (name == QLatin1String("sectPr"))
                m_lastSection = child;
        }
    }

    // Needs the section that readBlocks leaves behind, so it comes after it. Without one, only the
    // document type is set.
    void finishSection()
    {
        m_result.attributes.documentType = DocumentType::officeOpenXML;
        if (!m_lastSection)
            return;
        if (const auto size = wordChild(*m_lastSection, "pgSz")) {
            const auto width = numberAttribute(*size, "w");
            const auto height = numberAttribute(*size, "h");
            // The size is set only when both sides are known: 12240 by 15840 gives 612 by 792
            // points. The margins below are independent, and an absent one keeps the value the
            // attributes already have.
            if (width && height)
                m_result.attributes.paperSize = QSizeF(*width / 20.0, *height / 20.0);
        }
        if (const auto margins = wordChild(*m_lastSection, "pgMar")) {
            const std::pair<MarginKey, const char*> keys[]{{MarginKey::left, "left"}, {MarginKey::right, "right"},
                {MarginKey::top, "top"}, {MarginKey::bottom, "bottom"}};
            for (const auto& [key, name] : keys)
                if (const auto value = numberAttribute(*margins, name))
                    m_result.attributes.margin(key) = *value / 20.0;
        }
    }

private:
    // One cell of a table as the grid places it: its row, its first grid column and how many it spans, and
    // whether it continues the vertically merged cell above.
    struct PlacedCell {
        XmlNode cell;
        int row = 0;
        int column = 0;
        // At least 1, and column + span stays within maximumTableColumns; readTable trims it to
        // fit.
        int span = 1;
        bool continuesAbove = false;
        // Stands where the cell before it does, adding its content there.
        bool joinsPrevious = false;
    };

    // A table becomes a QTextTable of the grid its rows give, cells spanning columns (gridSpan) or rows
    // (vMerge) merged, and each cell's blocks (tables within included) read into it.
    void readTable(const XmlNode& table)
    {
        // Works in stages: place the cells on a grid, check the grid's size against the budget,
        // insert the table, fill the cells, merge them, and step out below it. The document is not
        // touched before the budget check, so falling back to rows leaves nothing to undo.
        checkCancellation();
        std::vector<PlacedCell> cells;
        int rows = 0;
        int columns = 0;
        for (const XmlNode& row : wordElements(table, "tr")) {
            // The grid column the next cell starts at. A row may leave columns empty before its
            // first cell; the clamp leaves at least one column for that cell.
            int column = 0;
            if (const auto rowProperties = wordChild(row, "trPr"))
                if (const auto before = wordChild(*rowProperties, "gridBefore"))
                    column = static_cast<int>(std::clamp(numberAttribute(*before, "val").value_or(0), 0.0, maximumTableColumns - 1.0));
            for (const XmlNode& cell : wordElements(row, "tc")) {
                if (column >= maximumTableColumns && !cells.empty() && cells.back().row == rows) {
                    // Past the widest grid: the content joins the row's last cell.
                    PlacedCell joined = cells.back();
                    // The copy keeps the row, column and span of the cell before it and changes
                    // only the content to read, so the grid does not grow.
                    joined.cell = cell;
                    joined.joinsPrevious = true;
                    cells.push_back(joined);
                    continue;
                }
                PlacedCell placed{cell, rows, std::min(column, maximumTableColumns - 1)};
                if (const auto cellProperties = wordChild(cell, "tcPr")) {
                    if (const auto span = wordChild(*cellProperties, "gridSpan"))
                        placed.span = static_cast<int>(std::clamp(numberAttribute(*span, "val").value_or(1), 1.0, double(maximumTableColumns)));
                    // The element alone, without a value, means "continue"; only "restart" opens a
                    // new merged cell.
                    if (const auto merge = wordChild(*cellProperties, "vMerge"))
                        placed.continuesAbove = wordAttribute(*merge, "val").value_or(QString()) != QLatin1String("restart");
                }
                // Trims a span that would run over the right edge, which keeps the table at most
                // maximumTableColumns wide however much the spans claim.
                placed.span = std::min(placed.span, maximumTableColumns - placed.column);
                column = placed.column + placed.span;
                columns = std::max(columns, column);
                cells.push_back(placed);
            }
            // Raised after the row's cells, so that during the loop it is the index of the current
            // row. A row without cells still takes its place in the grid.
            ++rows;
        }
        if (rows == 0 || columns == 0)
            return;
        // The budget is the document's, so that many small tables cannot each spend an allowance of their own.
        const std::int64_t grid = std::int64_t{rows} * columns;
        // For a first table of 10 written cells the limit is 8 * 10 + 1024 = 1104, so a grid of
        // 552 by 2 is still built and one of 553 by 2 is not. Totals grow only for tables that are
        // built; a refused one uses up nothing.
        if (m_gridCells + grid > sparseGridFactor * (m_writtenCells + static_cast<std::int64_t>(cells.size())) + sparseGridAllowance) {
            readTableAsRows(table);
            return;
        }
        m_gridCells += grid;
        m_writtenCells += static_cast<std::int64_t>(cells.size());

        QTextTableFormat format = tableFormat(table);
        if (const auto tableGrid = wordChild(table, "tblGrid")) {
            std::vector<double> widths;
            for (const XmlNode& column : tableGrid->childElements())
                if (isWord(column, "gridCol"))
                    widths.push_back(numberAttribute(column, "w").value_or(0) / 20.0);
            // Widths are applied only when there is one for each grid column and all are positive;
            // a missing or unreadable width was stored as 0 and so rules out the whole set.
            if (static_cast<int>(widths.size()) == columns
                && std::all_of(widths.begin(), widths.end(), [](double width) { return width > 0; }))
                setWordColumnWidths(format, widths);
        }
        QTextTable* result = m_cursor.insertTable(rows, columns, format);
        std::set<std::pair<int, int>> filled;
        for (const PlacedCell& placed : cells) {
            // Set afresh for each cell, since reading a cell, above all one with a table inside,
            // moves the cursor. The last position in the cell makes joined content follow what is
            // already there.
            m_cursor = result->cellAt(placed.row, placed.column).lastCursorPosition();
            // True only for the first entry at a grid place: its first paragraph takes over the
            // cell's empty block, while the content of joined cells opens new blocks after it.
            m_first = filled.insert({placed.row, placed.column}).second;
            readBlocks(placed.cell);
        }
        // Merging waits until the cells are filled: up to here each grid place is a cell of its
        // own, and cellAt finds it by the coordinates worked out above.
        for (const PlacedCell& placed : cells) {
            if (placed.continuesAbove || placed.joinsPrevious)
                continue;
            int rowSpan = 1;
            // Counts the rows directly below that hold a continuing cell starting at the same
            // column. A cell in row 0 continued in rows 1 and 2 but not in row 3 gets a rowSpan of
            // 3. The row test stops it at the table's end.
            for (bool continued = true; continued && placed.row + rowSpan < rows;) {
                continued = std::any_of(cells.begin(), cells.end(), [&](const PlacedCell& below) {
                    return below.row == placed.row + rowSpan && below.column == placed.column && below.continuesAbove;
                });
                if (continued)
                    ++rowSpan;
            }
            if (rowSpan > 1 || placed.span > 1)
                result->mergeCells(placed.row, placed.column, rowSpan, placed.span);
        }
        m_cursor = result->lastCursorPosition();
        // Leaves the table for the block that follows it. That block is there already and empty,
        // so m_first lets the next paragraph take it over; otherwise a blank line would stand
        // below the table.
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_first = true;
    }

    // The w elements of that name among the children, also inside structured-document tags and custom XML
    // around them.
    static std::vector<XmlNode> wordElements(const XmlNode& parent, const char* localName)
    {
        // Keeps document order and descends only through those wrappers, not through rows or
        // cells, so the rows of a table nested in a cell are not mistaken for rows of this one.
        std::vector<XmlNode> found;
        for (const XmlNode& child : parent.childElements()) {
            if (isWord(child, localName))
                found.push_back(child);
            else if (isWord(child, "customXml"))
                for (const XmlNode& inner : wordElements(child, localName))
                    found.push_back(inner);
            else if (isWord(child, "sdt"))
                if (const auto content = wordChild(child, "sdtContent"))
                    for (const XmlNode& inner : wordElements(*content, localName))
                        found.push_back(inner);
        }
        return found;
    }

    // Lines between the cells when the table, one of its cells or its table style draws borders; Qt draws
    // none thinner than one point.
    QTextTableFormat tableFormat(const XmlNode& table) const
    {
        bool borders = false;
        if (const auto properties = wordChild(table, "tblPr")) {
            if (const auto edges = wordChild(*properties, "tblBorders"))
                borders = drawsBorders(*edges);
            if (const auto style = wordChild(*properties, "tblStyle"))
                borders = borders || m_styles.tableHasBorders(wordAttribute(*style, "val").value_or(QString()));
        }
        // Looks for a single cell edge that draws a line. Tables nested in the cells are not
        // searched, as they get a format of their own.
        for (const XmlNode& row : wordElements(table, "tr"))
            for (const XmlNode& cell : wordElements(row, "tc"))
                if (const auto properties = wordChild(cell, "tcPr"))
                    if (const auto edges = wordChild(*properties, "tcBorders"))
                        borders = borders || drawsBorders(*edges);
        return wordTableFormat(borders);
    }

    // The paragraph's properties through its style chain, and the run properties its style gives its text.
    // The paragraph mark's own run properties do not format the paragraph's text.
    std::pair<ParagraphProperties, RunProperties> paragraphFormat(const XmlNode& paragraph) const
    {
        const std::optional<XmlNode> pPr = wordChild(paragraph, "pPr");
        const ParagraphProperties direct = pPr ? paragraphProperties(*pPr) : ParagraphProperties();
        // The layers go on from general to specific: document defaults, style chain from its
        // ancestors down, list level, then the paragraph's own properties.
        ParagraphProperties effective = m_styles.defaultParagraph;
        RunProperties run = m_styles.defaultRun;
        // The default style applies only to paragraphs that name none. A named style that does not
        // exist gives an empty chain, and the document defaults remain.
        const std::optional<QString> styleId = direct.style ? direct.style : m_styles.defaultParagraphStyle;
        if (styleId)
            for (const Style* style : m_styles.chain(*styleId)) {
                effective.merge(style->paragraph);
                run.merge(style->run);
            }
        // A list level's indents stand above its style's (a style such as List Bullet 2 names its level only
        // through its numbering) and below the paragraph's own.
        ParagraphProperties numbered = effective;
        // A trial merge, made only to learn which list and level apply, since either may come from
        // the style or from the paragraph. The real merge of the direct properties has to wait
        // until the level's indents are in.
        numbered.merge(direct);
        if (numbered.numberingId && *numbered.numberingId != QLatin1String("0"))
            if (const Level* level = m_numbering.find(*numbered.numberingId, numbered.level.value_or(0)))
                effective.merge(level->indents);
        // With a left indent of 36 from the style and 72 from the level, the paragraph ends at 72,
        // or at 18 if it sets 18 itself.
        effective.merge(direct);
        return {effective, run};
    }

    // A table whose grid would be far larger than the cells it holds (spans claimed across many rows) would
    // cost memory the document does not justify; it is read as one paragraph per row, its cells apart by
    // tabs, the paragraphs of a cell (and of any table in it) apart by spaces.
    void readTableAsRows(const XmlNode& table)
    {
        for (const XmlNode& row : wordElements(table, "tr")) {
            checkCancellation();
            // The row's block has no paragraph formatting. Cells "a" and "b", the second with
            // another paragraph "c", come out as "a", a tab, then "b c".
            startBlock(QTextBlockFormat(), format(m_styles.defaultRun));
            bool firstCell = true;
            for (const XmlNode& cell : wordElements(row, "tc")) {
                if (!firstCell)
                    insert(QStringLiteral("\t"), m_styles.defaultRun);
                firstCell = false;
                bool firstParagraph = true;
                // A std::function, because the lambda has to call itself by name to get into
                // nested tables and wrappers. firstParagraph is shared by all depths, so the
                // spaces come out right across them.
                const std::function<void(const XmlNode&)> readCell = [&](const XmlNode& container) {
                    for (const XmlNode& child : container.childElements()) {
                        if (isWord(child, "p")) {
                            if (!firstParagraph)
                                insert(QStringLiteral(" "), m_styles.defaultRun);
                            firstParagraph = false;
                            // Only the run half of the format is used. The paragraph's alignment
                            // and indents are dropped, and no list marker is asked for, so list
                            // counts do not move here.
                            readInline(child, paragraphFormat(child).second);
                        } else if (isWord(child, "tbl") || isWord(child, "tr") || isWord(child, "tc") || isWord(child, "sdt")
                            || isWord(child, "sdtContent") || isWord(child, "customXml")) {
                            readCell(child);
                        }
                    }
                };
                readCell(cell);
            }
        }
    }

    void readParagraph(const XmlNode& paragraph)
    {
        checkCancellation();
        const auto [effective, run] = paragraphFormat(paragraph);

        // Only properties that some layer set are written; the rest stay at Qt's own defaults.
        QTextBlockFormat block;
        if (effective.alignment)
            block.setAlignment(*effective.alignment);
        if (effective.left)
            block.setLeftMargin(*effective.left);
        if (effective.right)
            block.setRightMargin(*effective.right);
        if (effective.firstLine)
            block.setTextIndent(*effective.firstLine);
        if (effective.before)
            block.setTopMargin(*effective.before);
        if (effective.after)
            block.setBottomMargin(*effective.after);
        if (effective.pageBreakBefore.value_or(false))
            block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (effective.rightToLeft.value_or(false))
            block.setLayoutDirection(Qt::RightToLeft);
        // The block has to be open before the marker and the text go in, or they would land at the
        // end of the paragraph before.
        startBlock(block, format(run));

        if (effective.numberingId && *effective.numberingId != QLatin1String("0")) {
            // The one place that advances a list's count, once for each paragraph read this way.
            const QString marker = m_numbering.marker(*effective.numberingId, effective.level.value_or(0));
            if (!marker.isEmpty())
                m_cursor.insertText(marker + QLatin1Char('\t'), format(run));
        }
        readInline(paragraph, run);
    }

    void startBlock(const QTextBlockFormat& block, const QTextCharFormat& characters)
    {
        // A new document, a new table cell and the place after a table already hold one empty
        // block. The first paragraph there formats that block; inserting another would leave an
        // empty line above it.
        if (m_first) {
            m_cursor.setBlockFormat(block);
            m_cursor.setBlockCharFormat(characters);
            m_first = false;
        } else
            m_cursor.insertBlock(block, characters);
    }

    QTextCharFormat format(const RunProperties& run) const
    {
        QTextCharFormat result;
        if (run.family)
            CharacterFormat::setFamily(result, *run.family);
        if (run.size)
            result.setFontPointSize(*run.size);
        // A value of false is written out as normal weight, not skipped, so it is explicit in the
        // format; unset properties are left out altogether.
        if (run.bold)
            result.setFontWeight(*run.bold ? QFont::Bold : QFont::Normal);
        if (run.italic)
            result.setFontItalic(*run.italic);
        if (run.underline)
            result.setFontUnderline(*run.underline);
        if (run.strike)
            result.setFontStrikeOut(*run.strike);
        if (run.colour)
            result.setForeground(*run.colour);
        // A fully transparent highlight is the stored form of "none", which needs no background.
        if (run.highlight && run.highlight->alpha() > 0)
            result.setBackground(*run.highlight);
        if (run.verticalAlignment)
            result.setVerticalAlignment(*run.verticalAlignment);
        return result;
    }

    // Looks at all open fields, not just the innermost: with an outer instruction open, the result
    // of a field nested in it stays hidden as well.
    bool showingText() const
    {
        for (const bool instruction : m_fields)
            if (instruction)
                return false;
        return true;
    }

    // Run text, tabs, line breaks and special characters go through here, which is what applies
    // the hidden-instruction rule and the current link to them in one place.
    void insert(const QString& text, const RunProperties& run)
    {
        if (text.isEmpty() || !showingText())
            return;
        QTextCharFormat characters = format(run);
        if (!m_href.isEmpty()) {
            characters.setAnchor(true);
            characters.setAnchorHref(m_href);
        }
        m_cursor.insertText(text, characters);
    }

    // Walks a paragraph or an inline wrapper and hands its runs to readRun. paragraphRun passes
    // through wrappers unchanged, so a run inside a link or a tag starts from the same formatting
    // as one outside.
    void readInline(const XmlNode& container, const RunProperties& paragraphRun)
    {
        for (const XmlNode& child : container.childElements()) {
            if (child.namespaceUri() != wordNamespace)
                continue;
            const QString name = child.localName();
            if (name == QLatin1String("r"))
                readRun(child, paragraphRun);
            else if (name == QLatin1String("hyperlink")) {
                // The link's target: an outside address its relationship names, or a bookmark of the document.
                QString target;
                // A relationship id takes precedence, and the anchor is looked at only when there
                // is none. An anchor "intro" becomes the target "#intro".
                if (const std::optional<QString> id = child.attribute(QStringLiteral("id"), relationshipsNamespace)) {
                    if (const auto link = m_links.find(*id); link != m_links.end())
                        target = link->second;
                } else if (const std::optional<QString> anchor = wordAttribute(child, "anchor"); anchor && !anchor->isEmpty()) {
                    target = u'#' + *anchor;
                }
                const QString outer = std::exchange(m_href, target.isEmpty() ? m_href : target);
                readInline(child, paragraphRun);
                // Puts back the link from before this element, so that the text after it does not
                // go on carrying this one.
                m_href = outer;
            } else if (name == QLatin1String("fldSimple") || name == QLatin1String("smartTag")
                || name == QLatin1String("customXml") || name == QLatin1String("ins") || name == QLatin1String("moveTo")
                || name == QLatin1String("dir") || name == QLatin1String("bdo"))
                readInline(child, paragraphRun);
            else if (name == QLatin1String("sdt")) {
                if (const auto content = wordChild(child, "sdtContent"))
                    readInline(*content, paragraphRun);
            }
        }
    }

    void readRun(const XmlNode& element, const RunProperties& paragraphRun)
    {
        // A paragraph may hold hundreds of thousands of runs; cancellation is looked for within it too.
        if (++m_runsSinceCheck == runsBetweenChecks) {
            m_runsSinceCheck = 0;
            checkCancellation();
        }
        // The run starts from what the paragraph gives it, then takes its character style from the
        // farthest ancestor down, then its own properties, so the nearest setting wins.
        RunProperties run = paragraphRun;
        const std::optional<XmlNode> rPr = wordChild(element, "rPr");
        const RunProperties direct = rPr ? runProperties(*rPr) : RunProperties();
        if (direct.style)
            for (const Style* style : m_styles.chain(*direct.style))
                run.merge(style->run);
        run.merge(direct);
        // Text, breaks and field marks are handled in document order, because one run may open or
        // close a field between two pieces of text.
        for (const XmlNode& child : element.childElements()) {
            if (child.namespaceUri() != wordNamespace)
                continue;
            const QString name = child.localName();
            if (name == QLatin1String("t"))
                insert(child.text(), run);
            else if (name == QLatin1String("tab") || name == QLatin1String("ptab"))
                insert(QStringLiteral("\t"), run);
            else if (name == QLatin1String("cr"))
                insert(QString(QChar::LineSeparator), run);
            else if (name == QLatin1String("br")) {
                // Tested here because the page break below inserts a block directly and does not
                // pass through insert, where hidden text is otherwise held back.
                if (!showingText())
                    continue;
                if (wordAttribute(child, "type") == QLatin1String("page")) {
                    // A page break splits the paragraph: what follows goes into a new block with
                    // the same indents and alignment, set to start on a new page. Other breaks
                    // remain line separators within the block.
                    QTextBlockFormat block = m_cursor.blockFormat();
                    block.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                    m_cursor.insertBlock(block, format(run));
                } else
                    insert(QString(QChar::LineSeparator), run);
            } else if (name == QLatin1String("noBreakHyphen"))
                insert(QString(QChar(0x2011)), run);
            else if (name == QLatin1String("softHyphen"))
                insert(QString(QChar(0x00AD)), run);
            else if (name == QLatin1String("sym")) {
                bool ok = false;
                // The character is written in hexadecimal. Zero and codes above FFFF are left out,
                // so the value fits the single UTF-16 unit it is cast to.
                const uint code = wordAttribute(child, "char").value_or(QString()).toUInt(&ok, 16);
                if (ok && code > 0 && code < 0x10000)
                    insert(QString(QChar(static_cast<char16_t>(code))), run);
            } else if (name == QLatin1String("fldChar")) {
                // A complex field runs from "begin" through its instruction to "separate", then
                // its result up to "end". A field whose result is "3" thus shows just "3", and one
                // without a "separate" shows nothing. Marks without an open field are ignored.
                const QString type = wordAttribute(child, "fldCharType").value_or(QString());
                if (type == QLatin1String("begin"))
                    m_fields.push_back(true);
                else if (type == QLatin1String("separate") && !m_fields.empty())
                    m_fields.back() = false;
                else if (type == QLatin1String("end") && !m_fields.empty())
                    m_fields.pop_back();
            }
        }
    }

    static constexpr int runsBetweenChecks = 1024;

    AttributedDocument& m_result;
    // Where the next content goes. The reading methods share it, and readTable moves it into cells
    // and out again.
    QTextCursor m_cursor;
    int m_runsSinceCheck = 0;
    const Styles& m_styles;
    Numbering& m_numbering;
    // Relationship ids of the main document to the outside addresses they name, and the link being read.
    const std::map<QString, QString>& m_links;
    // Empty outside a link; insert makes text an anchor whenever it is not.
    QString m_href;
    // Whether the cursor stands in an empty block that the next paragraph should take over;
    // startBlock clears it.
    bool m_first = true;
    // One entry per open complex field: whether its instruction (rather than its result) is being read.
    std::vector<bool> m_fields;
    // Overwritten by each section readBlocks meets among the blocks, so the last one decides the
    // page.
    std::optional<XmlNode> m_lastSection;
    // The cells of the tables built so far: in their grids, and as the document writes them.
    std::int64_t m_gridCells = 0;
    std::int64_t m_writtenCells = 0;
};

} // namespace

AttributedDocument read(QByteArrayView package)
{
    return read(DOCXPackage::extractParts(package));
}

AttributedDocument read(const std::map<QString, QByteArray>& parts)
{
    // The only part that has to be there; styles, numbering and links each fall back to empty
    // tables.
    const auto main = parts.find(QString(DOCXPackage::mainDocumentPartName));
    if (main == parts.end())
        throw ConversionError(QStringLiteral("The Word document is incomplete."));
    // These tables are declared before the builder, which holds references to them, and so are
    // destroyed after it. The numbering is not const because its counts advance during the read.
    const Styles styles = readStyles(parts);
    Numbering numbering = readNumbering(parts);
    const std::map<QString, QString> links = readLinks(parts);
    XmlDocument document = XmlDocument::parse(main->second);

    AttributedDocument result;
    // One edit block for the whole read: without it every run inserted lays its paragraph out again, which
    // makes a paragraph of many runs cost the square of their number.
    result.text->setUndoRedoEnabled(false);
    // This cursor only brackets the work. An edit block belongs to the document, so what the
    // builder does through its own cursor falls within it.
    QTextCursor edit(result.text.get());
    edit.beginEditBlock();
    Builder builder(result, styles, numbering, links);
    // Without a root or a body nothing is inserted, and the caller gets an empty document that
    // still carries its type.
    if (const std::optional<XmlNode> root = document.root())
        if (const std::optional<XmlNode> body = wordChild(*root, "body"))
            builder.readBlocks(*body);
    builder.finishSection();
    edit.endEditBlock();
    return result;
}

} // namespace sorvane::DocxReader
