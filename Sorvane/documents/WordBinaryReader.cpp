#include "documents/WordBinaryReader.h"

#include "documents/CompoundFile.h"
#include "documents/GrowingTable.h"
#include "documents/WordBinaryFib.h"
#include "documents/WordBinaryLists.h"
#include "documents/WordBinaryPictures.h"
#include "documents/WordBinaryProperties.h"
#include "documents/WordTableFormat.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/TextAttachment.h"

#include <QColor>
#include <QSizeF>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace sorvane {

namespace {

// The grids of a document's tables may hold this many cells for each cell the text marks, and this many more.
constexpr std::int64_t sparseGridFactor = 8;
constexpr std::int64_t sparseGridAllowance = 1024;

[[noreturn]] void malformed(const char* what)
{
    throw MalformedBinaryError(what);
}

// One piece of the piece table: a run of characters stored together, one byte each in code page 1252 or two
// bytes each in UTF-16, at its own place in the WordDocument stream.
struct Piece {
    std::uint32_t firstCharacter = 0;
    std::uint32_t endCharacter = 0;
    qsizetype byteOffset = 0;
    bool compressed = false;
    QByteArrayView modifiers; // character modifiers the piece adds, from the piece table's own lists
};

// Reads the piece table (after any lists of property modifiers that precede it) and checks that every piece
// lies wholly inside the WordDocument stream and that the pieces cover the main text in order.
std::vector<Piece> readPieces(const LittleEndianBytes& table, WordBinaryLocation location, qsizetype streamSize,
    std::uint32_t textLength)
{
    const LittleEndianBytes clx(table.slice(location.offset, location.length));
    std::vector<QByteArrayView> modifierLists;
    qsizetype at = 0;
    for (;;) {
        const std::uint8_t kind = clx.u8(at);
        if (kind == 0x01) {
            const std::int16_t size = clx.i16(at + 1);
            if (size < 0)
                malformed("negative modifier list size");
            modifierLists.push_back(clx.slice(at + 3, size));
            at += 3 + size;
        } else if (kind == 0x02) {
            break;
        } else {
            malformed("unknown piece table entry");
        }
    }
    const std::uint32_t tableSize = clx.u32(at + 1);
    const LittleEndianBytes plc(clx.slice(at + 5, tableSize));
    if (plc.size() < 16 || (plc.size() - 4) % 12 != 0)
        malformed("piece table of odd size");
    const qsizetype pieceCount = (plc.size() - 4) / 12;
    const qsizetype descriptors = 4 * (pieceCount + 1);

    std::vector<Piece> pieces;
    pieces.reserve(static_cast<std::size_t>(pieceCount));
    for (qsizetype i = 0; i < pieceCount; ++i) {
        Piece piece;
        piece.firstCharacter = plc.u32(4 * i);
        piece.endCharacter = plc.u32(4 * (i + 1));
        if (piece.endCharacter < piece.firstCharacter || (i == 0 && piece.firstCharacter != 0))
            malformed("pieces out of order");
        const std::uint32_t position = plc.u32(descriptors + 8 * i + 2);
        piece.compressed = (position & 0x40000000) != 0;
        const qsizetype offset = position & 0x3FFFFFFF;
        piece.byteOffset = piece.compressed ? offset / 2 : offset;
        const qsizetype byteCount =
            qsizetype{piece.endCharacter - piece.firstCharacter} * (piece.compressed ? 1 : 2);
        if (piece.byteOffset > streamSize || byteCount > streamSize - piece.byteOffset)
            malformed("piece outside the stream");
        const std::uint16_t modifier = plc.u16(descriptors + 8 * i + 6);
        // Modifiers kept in the piece table's lists; a single inline modifier is passed over.
        if ((modifier & 1) != 0 && (modifier >> 1) < modifierLists.size())
            piece.modifiers = modifierLists[modifier >> 1];
        pieces.push_back(piece);
    }
    if (pieces.back().endCharacter < textLength)
        malformed("piece table shorter than the text");
    return pieces;
}

// Code page 1252 above 0x7F, where it differs from Latin-1.
char16_t fromCodePage1252(std::uint8_t byte)
{
    static constexpr std::array<char16_t, 32> high{0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
        0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
        0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t{byte};
}

WordSectionProperties readFirstSection(
    const LittleEndianBytes& wordDocument, const LittleEndianBytes& table, WordBinaryLocation location)
{
    WordSectionProperties section;
    if (location.length == 0)
        return section;
    // n + 1 character positions, then n section descriptors of 12 bytes; the second field of the first one
    // says where its modifiers are, or 0xFFFFFFFF for none.
    if (location.length < 20 || (location.length - 4) % 16 != 0)
        malformed("section table of odd size");
    const LittleEndianBytes plc(table.slice(location.offset, location.length));
    const qsizetype count = (plc.size() - 4) / 16;
    const std::uint32_t modifiersAt = plc.u32(4 * (count + 1) + 2);
    if (modifiersAt == 0xFFFFFFFF)
        return section;
    const std::int16_t size = wordDocument.i16(modifiersAt);
    if (size < 0)
        malformed("negative section modifier size");
    WordBinarySprms::applySection(wordDocument.slice(qsizetype{modifiersAt} + 2, size), section);
    return section;
}

// The properties of the paragraph a mark at that byte offset ends: its style's, then those of its list level
// (a list style's indents live there), then its run's own modifiers.
WordParagraphProperties paragraphAt(const WordBinaryStyles& styles, const WordBinaryRuns& paragraphRuns,
    const WordBinaryLists& lists, std::uint32_t byteOffset)
{
    const WordBinaryRuns::Run* run = paragraphRuns.find(byteOffset);
    const WordParagraphProperties& style = styles.paragraphStyle(run ? run->style : 0).paragraph;
    WordParagraphProperties paragraph = style;
    if (run)
        WordBinarySprms::applyParagraph(run->modifiers, paragraph);
    const QByteArray level = lists.paragraphModifiers(paragraph.listOverride, paragraph.listLevel);
    if (level.isEmpty())
        return paragraph;
    WordParagraphProperties listed = style;
    WordBinarySprms::applyParagraph(level, listed);
    if (run)
        WordBinarySprms::applyParagraph(run->modifiers, listed);
    return listed;
}

// A row definition as the grid places it: each cell's right edge from the row's left edge, and its merges.
std::vector<CellDefinition> cellDefinitions(const WordParagraphProperties& row)
{
    std::vector<CellDefinition> cells;
    if (row.cellEdges.size() < 2)
        return cells;
    for (std::size_t cell = 0; cell + 1 < row.cellEdges.size(); ++cell) {
        const std::uint16_t flags = cell < row.cellFlags.size() ? row.cellFlags[cell] : 0;
        CellDefinition definition;
        definition.boundary = row.cellEdges[cell + 1] - row.cellEdges.front();
        const std::uint16_t across = flags & WordCellMerge::horizontalMask;
        definition.horizontal = across == WordCellMerge::horizontalFirst ? CellMerge::first
            : across != 0                                                ? CellMerge::continued
                                                                         : CellMerge::none;
        const std::uint16_t down = flags & WordCellMerge::verticalMask;
        definition.vertical = down == WordCellMerge::verticalFirst ? CellMerge::first
            : down == WordCellMerge::verticalContinued          ? CellMerge::continued
                                                                : CellMerge::none;
        cells.push_back(definition);
    }
    return cells;
}

// Builds the text document paragraph by paragraph as the marks of the text end them.
class DocumentBuilder {
public:
    struct Character {
        char16_t unit = 0;
        std::uint32_t byteOffset = 0;
        const Piece* piece = nullptr;
        // The link target of the field whose result the character shows (an index into the targets), or -1.
        int link = -1;
    };

    DocumentBuilder(QTextDocument& document, const WordBinaryStyles& styles, const WordBinaryRuns& characterRuns,
        const WordBinaryRuns& paragraphRuns, const std::vector<QString>& fontNames, WordBinaryLists& lists,
        const std::optional<LittleEndianBytes>& data, std::vector<std::vector<CellDefinition>> rowDefinitions)
        : m_cursor(&document), m_styles(styles), m_characterRuns(characterRuns), m_paragraphRuns(paragraphRuns),
          m_fontNames(fontNames), m_lists(lists), m_data(data), m_rowDefinitions(std::move(rowDefinitions))
    {
    }

    void add(const Character& character)
    {
        switch (character.unit) {
        case 0x0D: // paragraph
        case 0x07: // table cell or row
        case 0x0E: // column
            endParagraph(character);
            return;
        case 0x0C: // page or section
            if (!m_characters.empty())
                endParagraph(character);
            m_pageBreakBefore = true;
            return;
        case 0x13: // field begins; its instructions follow
            m_fields.push_back(Field{});
            ++m_hiddenFields;
            return;
        case 0x14: // the instructions end; the field's result follows
            if (!m_fields.empty() && !m_fields.back().showingResult) {
                m_fields.back().showingResult = true;
                m_fields.back().link = linkOf(m_fields.back().instruction);
                --m_hiddenFields;
            }
            return;
        case 0x15: // field ends
            if (!m_fields.empty()) {
                if (!m_fields.back().showingResult)
                    --m_hiddenFields;
                m_fields.pop_back();
            }
            return;
        default:
            break;
        }
        if (m_hiddenFields == 0) {
            Character shown = character;
            for (auto field = m_fields.rbegin(); field != m_fields.rend() && shown.link < 0; ++field)
                shown.link = field->link;
            m_characters.push_back(shown);
        } else if (!m_fields.empty() && !m_fields.back().showingResult
                   && m_fields.back().instruction.size() < maximumInstruction) {
            m_fields.back().instruction.append(QChar(character.unit));
        }
    }

    // The text may end without a final mark.
    void finish()
    {
        if (!m_characters.empty())
            endParagraph(m_characters.back());
        leaveTable();
    }

private:
    // One open field: its instruction as far as read, whether its result has begun, and the link it makes.
    struct Field {
        QString instruction;
        bool showingResult = false;
        int link = -1;
    };
    static constexpr qsizetype maximumInstruction = 2048;

    // A HYPERLINK field's target among the links; -1 for any other field. Only web and mail addresses and
    // places in the document (\l) become links.
    int linkOf(const QString& instruction)
    {
        const QStringList words = instruction.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.front().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
            return -1;
        QString target;
        bool place = false;
        const QString rest = instruction.mid(instruction.indexOf(words.front()) + words.front().size());
        const qsizetype open = rest.indexOf(u'"');
        const qsizetype close = open >= 0 ? rest.indexOf(u'"', open + 1) : -1;
        place = rest.contains(QLatin1String("\\l"));
        if (open >= 0 && close > open)
            target = rest.mid(open + 1, close - open - 1);
        else if (words.size() > 1)
            target = words[1];
        if (target.isEmpty())
            return -1;
        if (place)
            target = u'#' + target;
        m_links.push_back(target);
        return static_cast<int>(m_links.size()) - 1;
    }

    void endParagraph(const Character& mark)
    {
        checkCancellation();
        const WordBinaryRuns::Run* run = m_paragraphRuns.find(mark.byteOffset);
        const WordBinaryStyles::Style& style = m_styles.paragraphStyle(run ? run->style : 0);
        const WordParagraphProperties paragraph = paragraphAt(m_styles, m_paragraphRuns, m_lists, mark.byteOffset);
        // The mark after a row's last cell ends the row, not a paragraph of its own; so does the mark after
        // the last cell of a row of a table within a cell, whose cells become paragraphs of the outer cell.
        const bool rowEnd = mark.unit == 0x07 && paragraph.tableRowEnd;
        if (rowEnd && paragraph.tableBorders && m_table) {
            QTextTableFormat format = m_table->table().format();
            format.setBorder(1);
            m_table->table().setFormat(format);
        }
        if (rowEnd) {
            if (m_table)
                m_table->finishRow({});
            ++m_nextRowDefinition;
        }
        if ((rowEnd || (mark.unit == 0x0D && paragraph.innerTableRowEnd)) && m_characters.empty()) {
            if (rowEnd && m_table)
                m_rowEnded = true;
            return;
        }

        if (paragraph.inTable || paragraph.tableDepth > 0 || mark.unit == 0x07)
            enterCell();
        else
            leaveTable();
        if (!m_freshBlock)
            m_cursor.insertBlock();
        m_freshBlock = false;
        m_cursor.setBlockFormat(blockFormat(paragraph));
        if (rowEnd)
            m_rowEnded = true;
        else if (mark.unit == 0x07)
            m_cellEnded = true;

        // The list's number or bullet, which the text does not hold, in the format of the paragraph's first
        // character.
        std::optional<QString> marker = m_lists.nextMarker(paragraph.listOverride, paragraph.listLevel);
        QString text;
        WordCharacterProperties current;
        int currentLink = -1;
        // Neighbouring characters mostly share their run and piece; their properties are worked out once.
        WordCharacterProperties properties;
        const WordBinaryRuns::Run* propertiesRun = nullptr;
        const Piece* propertiesPiece = nullptr;
        for (const Character& character : m_characters) {
            const WordBinaryRuns::Run* characterRun = m_characterRuns.find(character.byteOffset);
            if (!propertiesPiece || characterRun != propertiesRun || character.piece != propertiesPiece) {
                properties = style.character;
                if (characterRun)
                    WordBinarySprms::applyCharacter(characterRun->modifiers, style.character, properties);
                WordBinarySprms::applyCharacter(character.piece->modifiers, style.character, properties);
                propertiesRun = characterRun;
                propertiesPiece = character.piece;
            }
            if (!properties.deleted && isPicture(character.unit, properties)) {
                if (const std::optional<WordBinaryPicture> picture = readWordPicture(*m_data, *properties.pictureLocation)) {
                    if (marker) {
                        text = *marker;
                        marker.reset();
                        current = properties;
                    }
                    insert(text, current, currentLink);
                    TextAttachment{.fileBytes = picture->fileBytes, .bounds = picture->size, .cellSize = picture->size}
                        .insert(m_cursor, charFormat(properties), picture->image);
                }
                continue;
            }
            const char16_t unit = properties.deleted ? 0 : visibleUnit(character.unit, properties);
            if (unit == 0)
                continue;
            if (marker) {
                text = *marker;
                marker.reset();
            } else if (!text.isEmpty() && (!(properties == current) || character.link != currentLink))
                insert(text, current, currentLink);
            current = properties;
            currentLink = character.link;
            text.append(QChar(unit));
        }
        if (marker) {
            text = *marker;
            current = style.character;
        }
        insert(text, current, currentLink);
        m_characters.clear();
    }

    // Moves to the cell the paragraph belongs in: the table begins with its first cell, a row after the
    // previous row's end, a cell after the previous cell's end. A grid that would grow far larger than the
    // cells the text marks (one wide row over many narrow ones) would cost memory the file does not justify:
    // the rows go on in a table of their own instead, and a cell that would widen such a grid joins the
    // row's last cell.
    void enterCell()
    {
        // The budget is the document's, so that many small tables cannot each spend an allowance of their own.
        const auto sparse = [&](std::int64_t rows, std::int64_t columns) {
            return m_finishedGridCells + rows * columns > sparseGridFactor * (m_tableCells + 1) + sparseGridAllowance;
        };
        if (m_table && m_rowEnded && sparse(m_row + 2, m_table->columns()))
            leaveTable();
        if (!m_table) {
            m_table.emplace(m_cursor, 1, tableFormat(), WordBinaryReader::maximumTableColumns);
            m_row = 0;
            startRow();
        } else if (m_rowEnded) {
            m_table->appendRow();
            ++m_row;
            startRow();
        } else if (m_cellEnded && m_cellIndex + 1 < WordBinaryReader::maximumTableColumns
                   && !(m_column + 1 >= m_table->columns() && sparse(m_row + 1, m_table->columns() + 1))) {
            m_column = m_table->columnOfCell(++m_cellIndex);
        } else {
            m_cellEnded = false;
            return; // another paragraph of the same cell
        }
        ++m_tableCells;
        m_rowEnded = false;
        m_cellEnded = false;
        m_cursor = m_table->table().cellAt(m_row, m_column).firstCursorPosition();
        m_freshBlock = true;
    }

    // Places the row's cells on the table's grid by the definition its end mark gives, which lies ahead in
    // the text.
    void startRow()
    {
        m_cellIndex = 0;
        m_table->startRow(m_nextRowDefinition < m_rowDefinitions.size() ? m_rowDefinitions[m_nextRowDefinition]
                                                                         : std::vector<CellDefinition>());
        m_column = m_table->columnOfCell(0);
    }

    void leaveTable()
    {
        if (!m_table)
            return;
        m_table->finish();
        m_finishedGridCells += std::int64_t{m_table->rows()} * m_table->columns();
        m_cursor = m_table->table().lastCursorPosition();
        m_cursor.movePosition(QTextCursor::NextBlock);
        m_table.reset();
        m_rowEnded = false;
        m_cellEnded = false;
        m_freshBlock = true;
    }

    // No lines until a row says it draws them; Qt draws none thinner than one point.
    static QTextTableFormat tableFormat()
    {
        return wordTableFormat(false);
    }

    // An inline picture: the picture character, marked special, naming its place in the Data stream, and not
    // standing for an embedded object (whose picture is only its preview).
    bool isPicture(char16_t unit, const WordCharacterProperties& properties) const
    {
        return unit == 0x01 && properties.special && properties.pictureLocation && !properties.embeddedObject && m_data;
    }

    // What a character of the text shows as, 0 for nothing: objects and notes are not read, and control
    // characters other than tabs and line breaks stand for nothing that can be shown.
    static char16_t visibleUnit(char16_t unit, const WordCharacterProperties& properties)
    {
        if (properties.special && unit < 0x20)
            return 0;
        switch (unit) {
        case 0x09:
            return unit;
        case 0x0B:
            return 0x2028;
        case 0x1E:
            return 0x2011; // non-breaking hyphen
        case 0x1F:
            return 0x00AD; // optional hyphen
        default:
            return unit < 0x20 ? 0 : unit;
        }
    }

    void insert(QString& text, const WordCharacterProperties& properties, int link)
    {
        if (text.isEmpty())
            return;
        // A surrogate without its partner is no character; it becomes the replacement character.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        QTextCharFormat format = charFormat(properties);
        if (link >= 0) {
            format.setAnchor(true);
            format.setAnchorHref(m_links[static_cast<size_t>(link)]);
        }
        m_cursor.insertText(text, format);
        text.clear();
    }

    QTextCharFormat charFormat(const WordCharacterProperties& properties) const
    {
        QTextCharFormat format;
        format.setFontWeight(properties.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(properties.italic);
        format.setFontUnderline(properties.underline);
        format.setFontStrikeOut(properties.strike);
        format.setFontPointSize(properties.halfPoints / 2.0);
        if (properties.fontIndex < m_fontNames.size() && !m_fontNames[properties.fontIndex].isEmpty())
            format.setFontFamilies(QStringList{m_fontNames[properties.fontIndex]});
        if (properties.colour)
            format.setForeground(QColor(QRgb(*properties.colour)));
        if (properties.highlight)
            format.setBackground(QColor(QRgb(*properties.highlight)));
        return format;
    }

    QTextBlockFormat blockFormat(const WordParagraphProperties& paragraph)
    {
        QTextBlockFormat format;
        switch (paragraph.justification) {
        case 1:
            format.setAlignment(Qt::AlignHCenter);
            break;
        case 2:
            format.setAlignment(Qt::AlignRight);
            break;
        case 3:
        case 4:
            format.setAlignment(Qt::AlignJustify);
            break;
        default:
            format.setAlignment(Qt::AlignLeft);
            break;
        }
        if (paragraph.leftIndent != 0)
            format.setLeftMargin(paragraph.leftIndent / 20.0);
        if (paragraph.rightIndent != 0)
            format.setRightMargin(paragraph.rightIndent / 20.0);
        if (paragraph.firstLineIndent != 0)
            format.setTextIndent(paragraph.firstLineIndent / 20.0);
        if (m_pageBreakBefore || paragraph.pageBreakBefore)
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (paragraph.rightToLeft)
            format.setLayoutDirection(Qt::RightToLeft);
        m_pageBreakBefore = false;
        return format;
    }

    QTextCursor m_cursor;
    const WordBinaryStyles& m_styles;
    const WordBinaryRuns& m_characterRuns;
    const WordBinaryRuns& m_paragraphRuns;
    const std::vector<QString>& m_fontNames;
    WordBinaryLists& m_lists;
    const std::optional<LittleEndianBytes>& m_data;
    std::vector<Character> m_characters;
    // For each open field, whether its result has begun; characters show only while no field is still in
    // its instructions.
    std::vector<Field> m_fields;
    std::vector<QString> m_links;
    qsizetype m_hiddenFields = 0;
    bool m_pageBreakBefore = false;
    // The cursor's block holds nothing yet and takes the next paragraph.
    bool m_freshBlock = true;
    // The table being filled, the cell the cursor is in, and whether that cell or its row has ended.
    std::optional<GrowingTable> m_table;
    // The row definitions of every row end mark of the text, in order, and the next row's among them.
    std::vector<std::vector<CellDefinition>> m_rowDefinitions;
    std::size_t m_nextRowDefinition = 0;
    std::size_t m_cellIndex = 0;
    int m_row = 0;
    int m_column = 0;
    // The cells the text has marked in all tables so far, and the grid cells of the tables already left.
    std::int64_t m_tableCells = 0;
    std::int64_t m_finishedGridCells = 0;
    bool m_cellEnded = false;
    bool m_rowEnded = false;
};

AttributedDocument readDocument(const QByteArray& bytes)
{
    checkCancellation();
    const CompoundFile file = CompoundFile::parse(bytes);
    const std::optional<QByteArray> wordStream = file.rootStream(u"WordDocument");
    if (!wordStream)
        malformed("no WordDocument stream");
    const LittleEndianBytes wordDocument(*wordStream);
    const WordBinaryFib fib = WordBinaryFib::parse(wordDocument);
    const std::optional<QByteArray> tableStream = file.rootStream(fib.tableIsOne ? u"1Table" : u"0Table");
    if (!tableStream)
        malformed("no table stream");
    const LittleEndianBytes table(*tableStream);
    // Every character of the main text takes at least one byte of the stream; a larger count is a lie that
    // would otherwise cost memory.
    if (fib.mainTextLength > static_cast<std::uint64_t>(wordDocument.size()))
        malformed("text longer than its stream");

    const std::vector<Piece> pieces = readPieces(table, fib.pieceTable, wordDocument.size(), fib.mainTextLength);
    const WordBinaryStyles styles = WordBinaryStyles::read(table, fib.styleSheet);
    const std::vector<QString> fontNames = readWordFontNames(table, fib.fontTable);
    const WordBinaryRuns characterRuns =
        WordBinaryRuns::read(WordBinaryRuns::Kind::character, wordDocument, table, fib.characterPages);
    const WordBinaryRuns paragraphRuns =
        WordBinaryRuns::read(WordBinaryRuns::Kind::paragraph, wordDocument, table, fib.paragraphPages);
    const WordSectionProperties section = readFirstSection(wordDocument, table, fib.sections);

    // List numbers are decoration the text can do without: list tables that cannot be read give none rather
    // than refusing a document whose text is whole.
    WordBinaryLists lists;
    try {
        lists = WordBinaryLists::read(table, fib.lists, fib.listOverrides);
    } catch (const MalformedBinaryError&) {
        lists = WordBinaryLists();
    }

    const std::optional<QByteArray> dataStream = file.rootStream(u"Data");
    std::optional<LittleEndianBytes> data;
    if (dataStream)
        data.emplace(*dataStream);

    // A row's definition comes with the mark that ends it, after its cells; the cells are placed by it, so the
    // definitions are gathered first.
    std::vector<std::vector<CellDefinition>> rowDefinitions;
    for (const Piece& piece : pieces) {
        checkCancellation();
        const std::uint32_t end = std::min(piece.endCharacter, fib.mainTextLength);
        for (std::uint32_t character = piece.firstCharacter; character < end; ++character) {
            const std::uint32_t index = character - piece.firstCharacter;
            const auto byteOffset = static_cast<std::uint32_t>(piece.byteOffset + (piece.compressed ? 1 : 2) * qsizetype{index});
            const char16_t unit = piece.compressed ? fromCodePage1252(wordDocument.u8(byteOffset)) : wordDocument.u16(byteOffset);
            if (unit != 0x07)
                continue;
            const WordParagraphProperties paragraph = paragraphAt(styles, paragraphRuns, lists, byteOffset);
            if (paragraph.tableRowEnd)
                rowDefinitions.push_back(cellDefinitions(paragraph));
        }
    }

    AttributedDocument content;
    DocumentBuilder builder(
        *content.text, styles, characterRuns, paragraphRuns, fontNames, lists, data, std::move(rowDefinitions));
    for (const Piece& piece : pieces) {
        checkCancellation();
        const std::uint32_t end = std::min(piece.endCharacter, fib.mainTextLength);
        for (std::uint32_t character = piece.firstCharacter; character < end; ++character) {
            const std::uint32_t index = character - piece.firstCharacter;
            DocumentBuilder::Character next;
            next.piece = &piece;
            if (piece.compressed) {
                next.byteOffset = static_cast<std::uint32_t>(piece.byteOffset + index);
                next.unit = fromCodePage1252(wordDocument.u8(next.byteOffset));
            } else {
                next.byteOffset = static_cast<std::uint32_t>(piece.byteOffset + 2 * qsizetype{index});
                next.unit = wordDocument.u16(next.byteOffset);
            }
            builder.add(next);
        }
    }
    builder.finish();

    content.attributes.documentType = DocumentType::docFormat;
    content.attributes.paperSize = QSizeF(section.pageWidth / 20.0, section.pageHeight / 20.0);
    content.attributes.leftMargin = section.leftMargin / 20.0;
    content.attributes.rightMargin = section.rightMargin / 20.0;
    content.attributes.topMargin = section.topMargin / 20.0;
    content.attributes.bottomMargin = section.bottomMargin / 20.0;
    return content;
}

} // namespace

QString WordBinaryReader::unreadableSentence()
{
    return QStringLiteral("This Word document could not be read. Save it as DOCX from Word first.");
}

AttributedDocument WordBinaryReader::read(const QByteArray& bytes)
{
    try {
        return readDocument(bytes);
    } catch (const MalformedBinaryError&) {
        throw ConversionError(unreadableSentence());
    }
}

} // namespace sorvane
