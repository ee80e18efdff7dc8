/*
 * Reads RTF bytes in one pass into a text document with attributes. The loop in run sends braces
 * to openGroup and closeGroup, backslashes to readControl and text bytes to ordinaryByte, and the
 * current group's destination decides what becomes of them. Control words look up handlers in
 * static tables, which change the group state or call the paragraph, cell and row methods. Text
 * passes from m_pendingBytes through m_text into the document under the format in force, so it is
 * flushed before that format changes. Paragraph breaks and cell moves are noted and wait for
 * further content.
 */
#include "documents/RtfReader.h"

#include "documents/GrowingTable.h"
#include "documents/WordTableFormat.h"
#include "platform/Cancellation.h"
#include "platform/ConversionError.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextTable>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvane::RtfReader {
namespace {

[[noreturn]] void refuse()
{
    throw ConversionError(QStringLiteral("The RTF document could not be read."));
}

// Where the bytes of the current group go. Text reaches the document, the two tables fill m_fonts
// and m_colors, picture and fieldInstruction collect until their group closes, and skip drops what
// it gets.
enum class Destination { text, fontTable, colorTable, picture, fieldInstruction, skip };

// Character properties as the control words left them. Font and colours stay table numbers until
// characterFormat looks them up for a piece of text.
struct CharacterState {
    // -1 means the text names no font; lookups then use m_defaultFont.
    int font = -1;
    // 24 half-points are 12 points, the size in force until \fs sets another.
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // An index into m_colors; colorAt gives no colour for 0, so the format then leaves the colour
    // unset.
    int foreground = 0;
    int background = 0;
    QTextCharFormat::VerticalAlignment verticalAlignment = QTextCharFormat::AlignNormal;
    QString href;
};

// Paragraph properties in the document's own units, which blockFormat divides by 20: an indent of
// 720 twips becomes 36 points. \pard replaces the whole struct, so the defaults here, inTable
// among them, are what it resets to.
struct ParagraphState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0; // twips
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    // The sign matters: without lineMultiple a positive value is a minimum height and a negative
    // one a fixed height. 0 sets no line height.
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool pageBreakBefore = false;
    bool inTable = false;
    bool rightToLeft = false;
    // \itap: how deep the paragraph's table lies within tables (1 for a table of the body).
    int tableDepth = 1;
    std::vector<int> tabStops; // twips
};

// What a brace saves and restores: openGroup pushes a copy and closeGroup takes it back, so
// changes made inside a group end with it. State that must outlast a group belongs in Parser
// itself.
struct GroupState {
    Destination destination = Destination::text;
    CharacterState characters;
    ParagraphState paragraph;
    int unicodeSkip = 1;
    // The link target, stored in the field's own group when its instruction closes and copied from
    // there into the result's group.
    QString fieldHref;
    // The group nesting at which a \field group opened (-1 outside fields), and what the field shows when it
    // has no result of its own (a MACROBUTTON's text).
    int fieldLevel = -1;
    QString fieldDisplay;
};

// One \trowd ... \cellx definition: the cells of a row. A body table's rows are defined before their cells, a
// nested table's (in \nesttableprops) after them.
struct RowDefinition {
    std::vector<CellDefinition> cells;
    bool borders = false;
};

// A table being read: the cell the cursor is in, by its row, its grid column and its place among the row's
// cells, and whether that cell or its row has ended.
struct OpenTable {
    GrowingTable table;
    int row = 0;
    int column = 0;
    size_t cellIndex = 0;
    bool rowEnded = false;
    bool cellPending = false;
};

struct FontEntry {
    QString name;
    int codePage = 0; // 0: the document's
};

struct PictureState {
    // A picture whose kind stays none is dropped by finishPicture.
    enum class Kind { none, png, jpeg } kind = Kind::none;
    int goalWidth = 0; // twips
    int goalHeight = 0;
    // Percent of the goal size.
    int scaleX = 100;
    int scaleY = 100;
    QByteArray data;
    // The first hex digit of a byte whose second digit is still to come, or -1.
    int pendingNibble = -1;
};

// Maps a font's \fcharset number to a code page, 204 to 1251 for example; a number not listed
// gives 1252. finishFontName keeps 0, 1 and 2 away from here, so that those fonts follow the
// document's code page.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 77: return 10000;
    default: return 1252;
    }
}

// Returns -1 for a character that is no hex digit, which pictureHex passes over and the \' escape
// takes as a reason to drop the byte.
int hexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Tests ASCII letters alone, independent of the locale, so a byte above 127 ends a control word.
bool isLetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// Holds the state of one read. run moves the result out at its end, so a parser serves a single
// document, and the bytes behind the input view must stay alive until run returns.
class Parser {
public:
    explicit Parser(QByteArrayView input) : m_input(input), m_cursor(m_result.text.get()) {}

    AttributedDocument run()
    {
        // Input that does not open with an RTF group is refused before anything is built. Since
        // the first byte is therefore a brace, the loop starts by pushing the document's own
        // group.
        if (!m_input.startsWith("{\\rtf"))
            refuse();
        // The document is built by many small insertions, which an undo history would record one
        // by one; the edit block joins them into one change.
        m_result.text->setUndoRedoEnabled(false);
        m_cursor.beginEditBlock();
        int checks = 0;
        while (m_position < m_input.size()) {
            // Cancellation is checked once in 4096 passes, which keeps the check cheap beside the
            // work on a single byte.
            if (++checks == 4096) {
                checks = 0;
                checkCancellation();
            }
            const char character = m_input[m_position];
            if (character == '{') {
                ++m_position;
                openGroup();
            } else if (character == '}') {
                ++m_position;
                // Bytes after the brace that closes the document's group are not read.
                if (!closeGroup())
                    break; // the document's own group has ended
            } else if (character == '\\') {
                ++m_position;
                readControl();
            } else if (character == '\r' || character == '\n') {
                ++m_position;
            } else {
                ++m_position;
                if (consumeSkip())
                    continue;
                ordinaryByte(character);
            }
        }
        flushText();
        // The last block gets its format while the cursor is still in it. closeTable moves the
        // cursor behind the table, so closing the tables first would put the last cell's format on
        // the paragraph after them.
        finishParagraph();
        while (!m_tables.empty())
            closeTable();
        m_cursor.endEditBlock();
        return std::move(m_result);
    }

private:
    void openGroup()
    {
        // Destination words run without a flush of their own, and \fldrslt changes the link. Text
        // read before the brace must therefore go into the document now, or it would take on the
        // format of the group that follows.
        flushText();
        m_skip = 0;
        // The depth is bounded because each open group keeps a whole GroupState with its strings
        // and tab stops. Deeper input is refused as a whole.
        if (static_cast<int>(m_stack.size()) >= maximumNesting)
            refuse();
        m_stack.push_back(m_state);
    }

