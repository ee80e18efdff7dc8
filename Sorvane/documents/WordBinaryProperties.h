#pragma once

// Formatting of Word 97-2003 binary documents: property modifiers (sprms) applied to character, paragraph and
// section properties, the style sheet, the formatting pages (FKPs) that give runs of the WordDocument stream
// their properties, and the font table.

#include "documents/CompoundFile.h"
#include "documents/WordBinaryFib.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane {

// How a cell of a row definition joins its neighbours (the merge bits of its flags).
namespace WordCellMerge {
inline constexpr std::uint16_t horizontalMask = 0x0003;
inline constexpr std::uint16_t horizontalFirst = 0x0001;
inline constexpr std::uint16_t verticalMask = 0x0060;
inline constexpr std::uint16_t verticalContinued = 0x0020;
inline constexpr std::uint16_t verticalFirst = 0x0060;
} // namespace WordCellMerge

struct WordCharacterProperties {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // A special character: a picture, drawing or note reference whose character stands for an object.
    bool special = false;
    // Deleted while changes were tracked: no longer part of the text.
    bool deleted = false;
    // Where a picture character's picture lies in the Data stream, and whether it is an embedded object's.
    std::optional<std::uint32_t> pictureLocation;
    bool embeddedObject = false;
    std::uint16_t halfPoints = 20;
    std::uint16_t fontIndex = 0;
    std::optional<std::uint32_t> colour; // 0xRRGGBB; none is automatic
    std::optional<std::uint32_t> highlight; // 0xRRGGBB; none is no highlight

    bool operator==(const WordCharacterProperties&) const = default;
};

struct WordParagraphProperties {
    // 0 left, 1 centred, 2 right, 3 and 4 justified.
    std::uint8_t justification = 0;
    // Twips; the first line's indent is relative to the left indent.
    std::int32_t leftIndent = 0;
    std::int32_t rightIndent = 0;
    std::int32_t firstLineIndent = 0;
    // The paragraph stands in a table cell; tables in cells have a depth above 1.
    bool inTable = false;
    std::int32_t tableDepth = 0;
    // The mark that ends this paragraph ends a table row rather than a cell.
    bool tableRowEnd = false;
    // The mark ends a cell, or a row, of a table within a cell.
    bool innerTableCell = false;
    bool innerTableRowEnd = false;
    // The row this mark ends draws lines around or between its cells.
    bool tableBorders = false;
    // The paragraph begins a new page; it reads from right to left.
    bool pageBreakBefore = false;
    bool rightToLeft = false;
    // The row definition a row's end mark carries: the left edge of each cell and the right edge of the last
    // (twips), and each cell's merge flags.
    std::vector<std::int16_t> cellEdges;
    std::vector<std::uint16_t> cellFlags;
    // The list override the paragraph belongs to (from 1; 0 for none) and its level in the list.
    std::uint16_t listOverride = 0;
    std::uint8_t listLevel = 0;
};

// Twips; the defaults are the format's own for a section that says nothing (US Letter).
struct WordSectionProperties {
    std::int32_t pageWidth = 12240;
    std::int32_t pageHeight = 15840;
    std::int32_t leftMargin = 1800;
    std::int32_t rightMargin = 1800;
    std::int32_t topMargin = 1440;
    std::int32_t bottomMargin = 1440;
};

namespace WordBinarySprms {

// Each applies the modifiers it knows in a property-modifier list and passes over the others. A list that
// ends inside a modifier is read up to there. Toggles that refer to the style are taken against `style`.
void applyCharacter(QByteArrayView modifiers, const WordCharacterProperties& style, WordCharacterProperties& target);
void applyParagraph(QByteArrayView modifiers, WordParagraphProperties& target);
void applySection(QByteArrayView modifiers, WordSectionProperties& target);

} // namespace WordBinarySprms

// The paragraph styles of the style sheet, each resolved through its base styles.
class WordBinaryStyles {
public:
    struct Style {
        WordCharacterProperties character;
        WordParagraphProperties paragraph;
    };

    // An empty location gives the format's defaults only. Throws MalformedBinaryError when the style sheet
    // does not fit its location or the table stream.
    static WordBinaryStyles read(const LittleEndianBytes& table, WordBinaryLocation location);

    // The style of that index, or the defaults when there is no paragraph style there.
    const Style& paragraphStyle(std::uint16_t index) const;

private:
    Style m_defaults;
    std::vector<std::optional<Style>> m_styles;
};

// The runs of one kind of formatting page: each a range of byte offsets in the WordDocument stream with its
// property modifiers (and, for paragraphs, its style index).
class WordBinaryRuns {
public:
    enum class Kind { character, paragraph };
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        QByteArrayView modifiers; // into the WordDocument stream, which must outlive the runs
        std::uint16_t style = 0;
    };

    // Reads the bin table at the location of the table stream and every page it names in the WordDocument
    // stream, each page once. Throws MalformedBinaryError for a table or page outside its stream.
    static WordBinaryRuns read(
        Kind kind, const LittleEndianBytes& wordDocument, const LittleEndianBytes& table, WordBinaryLocation location);

    // The run holding the byte offset, or none.
    const Run* find(std::uint32_t offset) const;

private:
    std::vector<Run> m_runs;
};

// The font names of the font table, by index. Throws MalformedBinaryError when the table does not fit.
std::vector<QString> readWordFontNames(const LittleEndianBytes& table, WordBinaryLocation location);

} // namespace sorvane
