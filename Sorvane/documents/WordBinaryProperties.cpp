/*
 * Reads the formatting of Word 97-2003 binary documents: paragraph styles, formatting runs and
 * font names, plus the modifier lists that change character, paragraph and section properties. One
 * walker splits a modifier list into codes and operands, and the three apply functions turn the
 * codes they know into fields of a target struct, leaving its other fields as they were. The style
 * reader collects the raw modifier lists first and then builds each style on its base through
 * those same functions, so a finished style already holds what it inherits. The run reader gathers
 * the runs of the formatting pages into one list sorted by start, which the lookup by offset
 * depends on. An empty location gives an empty result, while sizes that contradict each other
 * throw MalformedBinaryError.
 */
#include "documents/WordBinaryProperties.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

namespace sorvane {

namespace {

constexpr qsizetype formattingPageSize = 512;

// The modifiers the reader applies.
enum Sprm : std::uint16_t {
    // The top three bits of a code fix the width of its operand (see forEachSprm), so a code added
    // here must be read with that width: 0x4A43 has 010 there and carries two bytes, 0x6870 has
    // 011 and carries four.
    characterBold = 0x0835,
    characterItalic = 0x0836,
    characterStrike = 0x0837,
    characterDoubleStrike = 0x2A53,
    characterUnderline = 0x2A3E,
    characterHalfPoints = 0x4A43,
    characterAsciiFont = 0x4A4F,
    characterColourIndex = 0x2A42,
    characterColour = 0x6870,
    characterSpecial = 0x0855,
    characterDeleted = 0x0800,
    characterPictureLocation = 0x6A03,
    characterEmbeddedObject = 0x080A,
    characterHighlight = 0x2A0C,
    paragraphJustification80 = 0x2403,
    paragraphJustification = 0x2461,
    paragraphLeft80 = 0x840F,
    paragraphLeft = 0x845E,
    paragraphRight80 = 0x840E,
    paragraphRight = 0x845D,
    paragraphFirstLine80 = 0x8411,
    paragraphFirstLine = 0x8460,
    paragraphListOverride = 0x460B,
    paragraphListLevel = 0x260A,
    paragraphInTable = 0x2416,
    paragraphPageBreakBefore = 0x2407,
    paragraphRightToLeft = 0x2441,
    paragraphTableDepth = 0x6649,
    paragraphTableRowEnd = 0x2417,
    paragraphInnerTableCell = 0x244B,
    paragraphInnerTableRowEnd = 0x244C,
    tableBorders80 = 0xD605,
    tableBorders = 0xD613,
    sectionPageWidth = 0xB01F,
    sectionPageHeight = 0xB020,
    sectionLeft = 0xB021,
    sectionRight = 0xB022,
    sectionTop = 0x9023,
    sectionBottom = 0x9024,
    // Two modifiers whose operand size is not in the operand itself in the usual way.
    tableDefinition = 0xD608,
    paragraphChangeTabs = 0xC615,
};

// Walks a modifier list, handing each modifier's code and operand to the visitor; stops where a modifier
// would run past the list.
void forEachSprm(QByteArrayView modifiers, const std::function<void(std::uint16_t, const LittleEndianBytes&)>& visit)
{
    const LittleEndianBytes list(modifiers);
    qsizetype at = 0;
    // A single byte left at the end cannot hold a code, so it ends the walk quietly.
    while (list.holds(at, 2)) {
        const std::uint16_t sprm = list.u16(at);
        at += 2;
        qsizetype operandStart = at;
        qsizetype operandSize = 0;
        // The size depends on the code's top three bits alone, so codes the visitors ignore are
        // still stepped over correctly. For example 0x0835 gives 0 and one byte, 0xB01F gives 5
        // and two bytes, 0xD613 gives 6 and falls to the variable case.
        switch (sprm >> 13) {
        case 0:
        case 1:
            operandSize = 1;
            break;
        case 2:
        case 4:
        case 5:
            operandSize = 2;
            break;
        case 3:
            operandSize = 4;
            break;
        case 7:
            operandSize = 3;
            break;
        default: // variable: a size first
            if (sprm == tableDefinition) {
                if (!list.holds(at, 2))
                    return;
                // The operand handed on here still begins with its own two size bytes, because
                // operandStart stays at them. The stored size counts one byte more than what
                // follows it, so the whole is size + 1: a stored 48 means 2 + 47 = 49 bytes. The
                // column count is therefore at offset 2 in applyParagraph.
                operandSize = static_cast<qsizetype>(list.u16(at)) + 1;
            } else {
                if (!list.holds(at, 1))
                    return;
                const std::uint8_t size = list.u8(at);
                if (sprm == paragraphChangeTabs && size == 255)
                    return; // the rare long form; nothing after it is needed
                // Unlike the table definition, the size byte is left out of the operand, so
                // offsets in the visitor count from the first byte after it.
                operandStart = at + 1;
                operandSize = size;
                at += 1;
            }
            break;
        }
        // An operand that is cut short is dropped together with the rest of the list; modifiers
        // already visited stay applied.
        if (!list.holds(operandStart, operandSize))
            return;
        // The visitor sees exactly operandSize bytes. Codes of fixed width can thus be read
        // without a check, while a variable operand may even be empty and needs holds() before
        // each read.
        visit(sprm, LittleEndianBytes(modifiers.sliced(operandStart, operandSize)));
        at = operandStart + operandSize;
    }
}

// 0 off, 1 on, 0x80 as the style has it, 0x81 the opposite of the style.
bool toggle(std::uint8_t operand, bool styleValue)
{
    // The style value, not the value reached so far, is the reference, so repeating 0x81 does not
    // flip back: with a bold style, one or two 0x81 operands both give not bold.
    switch (operand) {
    case 0:
        return false;
    case 1:
        return true;
    case 0x80:
        return styleValue;
    case 0x81:
        return !styleValue;
    default:
        return styleValue;
    }
}

// The sixteen colours of the old colour index; 0 is automatic.
std::optional<std::uint32_t> indexedColour(std::uint8_t index)
{
    // Values are 0xRRGGBB, as applyCharacter builds them for characterColour too. Entry 0 only
    // fills the place of "automatic", so that the index can be used directly: 6 gives 0xFF0000,
    // red.
    static constexpr std::array<std::uint32_t, 17> colours{0, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
        0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080,
        0xC0C0C0};
    // Indexes above 16 are treated like automatic, which also keeps the array access in range.
    if (index == 0 || index >= colours.size())
        return std::nullopt;
    return colours[index];
}

// A border of the older four-byte form at the offset draws a line: a line type that is neither none (0) nor
// the "no border" marker (all bytes 0xFF).
bool visibleBorder80(const LittleEndianBytes& operand, qsizetype at)
{
    if (!operand.holds(at, 4))
        return false;
    // The line type is the second byte, so the bytes 08 01 00 00 draw a line and 08 00 00 00 do
    // not.
    return operand.u32(at) != 0xFFFFFFFF && operand.u8(at + 1) != 0 && operand.u8(at + 1) != 0xFF;
}

// The line type byte of a border of the eight-byte form.
bool visibleBorder(const LittleEndianBytes& operand, qsizetype lineTypeAt)
{
    return operand.holds(lineTypeAt, 1) && operand.u8(lineTypeAt) != 0 && operand.u8(lineTypeAt) != 0xFF;
}

} // namespace

namespace WordBinarySprms {

// The toggles are resolved against style while the results go into target, so the two must be
// different objects; otherwise an earlier modifier in the list would change what a later 0x80 or
// 0x81 refers to. Modifiers apply in list order and the last one to write a field decides it.
void applyCharacter(QByteArrayView modifiers, const WordCharacterProperties& style, WordCharacterProperties& target)
{
    forEachSprm(modifiers, [&](std::uint16_t sprm, const LittleEndianBytes& operand) {
        switch (sprm) {
        case characterBold:
            target.bold = toggle(operand.u8(0), style.bold);
            break;
        case characterItalic:
            target.italic = toggle(operand.u8(0), style.italic);
            break;
        case characterStrike:
        case characterDoubleStrike:
            target.strike = toggle(operand.u8(0), style.strike);
            break;
        case characterUnderline:
            target.underline = operand.u8(0) != 0;
            break;
        case characterHalfPoints:
            // A size of zero is ignored, and the size already in target stays.
            if (operand.u16(0) > 0)
                target.halfPoints = operand.u16(0);
            break;
        case characterAsciiFont:
            target.fontIndex = operand.u16(0);
            break;
        case characterColourIndex:
            // Index 0 clears the colour, the same outcome as the automatic mark of
            // characterColour, so an automatic colour here overrides one inherited from the style.
            target.colour = indexedColour(operand.u8(0));
            break;
        case characterColour:
            // Red, green and blue bytes, then 0xFF for automatic.
            if (operand.u8(3) == 0xFF)
                target.colour.reset();
            else
                target.colour = (std::uint32_t{operand.u8(0)} << 16) | (std::uint32_t{operand.u8(1)} << 8)
                    | operand.u8(2);
            break;
        case characterSpecial:
            target.special = operand.u8(0) != 0;
            break;
        case characterDeleted:
            target.deleted = toggle(operand.u8(0), style.deleted);
            break;
        case characterPictureLocation:
            target.pictureLocation = operand.u32(0);
            break;
        case characterEmbeddedObject:
            target.embeddedObject = operand.u8(0) != 0;
            break;
        case characterHighlight:
            target.highlight = indexedColour(operand.u8(0));
            break;
        default:
            break;
        }
    });
}

// Fields whose modifier does not occur keep their value, which lets a caller pass a target already
// filled from a style. Where an older and a newer code write the same field, the later one in the
// list wins.
void applyParagraph(QByteArrayView modifiers, WordParagraphProperties& target)
{
    forEachSprm(modifiers, [&](std::uint16_t sprm, const LittleEndianBytes& operand) {
        switch (sprm) {
        case paragraphJustification80:
        case paragraphJustification:
            target.justification = operand.u8(0);
            break;
        case paragraphLeft80:
        case paragraphLeft:
            target.leftIndent = operand.i16(0);
            break;
        case paragraphRight80:
        case paragraphRight:
            target.rightIndent = operand.i16(0);
            break;
        case paragraphFirstLine80:
        case paragraphFirstLine:
            target.firstLineIndent = operand.i16(0);
            break;
        case paragraphListOverride:
            target.listOverride = operand.u16(0);
            break;
        case paragraphListLevel:
            target.listLevel = operand.u8(0);
            break;
        case paragraphInTable:
            target.inTable = operand.u8(0) != 0;
            break;
        case paragraphPageBreakBefore:
            target.pageBreakBefore = operand.u8(0) != 0;
            break;
        case paragraphRightToLeft:
            target.rightToLeft = operand.u8(0) != 0;
            break;
        case paragraphTableDepth:
            target.tableDepth = operand.i32(0);
            break;
        case paragraphTableRowEnd:
            target.tableRowEnd = operand.u8(0) != 0;
            break;
        case paragraphInnerTableCell:
            target.innerTableCell = operand.u8(0) != 0;
            break;
        case paragraphInnerTableRowEnd:
            target.innerTableRowEnd = operand.u8(0) != 0;
            break;
        case tableBorders80:
            // Six four-byte borders (after the size byte) whose second byte is the line type.
            for (qsizetype edge = 0; edge < 6; ++edge)
                target.tableBorders = target.tableBorders || visibleBorder80(operand, 4 * edge);
            break;
        case tableBorders:
            // Six eight-byte borders whose sixth byte is the line type.
            for (qsizetype edge = 0; edge < 6; ++edge)
                target.tableBorders = target.tableBorders || visibleBorder(operand, 8 * edge + 5);
            break;
        case tableDefinition: {
            // The size, the column count and the column edges, then for each cell its flags, width and four
            // borders.
            const qsizetype columns = operand.holds(2, 1) ? operand.u8(2) : 0;
            // Edges start at offset 3, two bytes each and one more than there are columns; the
            // cells of 20 bytes follow. With 2 columns the edges are at 3, 5 and 7, and the cells
            // at 9 and 29.
            const qsizetype cellsAt = 3 + 2 * (columns + 1);
            // A later table definition replaces the edges and flags of an earlier one rather than
            // adding to them.
            target.cellEdges.clear();
            target.cellFlags.clear();
            // The count comes from the document, so each read is checked against the operand. A
            // short operand gives fewer edges or flags than columns, and the two vectors need not
            // match in length.
            for (qsizetype edge = 0; edge <= columns && operand.holds(3 + 2 * edge, 2); ++edge)
                target.cellEdges.push_back(operand.i16(3 + 2 * edge));
            for (qsizetype cell = 0; cell < columns && operand.holds(cellsAt + 20 * cell, 20); ++cell) {
                // Within a cell the flags take bytes 0 and 1, the width bytes 2 and 3, and the
                // four borders start at byte 4, which is where the + 4 below comes from.
                target.cellFlags.push_back(operand.u16(cellsAt + 20 * cell));
                for (qsizetype edge = 0; edge < 4; ++edge)
                    target.tableBorders = target.tableBorders || visibleBorder80(operand, cellsAt + 20 * cell + 4 + 4 * edge);
            }
            break;
        }
        default:
            break;
        }
    });
}

// Page sizes and side margins are read unsigned, the top and bottom margins signed, since only for
// these two does a sign carry meaning.
void applySection(QByteArrayView modifiers, WordSectionProperties& target)
{
    forEachSprm(modifiers, [&](std::uint16_t sprm, const LittleEndianBytes& operand) {
        switch (sprm) {
        case sectionPageWidth:
            target.pageWidth = operand.u16(0);
            break;
        case sectionPageHeight:
            target.pageHeight = operand.u16(0);
            break;
        case sectionLeft:
            target.leftMargin = operand.u16(0);
            break;
        case sectionRight:
            target.rightMargin = operand.u16(0);
            break;
        case sectionTop:
            // Negative: the same distance, kept even when the header would need more.
            target.topMargin = std::abs(std::int32_t{operand.i16(0)});
            break;
        case sectionBottom:
            // As for the top margin, the sign is dropped: -720 gives 720. Widening to 32 bits
            // first lets -32768 become 32768.
            target.bottomMargin = std::abs(std::int32_t{operand.i16(0)});
            break;
        default:
            break;
        }
    });
}

} // namespace WordBinarySprms

WordBinaryStyles WordBinaryStyles::read(const LittleEndianBytes& table, WordBinaryLocation location)
{
    WordBinaryStyles styles;
    if (location.length == 0)
        return styles;
    const LittleEndianBytes sheet(table.slice(location.offset, location.length));

    // The header: its own size, then the number of styles, the size of each style's fixed part and, further
    // on, the default fonts.
    const qsizetype headerSize = sheet.u16(0);
    // The header begins after its own size field, so offsets in it are two less than in the sheet.
    // It can be longer than the part read here, and the styles start where its stated size ends.
    const LittleEndianBytes header(sheet.slice(2, headerSize));
    const std::uint16_t count = header.u16(0);
    const qsizetype fixedSize = header.u16(2);
    // The font is put into the defaults before any style is resolved, because styles without a
    // usable base start from a copy of them.
    if (header.holds(12, 2))
        styles.m_defaults.character.fontIndex = header.u16(12);
    if (fixedSize < 10)
        throw MalformedBinaryError("style fixed part too small");

    struct RawStyle {
        std::uint16_t base = 0x0FFF;
        QByteArrayView paragraphModifiers;
        QByteArrayView characterModifiers;
    };
    // The position in raw is the style's index, which bases and paragraphs use to name it. Empty
    // and skipped styles therefore still add an entry without a value.
    std::vector<std::optional<RawStyle>> raw;
    // Each style takes at least its two size bytes, so half the sheet's size bounds the count; an
    // overstated count cannot reserve more than that.
    raw.reserve(std::min<qsizetype>(count, sheet.size() / 2));
    qsizetype at = 2 + headerSize;
    for (std::uint16_t index = 0; index < count; ++index) {
        const qsizetype styleSize = sheet.u16(at);
        const LittleEndianBytes style(sheet.slice(at + 2, styleSize));
        at += 2 + styleSize;
        if (styleSize == 0) {
            raw.emplace_back();
            continue;
        }
        // One 16-bit field holds the kind in its low four bits and the base's index in the other
        // twelve: 0x0031 is a paragraph style (kind 1) based on style 3.
        const std::uint16_t kind = style.u16(2) & 0x000F;
        const std::uint16_t base = style.u16(2) >> 4;
        const std::uint16_t parts = style.u16(4) & 0x000F;
        // Only paragraph styles (kind 1) give paragraphs their properties; their two parts are the paragraph
        // modifiers (after a style index) and the character modifiers.
        if (kind != 1 || parts < 2) {
            raw.emplace_back();
            continue;
        }
        const qsizetype nameLength = style.u16(fixedSize);
        // The name is a length, that many UTF-16 units and a closing unit not counted in the
        // length. With a fixed part of 10 bytes and a name of 6 units the first part starts at 10
        // + 2 + 14 = 26.
        qsizetype part = fixedSize + 2 + 2 * (nameLength + 1);
        QByteArrayView partBytes[2];
        for (QByteArrayView& bytes : partBytes) {
            const qsizetype partSize = style.u16(part);
            bytes = style.slice(part + 2, partSize);
            // Parts start at even distances, so an odd size is followed by one padding byte: a
            // part of 5 bytes moves on by 2 + 5 + 1 = 8.
            part += 2 + partSize + (partSize % 2);
        }
        if (partBytes[0].size() < 2)
            throw MalformedBinaryError("paragraph style part too small");
        raw.push_back(RawStyle{base, partBytes[0].sliced(2), partBytes[1]});
    }

    // Each style on top of its base, the bases first; a base chain that loops ends where it comes back.
    styles.m_styles.resize(raw.size());
    std::vector<bool> resolving(raw.size(), false);
    // Needs an index whose raw entry has a value. On return that style and the chain walked above
    // it are resolved, so later calls for them end at once.
    const std::function<const Style&(std::size_t)> resolve = [&](std::size_t index) -> const Style& {
        if (styles.m_styles[index])
            return *styles.m_styles[index];
        // Walk up to the first resolved or missing base without recursion, then resolve downwards.
        std::vector<std::size_t> lineage{index};
        resolving[index] = true;
        for (;;) {
            const std::size_t base = raw[lineage.back()]->base;
            // The walk ends at a base that is out of range, absent, already resolved or already in
            // this chain. If style 1 is based on 2 and 2 on 1, resolving 1 collects 1 and 2 and
            // stops on meeting 1 again.
            if (base >= raw.size() || !raw[base] || styles.m_styles[base] || resolving[base])
                break;
            resolving[base] = true;
            lineage.push_back(base);
        }
        // Backwards, so that a base is finished before the style built on it. In the looping
        // example style 2 finds its base 1 unresolved and starts from the defaults, then style 1
        // builds on style 2.
        for (auto it = lineage.rbegin(); it != lineage.rend(); ++it) {
            const RawStyle& rawStyle = *raw[*it];
            const std::size_t base = rawStyle.base;
            Style resolved = base < raw.size() && styles.m_styles[base] ? *styles.m_styles[base] : styles.m_defaults;
            // A copy is needed because applyCharacter writes into resolved.character, while the
            // toggles must keep referring to what the base had.
            const WordCharacterProperties baseCharacter = resolved.character;
            WordBinarySprms::applyParagraph(rawStyle.paragraphModifiers, resolved.paragraph);
            WordBinarySprms::applyCharacter(rawStyle.characterModifiers, baseCharacter, resolved.character);
            styles.m_styles[*it] = resolved;
        }
        return *styles.m_styles[index];
    };
    for (std::size_t index = 0; index < raw.size(); ++index)
        if (raw[index])
            resolve(index);
    return styles;
}

const WordBinaryStyles::Style& WordBinaryStyles::paragraphStyle(std::uint16_t index) const
{
    // An index that names no paragraph style falls back to style 0 and then to the defaults, so
    // callers get a usable style for any index. The reference points into this object.
    if (index < m_styles.size() && m_styles[index])
        return *m_styles[index];
    if (!m_styles.empty() && m_styles[0])
        return *m_styles[0];
    return m_defaults;
}

WordBinaryRuns WordBinaryRuns::read(
    Kind kind, const LittleEndianBytes& wordDocument, const LittleEndianBytes& table, WordBinaryLocation location)
{
    WordBinaryRuns runs;
    if (location.length == 0)
        return runs;
    // The bin table: n + 1 offsets, then n page numbers.
    if (location.length < 4 || (location.length - 4) % 8 != 0)
        throw MalformedBinaryError("bin table of odd size");
    const LittleEndianBytes bins(table.slice(location.offset, location.length));
    // With n bins the table has 4(n + 1) + 4n = 8n + 4 bytes, so 20 bytes mean 2 bins with their
    // page numbers at 12 and 16. The offsets before them are not used, since the pages state the
    // bounds of their runs themselves.
    const qsizetype binCount = (bins.size() - 4) / 8;
    std::set<std::uint32_t> pagesRead;
    for (qsizetype bin = 0; bin < binCount; ++bin) {
        const std::uint32_t pageNumber = bins.u32(4 * (binCount + 1) + 4 * bin) & 0x003FFFFF;
        // A page named by several bins is read once; otherwise its runs would enter the list again
        // for each mention.
        if (!pagesRead.insert(pageNumber).second)
            continue;
        const LittleEndianBytes page(
            wordDocument.slice(static_cast<qsizetype>(pageNumber) * formattingPageSize, formattingPageSize));
        // The last byte of a page counts its runs. From the front come runCount + 1 offsets of
        // four bytes, where the end of one run is the start of the next, and then one entry per
        // run.
        const qsizetype runCount = page.u8(formattingPageSize - 1);
        const qsizetype entriesOffset = 4 * (runCount + 1);
        // Only the first byte of an entry is used in both kinds, but paragraph entries are 13
        // bytes apart. The check below thus allows at most 101 character runs or 29 paragraph runs
        // in a page.
        const qsizetype entrySize = kind == Kind::character ? 1 : 13;
        if (entriesOffset + runCount * entrySize > formattingPageSize - 1)
            throw MalformedBinaryError("formatting page overfull");
        for (qsizetype i = 0; i < runCount; ++i) {
            Run run;
            run.start = page.u32(4 * i);
            run.end = page.u32(4 * (i + 1));
            if (run.end < run.start)
                throw MalformedBinaryError("formatting run ends before it starts");
            // The entry's byte counts in units of two bytes, which lets it reach the whole page:
            // 200 means offset 400. Zero means the run has no properties of its own; it is still
            // stored, with no modifiers.
            const qsizetype at = 2 * qsizetype{page.u8(entriesOffset + i * entrySize)};
            if (at != 0 && kind == Kind::character) {
                const qsizetype size = page.u8(at);
                run.modifiers = page.slice(at + 1, size);
            } else if (at != 0) {
                // Paragraph properties: a size in words (odd sizes count one byte less), then a style index
                // and the modifiers.
                qsizetype size = 2 * qsizetype{page.u8(at)} - 1;
                qsizetype start = at + 1;
                // Negative only when the first size byte is 0; the next byte then holds the size
                // in words. A first byte of 5 gives 9 bytes from at + 1, while 0 followed by 5
                // gives 10 bytes from at + 2.
                if (size < 0) {
                    size = 2 * qsizetype{page.u8(at + 1)};
                    start = at + 2;
                }
                const QByteArrayView properties = page.slice(start, size);
                // Properties too short for a style index leave the run's style and modifiers at
                // their initial values.
                if (properties.size() >= 2) {
                    run.style = LittleEndianBytes(properties).u16(0);
                    run.modifiers = properties.sliced(2);
                }
            }
            runs.m_runs.push_back(run);
        }
    }
    // Bins need not name pages in order of offset, and find searches by halves, so the runs must
    // be sorted. Runs with equal starts keep the order in which they were read.
    std::stable_sort(runs.m_runs.begin(), runs.m_runs.end(),
        [](const Run& a, const Run& b) { return a.start < b.start; });
    return runs;
}

const WordBinaryRuns::Run* WordBinaryRuns::find(std::uint32_t offset) const
{
    // Finds the first run starting after the offset; the one before it is the only candidate. With
    // runs 100 to 120 and 130 to 150, offset 119 gives the first, while 99, 125 and 150 give null,
    // as the end is exclusive. The pointer is into m_runs.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), offset,
        [](std::uint32_t value, const Run& run) { return value < run.start; });
    if (it == m_runs.begin())
        return nullptr;
    --it;
    return offset < it->end ? &*it : nullptr;
}