    // False when the outermost group closed.
    bool closeGroup()
    {
        flushText();
        m_skip = 0;
        // Groups inside a field inherit its fieldLevel, so comparing it with the current depth
        // finds the field's own closing brace. The display text goes in before the state is
        // popped, in the format the field ends with.
        if (m_state.fieldLevel == static_cast<int>(m_stack.size()) && !m_state.fieldDisplay.isEmpty()
            && m_state.destination == Destination::text) {
            for (const QChar character : std::exchange(m_state.fieldDisplay, QString()))
                appendCharacter(character);
            flushText();
        }
        if (m_stack.empty())
            return false;
        // A copy is needed because the next line overwrites m_state, while the checks below
        // compare the destination that ends with the one that resumes.
        const GroupState closing = m_state;
        m_state = m_stack.back();
        m_stack.pop_back();
        // A group within the picture closes back into the picture destination and leaves it
        // unfinished. The picture is inserted after the pop, so it takes the paragraph and
        // character state of the text around it.
        if (closing.destination == Destination::picture && m_state.destination != Destination::picture)
            finishPicture();
        if (closing.destination == Destination::fieldInstruction
            && m_state.destination != Destination::fieldInstruction) {
            // m_state is already the enclosing group here, normally the field's. The \fldrslt
            // group opened next copies the target from it.
            m_state.fieldHref = hyperlinkTarget(m_fieldInstruction);
            m_state.fieldDisplay = macroButtonText(m_fieldInstruction);
        }
        // Completes a font whose group ends without a semicolon. If the semicolon did come,
        // m_fontNumber is -1 by now and the call does nothing.
        if (closing.destination == Destination::fontTable && m_state.destination == Destination::fontTable)
            finishFontName();
        return !m_stack.empty();
    }

    bool consumeSkip()
    {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        return false;
    }

    // Takes a byte that is neither a line end nor syntax; controlSymbol also sends escaped
    // backslashes and braces here, so they are treated as ordinary bytes of the destination.
    void ordinaryByte(char character)
    {
        switch (m_state.destination) {
        case Destination::text:
            appendByte(character);
            break;
        case Destination::fontTable:
            if (character == ';')
                finishFontName();
            else
                m_fontName.append(character);
            break;
        case Destination::colorTable:
            if (character == ';') {
                // The semicolon closes an entry, and one without components is stored as no
                // colour. "\colortbl;\red255\green0\blue0;" thus gives entry 0 without a colour
                // and entry 1 red, which keeps the numbers of \cf in step.
                m_colors.push_back(m_colorSet ? std::optional<QColor>(m_color) : std::nullopt);
                m_color = QColor(0, 0, 0);
                m_colorSet = false;
            }
            break;
        case Destination::picture:
            pictureHex(character);
            break;
        case Destination::fieldInstruction:
            m_fieldInstruction.append(QLatin1Char(character));
            break;
        case Destination::skip:
            break;
        }
    }

    // Joins two hex digits into a byte: 8 and then 9 give 8 * 16 + 9 = 137. Other characters
    // between the digits are passed over without losing a digit that waits.
    void pictureHex(char character)
    {
        const int value = hexValue(character);
        if (value < 0)
            return;
        if (m_picture.pendingNibble < 0) {
            m_picture.pendingNibble = value;
        } else {
            m_picture.data.append(static_cast<char>(m_picture.pendingNibble * 16 + value));
            m_picture.pendingNibble = -1;
        }
    }

    void readControl()
    {
        if (m_position >= m_input.size())
            return;
        const char first = m_input[m_position];
        // A control symbol is a single character after the backslash and takes no number or
        // delimiting space.
        if (!isLetter(first)) {
            ++m_position;
            controlSymbol(first);
            return;
        }
        const qsizetype wordStart = m_position;
        // Caps a word at 32 letters; what follows the cap is read on as ordinary input.
        while (m_position < m_input.size() && isLetter(m_input[m_position]) && m_position - wordStart < 32)
            ++m_position;
        const QByteArrayView word = m_input.sliced(wordStart, m_position - wordStart);
        bool hasParameter = false;
        bool negative = false;
        long long parameter = 0;
        if (m_position < m_input.size() && m_input[m_position] == '-') {
            negative = true;
            ++m_position;
        }
        int digits = 0;
        while (m_position < m_input.size() && m_input[m_position] >= '0' && m_input[m_position] <= '9') {
            // Twelve digits fit easily into a long long. Further digits are still consumed, so
            // they cannot turn up as text, but no longer change the value.
            if (digits < 12)
                parameter = parameter * 10 + (m_input[m_position] - '0');
            ++digits;
            ++m_position;
        }
        hasParameter = digits > 0;
        if (negative)
            parameter = -parameter;
        // One space after a control word belongs to the word; a second one is text. "\b  x"
        // therefore yields a space and x.
        if (m_position < m_input.size() && m_input[m_position] == ' ')
            ++m_position;
        // The lower bound is one above the smallest int, so negating a value later, as blockFormat
        // does for line spacing, cannot overflow.
        const int value = static_cast<int>(std::clamp<long long>(parameter, -2147483647LL, 2147483647LL));
        // Handled ahead of skipping and destinations: the raw bytes may contain braces and
        // backslashes and have to be stepped over as a block wherever they stand. The unclamped
        // number is passed on for the length check.
        if (word == "bin") {
            binaryData(hasParameter ? parameter : 0);
            return;
        }
        if (m_skip > 0 && word != "u") {
            --m_skip;
            return;
        }
        controlWord(word, hasParameter, value);
    }

    void binaryData(long long count)
    {
        // Comparing with the bytes that remain keeps the position inside the input; a negative or
        // too large length refuses the document.
        if (count < 0 || count > m_input.size() - m_position)
            refuse();
        const QByteArrayView bytes = m_input.sliced(m_position, static_cast<qsizetype>(count));
        m_position += static_cast<qsizetype>(count);
        // Binary data goes to the picture as it is, without the hex decoding of pictureHex; in
        // other destinations it is dropped.
        if (m_state.destination == Destination::picture)
            m_picture.data.append(bytes.data(), bytes.size());
    }

    void controlSymbol(char symbol)
    {
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            if (consumeSkip())
                return;
            ordinaryByte(symbol);
            return;
        case '\'': {
            // An escape cut off by the end of the input yields nothing.
            if (m_position + 2 > m_input.size())
                return;
            const int high = hexValue(m_input[m_position]);
            const int low = hexValue(m_input[m_position + 1]);
            // The position moves past both digits before the checks, so a skipped or malformed
            // escape leaves no digits behind as text.
            m_position += 2;
            if (consumeSkip() || high < 0 || low < 0)
                return;
            const char byte = static_cast<char>(high * 16 + low);
            // Bytes are collected and decoded later as a run, because in a code page such as 932
            // one character can take two escapes.
            if (m_state.destination == Destination::text)
                m_pendingBytes.append(byte);
            else if (m_state.destination == Destination::fontTable)
                m_fontName.append(byte);
            return;
        }
        case '*':
            // Marks the next control word as one that may be left out; controlWord takes the flag
            // and clears it.
            m_ignorable = true;
            return;
        case '~':
            appendCharacter(QChar(0x00A0));
            return;
        case '-':
            appendCharacter(QChar(0x00AD));
            return;
        case '_':
            appendCharacter(QChar(0x2011));
            return;
        case '\r':
        case '\n':
            // A backslash before a line end works like \par. Of a CR LF pair the CR arrives here,
            // and the loop in run then drops the LF.
            paragraphBreak();
            return;
        case '\t':
            appendCharacter(QChar(u'\t'));
            return;
        default:
            return;
        }
    }

    // A control word's numeric parameter as the handlers see it.
    struct Parameter {
        bool present = false;
        int value = 0;

        // A toggle such as \b: on unless its parameter is 0.
        bool on() const { return !present || value != 0; }
    };
    using Handler = void (*)(Parser&, Parameter);
    using Keywords = std::unordered_map<std::string_view, Handler>;

    // Looks at the word in the input without copying it. The tables' own keys are string literals,
    // so they outlive the static maps that refer to them.
    static std::string_view key(QByteArrayView word) { return std::string_view(word.data(), size_t(word.size())); }

    static Handler find(const Keywords& keywords, QByteArrayView word)
    {
        const auto found = keywords.find(key(word));
        return found == keywords.end() ? nullptr : found->second;
    }

    // Words that decide where the rest of their group goes, whatever the group held before.
    static const Keywords& destinationWords()
    {
        // Built on first use and shared by later parsers, which is why handlers are plain
        // functions that receive the parser as an argument.
        static const Keywords words = [] {
            Keywords table{
                {"fonttbl",
                    [](Parser& parser, Parameter) {
                        parser.m_state.destination = Destination::fontTable;
                        // No font entry is open yet, so a semicolon that comes before an \f stores
                        // nothing.
                        parser.m_fontNumber = -1;
                    }},
                {"colortbl", [](Parser& parser, Parameter) { parser.m_state.destination = Destination::colorTable; }},
                {"pict",
                    [](Parser& parser, Parameter) {
                        // A picture counts in running text alone. Inside a skipped group, such as
                        // a header or \nonshppict, it must stay skipped, since destination words
                        // are looked up even there and would otherwise bring it back.
                        if (parser.m_state.destination == Destination::text) {
                            parser.m_state.destination = Destination::picture;
                            parser.m_picture = PictureState{};
                        } else {
                            parser.m_state.destination = Destination::skip;
                        }
                    }},
                {"fldinst",
                    [](Parser& parser, Parameter) {
                        parser.m_state.destination = Destination::fieldInstruction;
                        parser.m_fieldInstruction.clear();
                    }},
                {"fldrslt",
                    [](Parser& parser, Parameter) {
                        // Relies on the instruction having closed before the result group opened:
                        // the brace copied fieldHref into this state.
                        parser.m_state.characters.href = parser.m_state.fieldHref;
                        // The result shows instead of the instruction's own text.
                        parser.m_state.fieldDisplay.clear();
                        // The enclosing group holds the display text too, and it is the one
                        // closeGroup looks at when the field ends; clearing this group's copy
                        // alone would show both texts.
                        if (!parser.m_stack.empty())
                            parser.m_stack.back().fieldDisplay.clear();
                    }},
                {"field",
                    [](Parser& parser, Parameter) {
                        // The depth is taken after the field's brace was pushed, so it equals the
                        // stack size again when that same group closes.
                        parser.m_state.fieldLevel = static_cast<int>(parser.m_stack.size());
                        parser.m_state.fieldDisplay.clear();
                    }},
            };
            // Containers whose content reads as usual.
            for (const char* container : {"shppict", "pntext", "listtext", "upr", "ud", "nesttableprops"})
                table.emplace(container, [](Parser&, Parameter) {});
            // Destinations whose content is never text of the document.
            for (const char* skipped : {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer",
                     "footerl", "footerr", "footerf", "footnote", "annotation", "listtable", "listoverridetable",
                     "revtbl", "rsidtbl", "xmlnstbl", "generator", "themedata", "colorschememapping", "datastore",
                     "latentstyles", "pgdsctbl", "nonshppict", "objdata", "fldrsltold", "pnseclvl", "pntxta",
                     "pntxtb", "template", "author", "operator", "title", "subject", "keywords", "comment",
                     "doccomm", "bkmkstart", "bkmkend", "filetbl", "mmathPr", "wgrffmtfilter", "pgptbl",
                     "protusertbl", "tc", "xe", "atnid", "atnauthor", "userprops", "docvar",
                     // What a reader that knows no nested tables shows in their place.
                     "nonesttables"})
                table.emplace(skipped, [](Parser& parser, Parameter) { parser.m_state.destination = Destination::skip; });
            return table;
        }();
        return words;
    }

    static const Keywords& fontTableWords()
    {
        static const Keywords words{
            {"f",
                [](Parser& parser, Parameter parameter) {
                    parser.m_fontNumber = parameter.value;
                    // Drops what was collected between entries, so that the name starts with the
                    // bytes after this word.
                    parser.m_fontName.clear();
                }},
            {"fcharset", [](Parser& parser, Parameter parameter) { parser.m_fontCharset = parameter.value; }},
            {"cpg", [](Parser& parser, Parameter parameter) { parser.m_fontCodePage = parameter.value; }},
        };
        return words;
    }

    static const Keywords& colorTableWords()
    {
        static const Keywords words{
            {"red", [](Parser& parser, Parameter parameter) { parser.setColorComponent(&QColor::setRed, parameter); }},
            {"green",
                [](Parser& parser, Parameter parameter) { parser.setColorComponent(&QColor::setGreen, parameter); }},
            {"blue", [](Parser& parser, Parameter parameter) { parser.setColorComponent(&QColor::setBlue, parameter); }},
        };
        return words;
    }

    void setColorComponent(void (QColor::*set)(int), Parameter parameter)
    {
        (m_color.*set)(std::clamp(parameter.value, 0, 255));
        // Set for a component of 0 as well, which tells an explicit black from an entry that names
        // no colour.
        m_colorSet = true;
    }

    static const Keywords& pictureWords()
    {
        static const Keywords words{
            {"pngblip", [](Parser& parser, Parameter) { parser.m_picture.kind = PictureState::Kind::png; }},
            {"jpegblip", [](Parser& parser, Parameter) { parser.m_picture.kind = PictureState::Kind::jpeg; }},
            {"picwgoal", [](Parser& parser, Parameter parameter) { parser.m_picture.goalWidth = parameter.value; }},
            {"pichgoal", [](Parser& parser, Parameter parameter) { parser.m_picture.goalHeight = parameter.value; }},
            {"picscalex", [](Parser& parser, Parameter parameter) { parser.m_picture.scaleX = parameter.value; }},
            {"picscaley", [](Parser& parser, Parameter parameter) { parser.m_picture.scaleY = parameter.value; }},
        };
        return words;
    }

    template <MarginKey key>
    static void setMargin(Parser& parser, Parameter parameter)
    {
        // Twips to points: 1440 becomes 72.
        parser.m_result.attributes.margin(key) = parameter.value / 20.0;
    }

    // Words of the document's text: document properties, Unicode, character and paragraph formats, tables,
    // breaks and special characters.
    static const Keywords& textWords()
    {
        static const Keywords words = [] {
            Keywords table{
                // Document properties.
                {"ansicpg", [](Parser& parser, Parameter parameter) { parser.m_documentCodePage = parameter.value; }},
                {"deff", [](Parser& parser, Parameter parameter) { parser.m_defaultFont = parameter.value; }},
                {"paperw",
                    [](Parser& parser, Parameter parameter) {
                        // The attribute holds both sides together, so each word writes the full
                        // size, with the other side as read so far or its default. \paperw11906
                        // alone gives 595.3 by 792 points, and the two words may come in either
                        // order.
                        parser.m_result.attributes.paperSize = QSizeF(parameter.value / 20.0, parser.paperHeight());
                        parser.m_paperWidth = parameter.value;
                    }},
                {"paperh",
                    [](Parser& parser, Parameter parameter) {
                        parser.m_paperHeight = parameter.value;
                        parser.m_result.attributes.paperSize = QSizeF(parser.paperWidth(), parameter.value / 20.0);
                    }},
                {"margl", &setMargin<MarginKey::left>},
                {"margr", &setMargin<MarginKey::right>},
                {"margt", &setMargin<MarginKey::top>},
                {"margb", &setMargin<MarginKey::bottom>},
                // Unicode.
                {"uc",
                    [](Parser& parser, Parameter parameter) {
                        // The count is bounded so that a wild value cannot swallow the text that
                        // follows; 0 means no fallback is written.
                        parser.m_state.unicodeSkip = std::clamp(parameter.value, 0, 16);
                    }},
                {"u", [](Parser& parser, Parameter parameter) { parser.unicodeCharacter(parameter.value); }},
                // Characters.
                {"plain",
                    [](Parser& parser, Parameter) {
                        CharacterState& chars = parser.m_state.characters;
                        // The link is kept because it comes from the enclosing field and not from
                        // a character word; \plain within a field's result would otherwise cut the
                        // link short.
                        chars = CharacterState{.href = chars.href};
                    }},
                {"f", [](Parser& parser, Parameter parameter) { parser.m_state.characters.font = parameter.value; }},
                {"fs",
                    [](Parser& parser, Parameter parameter) {
                        // A missing, zero or negative size falls back to 24 half-points, and the
                        // cap of 3276 is 1638 points. \fs19 gives 9.5 points.
                        parser.m_state.characters.halfPoints =
                            parameter.present && parameter.value > 0 ? std::min(parameter.value, 3276) : 24;
                    }},
                {"b", [](Parser& parser, Parameter parameter) { parser.m_state.characters.bold = parameter.on(); }},
                {"i", [](Parser& parser, Parameter parameter) { parser.m_state.characters.italic = parameter.on(); }},
                {"ulnone", [](Parser& parser, Parameter) { parser.m_state.characters.underline = false; }},
                {"cf",
                    [](Parser& parser, Parameter parameter) { parser.m_state.characters.foreground = parameter.value; }},
                {"super",
                    [](Parser& parser, Parameter) {
                        parser.m_state.characters.verticalAlignment = QTextCharFormat::AlignSuperScript;
                    }},
                {"sub",
                    [](Parser& parser, Parameter) {
                        parser.m_state.characters.verticalAlignment = QTextCharFormat::AlignSubScript;
                    }},
                {"nosupersub",
                    [](Parser& parser, Parameter) {
                        parser.m_state.characters.verticalAlignment = QTextCharFormat::AlignNormal;
                    }},
                // Paragraphs.
                {"pard", [](Parser& parser, Parameter) { parser.m_state.paragraph = ParagraphState{}; }},
                {"intbl", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.inTable = parameter.on(); }},
                {"itap",
                    [](Parser& parser, Parameter parameter) {
                        // The clamp also bounds the loop in placeForTable, which opens a table for
                        // each level up to this depth.
                        parser.m_state.paragraph.tableDepth = std::clamp(parameter.value, 0, maximumTableNesting);
                    }},
                {"trowd", [](Parser& parser, Parameter) { parser.rowDefinition() = RowDefinition{}; }},
                {"cellx",
                    [](Parser& parser, Parameter parameter) {
                        // The merge words come before the \cellx of the cell they describe and
                        // gather in m_nextCell. Taking it out and resetting it lets the next cell
                        // start without merges.
                        CellDefinition cell = std::exchange(parser.m_nextCell, CellDefinition{});
                        cell.boundary = parameter.value;
                        // Cells beyond the limit are left out of the definition, though their
                        // merge words are still used up above.
                        if (parser.rowDefinition().cells.size() < maximumRowCells)
                            parser.rowDefinition().cells.push_back(cell);
                    }},
                {"clvmgf", [](Parser& parser, Parameter) { parser.m_nextCell.vertical = CellMerge::first; }},
                {"clvmrg", [](Parser& parser, Parameter) { parser.m_nextCell.vertical = CellMerge::continued; }},
                {"clmgf", [](Parser& parser, Parameter) { parser.m_nextCell.horizontal = CellMerge::first; }},
                {"clmrg", [](Parser& parser, Parameter) { parser.m_nextCell.horizontal = CellMerge::continued; }},
                {"ql", [](Parser& parser, Parameter) { parser.m_state.paragraph.alignment = Qt::AlignLeft; }},
                {"qc", [](Parser& parser, Parameter) { parser.m_state.paragraph.alignment = Qt::AlignHCenter; }},
                {"qr", [](Parser& parser, Parameter) { parser.m_state.paragraph.alignment = Qt::AlignRight; }},
                {"qj", [](Parser& parser, Parameter) { parser.m_state.paragraph.alignment = Qt::AlignJustify; }},
                {"li", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.leftIndent = parameter.value; }},
                {"ri", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.rightIndent = parameter.value; }},
                {"fi", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.firstIndent = parameter.value; }},
                {"sb", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.spaceBefore = parameter.value; }},
                {"sa", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.spaceAfter = parameter.value; }},
                {"sl", [](Parser& parser, Parameter parameter) { parser.m_state.paragraph.lineSpacing = parameter.value; }},
                {"slmult",
                    [](Parser& parser, Parameter parameter) {
                        parser.m_state.paragraph.lineMultiple = parameter.value != 0;
                    }},
                {"tx",
                    [](Parser& parser, Parameter parameter) {
                        std::vector<int>& stops = parser.m_state.paragraph.tabStops;
                        // Tab stops are copied with each group, so a paragraph keeps at most 64 of
                        // them.
                        if (stops.size() < 64)
                            stops.push_back(parameter.value);
                    }},
                {"rtlpar", [](Parser& parser, Parameter) { parser.m_state.paragraph.rightToLeft = true; }},
                {"ltrpar", [](Parser& parser, Parameter) { parser.m_state.paragraph.rightToLeft = false; }},
                {"pagebb",
                    [](Parser& parser, Parameter parameter) {
                        parser.m_state.paragraph.pageBreakBefore = parameter.on();
                    }},
                // Breaks.
                {"page",
                    [](Parser& parser, Parameter) {
                        parser.paragraphBreak();
                        // Has to come after paragraphBreak. That call may open a block for an
                        // earlier break, and the block would take the flag meant for the one after
                        // this break.
                        parser.m_nextPageBreak = true;
                    }},
                {"line", [](Parser& parser, Parameter) { parser.appendCharacter(QChar(QChar::LineSeparator)); }},
            };
            // The names share one handler; emplace leaves a name that is already in the table as
            // it is.
            const auto alias = [&table](std::initializer_list<const char*> names, Handler handler) {
                for (const char* name : names)
                    table.emplace(name, handler);
            };
            alias({"ul", "uld", "uldb", "ulw", "uldash"},
                [](Parser& parser, Parameter parameter) { parser.m_state.characters.underline = parameter.on(); });
            alias({"strike", "striked"},
                [](Parser& parser, Parameter parameter) { parser.m_state.characters.strike = parameter.on(); });
            alias({"cb", "highlight", "chcbpat"},
                [](Parser& parser, Parameter parameter) { parser.m_state.characters.background = parameter.value; });
            // \row and \cell belong to the body's table whatever the paragraph's depth says, while
            // the nest forms below work on the depth of the paragraph, at least the second.
            table.emplace("row", [](Parser& parser, Parameter) { parser.endRow(1); });
            table.emplace("nestrow", [](Parser& parser, Parameter) { parser.endRow(parser.nestedDepth()); });
            table.emplace("cell", [](Parser& parser, Parameter) { parser.endCell(1); });
            table.emplace("nestcell", [](Parser& parser, Parameter) { parser.endCell(parser.nestedDepth()); });
            alias({"par", "sect"}, [](Parser& parser, Parameter) { parser.paragraphBreak(); });
            return table;
        }();
        return words;
    }

    // Control words that stand for one character of the text.
    static const std::unordered_map<std::string_view, char16_t>& characterWords()
    {
        static const std::unordered_map<std::string_view, char16_t> words{{"tab", u'\t'}, {"emdash", 0x2014},
            {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}};
        return words;
    }

    void controlWord(QByteArrayView word, bool hasParameter, int value)
    {
        // The flag is taken before the lookups, so that \* applies to this word alone even when
        // the word is known.
        const bool ignorable = std::exchange(m_ignorable, false);
        const Parameter parameter{hasParameter, value};
        // Destinations first: they decide where the rest of the group goes.
        if (const Handler handler = find(destinationWords(), word)) {
            // No flush happens on this way; it relies on the one openGroup did at the group's
            // brace.
            handler(*this, parameter);
            return;
        }
        switch (m_state.destination) {
        case Destination::fontTable:
            // Words the table does not know are passed over. After \* the group goes to skip, as
            // its bytes would otherwise join the font's name.
            if (const Handler handler = find(fontTableWords(), word))
                handler(*this, parameter);
            else if (ignorable)
                m_state.destination = Destination::skip;
            return;
        case Destination::colorTable:
            if (const Handler handler = find(colorTableWords(), word))
                handler(*this, parameter);
            return;
        case Destination::picture:
            if (const Handler handler = find(pictureWords(), word))
                handler(*this, parameter);
            else if (ignorable)
                m_state.destination = Destination::skip;
            return;
        case Destination::text:
            break;
        default:
            // Inside a field instruction or a skipped group, words other than destinations have no
            // effect.
            return;
        }
        if (const Handler handler = find(textWords(), word)) {
            // The text read so far keeps the format it was read in; the word may change it for what follows
            // (\b inside a group, "\b bold\b0 plain"). A Unicode character is text itself, and may be the
            // second half of a surrogate pair still waiting for it.
            if (word != "u")
                flushText();
            handler(*this, parameter);
        } else if (const auto character = characterWords().find(key(word)); character != characterWords().end()) {
            appendCharacter(QChar(character->second));
        } else if (word.startsWith("clbrdr")) {
            // One bordered edge of one cell is enough: the borders are kept per row, not per cell.
            rowDefinition().borders = true;
        } else if (ignorable) {
            // An unknown destination that the format allows readers to leave out.
            m_state.destination = Destination::skip;
        }
    }

    // Without a width from the document, 12240 twips give 612 points; the height's 15840 give 792.
    double paperWidth() const { return (m_paperWidth > 0 ? m_paperWidth : 12240) / 20.0; }
    double paperHeight() const { return (m_paperHeight > 0 ? m_paperHeight : 15840) / 20.0; }

    void unicodeCharacter(int value)
    {
        // \u takes a signed 16-bit number; negative values stand for the upper half of the plane.
        char16_t unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
        m_skip = m_state.unicodeSkip;
        if (m_state.destination != Destination::text)
            return;
        // Bytes read before this character are decoded first, or they would end up behind it.
        flushBytes();
        if (QChar::isHighSurrogate(unit)) {
            // A first half still waiting will get no partner now, so a replacement character takes
            // its place.
            if (m_highSurrogate)
                m_text.append(QChar(QChar::ReplacementCharacter));
            m_highSurrogate = unit;
            return;
        }
        if (QChar::isLowSurrogate(unit)) {
            if (m_highSurrogate) {
                m_text.append(QChar(*m_highSurrogate));
                m_text.append(QChar(unit));
                m_highSurrogate.reset();
            } else {
                m_text.append(QChar(QChar::ReplacementCharacter));
            }
            return;
        }
        if (unit == 0)
            return;
        appendCharacter(QChar(unit));
    }

    void appendByte(char byte)
    {
        // A raw tab does the work of \tab and is not left to the code page's decoder.
        if (byte == '\t') {
            appendCharacter(QChar(u'\t'));
            return;
        }
        m_pendingBytes.append(byte);
    }

    // Adds a finished character behind what is already waiting: pending bytes are decoded first,
    // then an unpaired surrogate is closed, so the text keeps its order.
    void appendCharacter(QChar character)
    {
        if (m_state.destination != Destination::text)
            return;
        flushBytes();
        closeSurrogate();
        m_text.append(character);
    }

    void closeSurrogate()
    {
        if (m_highSurrogate) {
            m_text.append(QChar(QChar::ReplacementCharacter));
            m_highSurrogate.reset();
        }
    }

    // The font's own code page comes first, then the document's, then 1252. The answer depends on
    // the font in force, so pending bytes have to be decoded before \f or a brace changes it.
    int currentCodePage() const
    {
        const auto font = m_fonts.find(m_state.characters.font >= 0 ? m_state.characters.font : m_defaultFont);
        if (font != m_fonts.end() && font->second.codePage != 0)
            return font->second.codePage;
        return m_documentCodePage > 0 ? m_documentCodePage : 1252;
    }

    QString decodeBytes(const QByteArray& bytes, int codePage)
    {
        // Decoders are kept per code page, the invalid ones included, so a name Qt does not know
        // is looked up once. Its bytes are then read as Latin-1.
        auto decoder = m_decoders.find(codePage);
        if (decoder == m_decoders.end()) {
            // The name is put together from the number, 1252 giving "windows-1252"; two code pages
            // have names of another form.
            const QByteArray name = codePage == 10000 ? QByteArray("macintosh")
                                    : codePage == 65001 ? QByteArray("UTF-8")
                                                        : QByteArray("windows-") + QByteArray::number(codePage);
            decoder = m_decoders.emplace(codePage, QStringDecoder(name.constData())).first;
        }
        if (!decoder->second.isValid())
            return QString::fromLatin1(bytes);
        return decoder->second.decode(bytes);
    }

    void flushBytes()
    {
        if (m_pendingBytes.isEmpty())
            return;
        closeSurrogate();
        m_text.append(decodeBytes(m_pendingBytes, currentCodePage()));
        m_pendingBytes.clear();
    }

    // Builds the format from the current group's state, setting beyond the font and size just what
    // is switched on. Callers must insert their text before a control word or brace alters that
    // state.
    QTextCharFormat characterFormat() const
    {
        const CharacterState& chars = m_state.characters;
        QTextCharFormat format;
        // A font number the table lacks leaves the family unset; the size is still applied.
        const auto font = m_fonts.find(chars.font >= 0 ? chars.font : m_defaultFont);
        if (font != m_fonts.end() && !font->second.name.isEmpty())
            CharacterFormat::setFamily(format, font->second.name);
        format.setFontPointSize(chars.halfPoints / 2.0);
        if (chars.bold)
            format.setFontWeight(QFont::Bold);
        if (chars.italic)
            format.setFontItalic(true);
        if (chars.underline)
            format.setFontUnderline(true);
        if (chars.strike)
            format.setFontStrikeOut(true);
        if (const std::optional<QColor> color = colorAt(chars.foreground))
            format.setForeground(*color);
        if (const std::optional<QColor> color = colorAt(chars.background))
            format.setBackground(*color);
        if (chars.verticalAlignment != QTextCharFormat::AlignNormal)
            format.setVerticalAlignment(chars.verticalAlignment);
        if (!chars.href.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(chars.href);
        }
        return format;
    }

    std::optional<QColor> colorAt(int index) const
    {
        // Index 0 gives no colour even if the table defines one there, and neither does an index
        // past the table's end.
        if (index <= 0 || index >= static_cast<int>(m_colors.size()))
            return std::nullopt;
        return m_colors[static_cast<size_t>(index)];
    }

    QTextBlockFormat blockFormat() const
    {
        // Uses the properties saved when content last went into the block, not m_state: a block is
        // formatted when it ends, and by then a \pard for the next paragraph may have been read.
        const ParagraphState& paragraph = m_paragraphOfBlock;
        QTextBlockFormat format;
        format.setAlignment(paragraph.alignment);
        format.setLeftMargin(paragraph.leftIndent / 20.0);
        format.setRightMargin(paragraph.rightIndent / 20.0);
        format.setTextIndent(paragraph.firstIndent / 20.0);
        format.setTopMargin(paragraph.spaceBefore / 20.0);
        format.setBottomMargin(paragraph.spaceAfter / 20.0);
        if (paragraph.lineSpacing != 0) {
            // 240 stands for single spacing when lineMultiple is set, so \sl360 gives 360 / 240 *
            // 100 = 150 percent. Otherwise the value is a height: \sl-240 fixes the line at 12
            // points.
            if (paragraph.lineMultiple)
                format.setLineHeight(std::abs(paragraph.lineSpacing) / 240.0 * 100.0,
                    QTextBlockFormat::ProportionalHeight);
            else if (paragraph.lineSpacing > 0)
                format.setLineHeight(paragraph.lineSpacing / 20.0, QTextBlockFormat::MinimumHeight);
            else
                format.setLineHeight(-paragraph.lineSpacing / 20.0, QTextBlockFormat::FixedHeight);
        }
        if (!paragraph.tabStops.empty()) {
            QList<QTextOption::Tab> tabs;
            for (const int stop : paragraph.tabStops)
                tabs.append(QTextOption::Tab(stop / 20.0, QTextOption::LeftTab));
            format.setTabPositions(tabs);
        }
        // The break comes from \pagebb, a property of the paragraph, or from a \page read before
        // the block was opened.
        if (paragraph.pageBreakBefore || m_blockPageBreak)
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (paragraph.rightToLeft)
            format.setLayoutDirection(Qt::RightToLeft);
        return format;
    }

    // The depth of the table the paragraph's text belongs in; 0 outside tables.
    int paragraphDepth() const
    {
        // \intbl together with \itap0 still means the first level.
        return m_state.paragraph.inTable ? std::max(1, m_state.paragraph.tableDepth) : 0;
    }

    // The depth a \nestcell or \nestrow ends a cell or row of: a nested table's, at least the second.
    int nestedDepth() const { return std::max(2, paragraphDepth()); }

    // The row definition that \trowd, \cellx and the cell words build: that of the table the paragraph
    // properties place them in.
    RowDefinition& rowDefinition()
    {
        // Words outside a table paragraph build the first level's definition, since \trowd may
        // come before \intbl.
        const size_t depth = static_cast<size_t>(std::max(1, paragraphDepth()));
        // Growing the vector moves its elements, so a returned reference or a pointer from
        // definitionAt holds only until the next call that reaches a deeper level.
        if (m_rowDefinitions.size() < depth)
            m_rowDefinitions.resize(depth);
        return m_rowDefinitions[depth - 1];
    }

    const RowDefinition* definitionAt(int depth) const
    {
        // Gives null when no definition for this depth has been started, which callers have to
        // allow for.
        return depth >= 1 && static_cast<size_t>(depth) <= m_rowDefinitions.size()
            ? &m_rowDefinitions[static_cast<size_t>(depth) - 1]
            : nullptr;
    }

    // The definition of a row that comes before its cells: a body table's (a nested table's comes after them).
    std::vector<CellDefinition> definitionBefore(int depth) const
    {
        const RowDefinition* definition = depth == 1 ? definitionAt(depth) : nullptr;
        return definition ? definition->cells : std::vector<CellDefinition>();
    }

    // Opens the paragraph that text is about to go into, after a break that was only noted.
    // Tables: paragraphs marked \intbl go into the cells of a QTextTable, one row per \row; those marked
    // \itap2 or deeper into a table within the cell. The move to the next cell or row waits for the next
    // content, so that the last \cell of a row adds no column.
    void placeForTable(int depth)
    {
        // Brings the number of open tables to the paragraph's depth. Going from depth 2 to 0
        // closes both tables, innermost first; from 0 to 2 it opens one within the other.
        while (static_cast<int>(m_tables.size()) > depth)
            closeTable();
        while (static_cast<int>(m_tables.size()) < depth)
            openTable();
        if (m_tables.empty())
            return;
        // Taken after the loops, because opening or closing a table changes m_tables and would
        // leave an earlier reference dangling.
        OpenTable& open = m_tables.back();
        if (open.rowEnded) {
            open.table.appendRow();
            open.row = open.table.rows() - 1;
            open.cellIndex = 0;
            open.table.startRow(definitionBefore(static_cast<int>(m_tables.size())));
            open.column = open.table.columnOfCell(0);
            m_cursor = open.table.table().cellAt(open.row, open.column).firstCursorPosition();
            open.rowEnded = false;
            open.cellPending = false;
            // The new cell has an empty block of its own, so a break noted earlier must not add
            // another.
            m_pendingBreak = false;
        } else if (open.cellPending) {
            // A cell joined to the one before it keeps its own place until the merge takes its content in.
            open.column = open.table.columnOfCell(++open.cellIndex);
            m_cursor = open.table.table().cellAt(open.row, open.column).firstCursorPosition();
            open.cellPending = false;
            m_pendingBreak = false;
        }
    }

    void openTable()
    {
        // The table itself ends the paragraph before it: Qt closes the block at the table's start, so a noted
        // \par opens no block of its own, or every read would add an empty paragraph here.
        if (m_pendingBreak) {
            // Comes before the page-break flags are cleared, since blockFormat reads
            // m_blockPageBreak, and before the cursor goes into the table.
            m_cursor.setBlockFormat(blockFormat());
            m_pendingBreak = false;
        }
        m_blockPageBreak = false;
        m_nextPageBreak = false;
        const int depth = static_cast<int>(m_tables.size()) + 1;
        const RowDefinition* definition = definitionAt(depth);
        // Columns take the width their content asks for, not the cell boundaries of the row definitions.
        const int columns = definition ? static_cast<int>(definition->cells.size()) : 1;
        m_tables.push_back(OpenTable{.table = GrowingTable(m_cursor, columns,
                                         wordTableFormat(definition && definition->borders), maximumRowCells)});
        // Looked up after push_back, which may move the open tables in memory.
        OpenTable& open = m_tables.back();
        open.table.startRow(definitionBefore(depth));
        open.column = open.table.columnOfCell(0);
        m_cursor = open.table.table().cellAt(0, open.column).firstCursorPosition();
    }

    // Ends the row being filled; a nested row's definition, which comes only now, gives its merges.
    void finishRow(OpenTable& open, int depth)
    {
        const RowDefinition* definition = definitionAt(depth);
        // Covers a table opened before its borders were known, as happens with a nested one. A
        // border that is already there is left alone.
        if (definition && definition->borders && open.table.table().format().border() <= 0) {
            QTextTableFormat format = open.table.table().format();
            format.setBorder(1);
            open.table.table().setFormat(format);
        }
        // A row without a definition is finished with an empty list, so it names no merges.
        open.table.finishRow(definition ? definition->cells : std::vector<CellDefinition>());
    }

    void closeTable()
    {
        OpenTable& open = m_tables.back();
        // Input may end or leave the table before a \row comes; the last row still has to be
        // finished before the table is.
        if (!open.rowEnded)
            finishRow(open, static_cast<int>(m_tables.size()));
        open.table.finish();
        m_cursor = open.table.table().lastCursorPosition();
        // From the last cell's end the next block is the one behind the table, which Qt keeps
        // there. Since that block exists already, the noted break is dropped below.
        m_cursor.movePosition(QTextCursor::NextBlock);
        // The reference open points into m_tables and must not be used after this line.
        m_tables.pop_back();
        m_pendingBreak = false;
    }

    void endCell(int depth)
    {
        if (m_state.destination != Destination::text)
            return;
        // A \cell outside tables separates its texts with a tab, so they do not run together.
        if (paragraphDepth() == 0 && m_tables.empty()) {
            appendCharacter(QChar(u'\t'));
            return;
        }
        flushText();
        // Runs even when the cell has no text, so an empty cell takes its place: of two \cell in a
        // row, the second moves the cursor on and then ends that cell.
        startContent(depth);
        // The text before \cell needs no \par of its own, so the cell's last paragraph gets its
        // format here.
        m_cursor.setBlockFormat(blockFormat());
        m_pendingBreak = false;
        m_tables.back().cellPending = true;
    }

    void endRow(int depth)
    {
        if (m_state.destination != Destination::text)
            return;
        // Text still waiting goes into its cell before the deeper tables are closed.
        flushText();
        while (static_cast<int>(m_tables.size()) > depth)
            closeTable();
        // No table is open at this depth, so there is no row to end; the word then counts as a
        // paragraph break.
        if (static_cast<int>(m_tables.size()) < depth) {
            paragraphBreak();
            return;
        }
        OpenTable& open = m_tables.back();
        // A second \row in a row does not finish the same row twice.
        if (!open.rowEnded)
            finishRow(open, depth);
        open.rowEnded = true;
        open.cellPending = false;
        m_pendingBreak = false;
    }

    void startContent() { startContent(paragraphDepth()); }

    void startContent(int tableDepth)
    {
        // Comes first because it may move the cursor into another cell and drop the noted break,
        // which would otherwise open a block in the wrong place.
        placeForTable(tableDepth);
        if (m_pendingBreak) {
            // The order matters: the block that ends gets its format while m_paragraphOfBlock and
            // m_blockPageBreak still describe it. Then the new block opens and takes over the page
            // break that was noted.
            m_cursor.setBlockFormat(blockFormat());
            m_cursor.insertBlock();
            m_pendingBreak = false;
            m_blockPageBreak = std::exchange(m_nextPageBreak, false);
        }
        // Updated whenever content arrives, so the properties in force at a paragraph's last
        // content are the ones its block gets.
        m_paragraphOfBlock = m_state.paragraph;
    }

    void flushText()
    {
        flushBytes();
        closeSurrogate();
        // Nothing is opened without text, so a run of format words alone adds no block, table or
        // cell.
        if (m_text.isEmpty())
            return;
        startContent();
        m_cursor.insertText(m_text, characterFormat());
        m_text.clear();
    }

    void paragraphBreak()
    {
        if (m_state.destination != Destination::text)
            return;
        flushText();
        // Carries out a break that is still noted before this one is, which keeps empty
        // paragraphs: "a\par\par b" gives a, an empty block and b.
        startContent();
        // The break itself waits for the next content, so that a document's final \par adds no empty paragraph.
        m_pendingBreak = true;
    }

    void finishParagraph()
    {
        m_cursor.setBlockFormat(blockFormat());
    }

    void finishFontName()
    {
        // Both a semicolon and a closing group lead here, and the first of them completes the
        // entry.
        if (m_fontNumber < 0)
            return;
        QByteArray name = m_fontName.trimmed();
        if (name.endsWith(';'))
            name.chop(1);
        FontEntry entry;
        entry.name = QString::fromLatin1(name);
        // \cpg outranks the charset. Charsets 0, 1 and 2 and a missing one store 0, which sends
        // currentCodePage on to the document's code page.
        entry.codePage = m_fontCodePage > 0 ? m_fontCodePage
                         : m_fontCharset >= 0 && m_fontCharset != 0 && m_fontCharset != 1 && m_fontCharset != 2
                             ? codePageOfCharset(m_fontCharset)
                             : 0;
        m_fonts[m_fontNumber] = entry;
        // The entry's values are reset after it is stored, so the next font does not inherit its
        // charset or code page.
        m_fontNumber = -1;
        m_fontName.clear();
        m_fontCharset = -1;
        m_fontCodePage = 0;
    }

    void finishPicture()
    {
        // Moving the picture out also releases the parser's copy of its bytes.
        const PictureState picture = std::exchange(m_picture, PictureState{});
        if (picture.kind == PictureState::Kind::none || picture.data.isEmpty())
            return; // metafiles and bitmaps of other kinds have no form the writers can carry
        TextAttachment attachment;
        attachment.fileBytes = picture.data;
        // Bounds are set when both sides are known. A goal of 2880 by 1440 twips at 50 percent
        // gives 72 by 36 points; a scale below 1 percent counts as 1.
        if (picture.goalWidth > 0 && picture.goalHeight > 0)
            attachment.bounds = QSizeF(picture.goalWidth / 20.0 * std::max(picture.scaleX, 1) / 100.0,
                picture.goalHeight / 20.0 * std::max(picture.scaleY, 1) / 100.0);
        // The picture is content like text, so a noted break or a move to the next cell is carried
        // out before it goes in.
        startContent();
        attachment.insert(m_cursor, characterFormat());
    }

    // The text a MACROBUTTON field shows, the words after the macro's name; empty for any other field.
    static QString macroButtonText(const QString& instruction)
    {
        const QString trimmed = instruction.trimmed();
        if (!trimmed.startsWith(QLatin1String("MACROBUTTON"), Qt::CaseInsensitive))
            return QString();
        // 11 is the length of the field's name. "MACROBUTTON Run Click here" leaves "Run Click
        // here", and the text after its first space, "Click here", is shown; without such a space
        // the result is empty.
        const QString rest = trimmed.mid(11).trimmed();
        const qsizetype space = rest.indexOf(u' ');
        return space < 0 ? QString() : rest.mid(space + 1).trimmed();
    }

    static QString hyperlinkTarget(const QString& instruction)
    {
        const QString trimmed = instruction.trimmed();
        if (!trimmed.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
            return QString();
        // A quoted target is taken from between the first pair of quotation marks, which leaves
        // out switches after it. Without a pair, what follows the nine letters of HYPERLINK is the
        // target.
        const qsizetype open = trimmed.indexOf(u'"');
        const qsizetype close = open >= 0 ? trimmed.indexOf(u'"', open + 1) : -1;
        if (open < 0 || close < 0)
            return trimmed.mid(9).trimmed();
        return trimmed.mid(open + 1, close - open - 1);
    }

    QByteArrayView m_input;
    qsizetype m_position = 0;
    AttributedDocument m_result;
    // Declared after m_result because members are initialised in this order and the cursor is made
    // from the result's document.
    QTextCursor m_cursor;
    std::vector<GroupState> m_stack;
    GroupState m_state;
    bool m_ignorable = false;
    int m_skip = 0;
    // Decoded text not yet in the document. Where m_pendingBytes holds something as well, those
    // bytes come after it.
    QString m_text;
    QByteArray m_pendingBytes;
    std::optional<char16_t> m_highSurrogate;
    // A paragraph has ended, but the next block is not open yet. m_nextPageBreak belongs to that
    // coming block, m_blockPageBreak to the one the cursor is in.
    bool m_pendingBreak = false;
    bool m_nextPageBreak = false;
    bool m_blockPageBreak = false;
    ParagraphState m_paragraphOfBlock;
    int m_documentCodePage = 1252;
    // \deff: the font of text that names none.
    int m_defaultFont = -1;
    std::map<int, QStringDecoder> m_decoders;
    std::map<int, FontEntry> m_fonts;
    int m_fontNumber = -1;
    int m_fontCharset = -1;
    int m_fontCodePage = 0;
    QByteArray m_fontName;
    // Indexed by the numbers of \cf and its kin; an entry without a value stands for no colour.
    std::vector<std::optional<QColor>> m_colors;
    QColor m_color{0, 0, 0};
    bool m_colorSet = false;
    PictureState m_picture;
    // The tables being read, the body's first and the innermost last.
    std::vector<OpenTable> m_tables;
    std::vector<RowDefinition> m_rowDefinitions;
    CellDefinition m_nextCell;
    QString m_fieldInstruction;
    // In twips; 0 until the document gives a size, and paperWidth and paperHeight then use their
    // defaults.
    int m_paperWidth = 0;
    int m_paperHeight = 0;
};

} // namespace

AttributedDocument read(QByteArrayView rtf)
{
    // A new parser for each call, so no fonts, colours or open tables carry over from one document
    // to the next.
    Parser parser(rtf);
    return parser.run();
}

} // namespace sorvane::RtfReader