std::vector<QString> readWordFontNames(const LittleEndianBytes& table, WordBinaryLocation location)
{
    std::vector<QString> names;
    if (location.length == 0)
        return names;
    const LittleEndianBytes fonts(table.slice(location.offset, location.length));
    const std::uint16_t count = fonts.u16(0);
    const qsizetype extraSize = fonts.u16(2);
    // Each font takes at least its size byte, so the table's size bounds the reservation whatever
    // count it states.
    names.reserve(std::min<qsizetype>(count, fonts.size()));
    qsizetype at = 4;
    // Each font: its size, then family and pitch, weight, character set, alternative name index, PANOSE and
    // signature (39 bytes in all), then the name in UTF-16 up to a NUL.
    constexpr qsizetype nameOffset = 39;
    for (std::uint16_t index = 0; index < count; ++index) {
        const qsizetype size = fonts.u8(at);
        const LittleEndianBytes font(fonts.slice(at + 1, size));
        // Moved on by the stated size and not by the length of the name, so bytes after the name
        // are skipped too.
        at += 1 + size + extraSize;
        QString name;
        // The name ends at the NUL or at the end of the record, whichever comes first. "Arial"
        // with its NUL takes 12 bytes, so a record of 51 bytes just holds it.
        for (qsizetype c = nameOffset; font.holds(c, 2); c += 2) {
            const char16_t unit = font.u16(c);
            if (unit == 0)
                break;
            name.append(QChar(unit));
        }
        // A record too short for a name adds an empty string, so that each font keeps its position
        // in the table.
        names.push_back(name);
    }
    return names;
}

} // namespace sorvane
