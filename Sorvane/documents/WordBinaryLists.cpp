/*
 * Reads list definitions and their overrides from the table stream, then produces the marker text
 * of each list paragraph. A paragraph names an override by its one-based index, the override names
 * a list by id, and the list holds the levels with their number format and text. Markers depend on
 * running counters, so nextMarker has to be called once for each list paragraph, in document
 * order; paragraphModifiers leaves the counters alone.
 */
#include "documents/WordBinaryLists.h"

#include "documents/DocxReader.h"

#include <algorithm>

namespace sorvane {

namespace {

constexpr qsizetype listSize = 28;
// Only the start of a level has this fixed size; its modifiers and its text follow with lengths of
// their own.
constexpr qsizetype levelFixedSize = 28;
constexpr qsizetype overrideSize = 16;
constexpr qsizetype overrideLevelSize = 8;
constexpr std::uint8_t bulletFormat = 23;
constexpr std::uint8_t noNumberFormat = 255;
// Word keeps start values at or below this; a larger one is no number any list shows.
constexpr std::int32_t largestStart = 0x7FFF;

// The number formats as the Office Open XML names them, so that one formatter serves both Word readers.
QString formatName(std::uint8_t numberFormat)
{
    // Any other code, 0 included, becomes plain decimal. nextMarker relies on that when it passes
    // 0 for legal numbering.
    switch (numberFormat) {
    case 1:
        return QStringLiteral("upperRoman");
    case 2:
        return QStringLiteral("lowerRoman");
    case 3:
        return QStringLiteral("upperLetter");
    case 4:
        return QStringLiteral("lowerLetter");
    case 22:
        return QStringLiteral("decimalZero");
    default:
        return QStringLiteral("decimal");
    }
}

} // namespace

WordBinaryLists WordBinaryLists::read(const LittleEndianBytes& table, WordBinaryLocation lists, WordBinaryLocation overrides)
{
    WordBinaryLists result;
    // Without both structures no paragraph can reach a list, so the result stays empty and every
    // later lookup finds nothing.
    if (lists.length == 0 || overrides.length == 0)
        return result;

    // The list headers, then every list's levels one after the other, past the end the location gives.
    const std::int16_t listCount = table.i16(lists.offset);
    if (listCount < 0)
        throw MalformedBinaryError("negative list count");
    // The levels start behind the last header: with three lists at offset 100 that is 100 + 2 + 84
    // = 186.
    qsizetype levelAt = qsizetype{lists.offset} + 2 + listSize * listCount;
    if (!table.holds(lists.offset + 2, listSize * listCount))
        throw MalformedBinaryError("list headers outside the table stream");
    // Reads one level and moves the position past it. Levels vary in length and nothing points to
    // them, so each has to be read in file order to find the next.
    const auto readLevel = [&](qsizetype& at) {
        const LittleEndianBytes fixed(table.slice(at, levelFixedSize));
        Level level;
        level.start = std::clamp(fixed.i32(0), 0, largestStart);
        level.numberFormat = fixed.u8(4);
        level.legal = (fixed.u8(5) & 0x04) != 0;
        level.follow = fixed.u8(15);
        // The paragraph modifiers come first, then the character modifiers.
        level.paragraphModifiers = table.slice(at + levelFixedSize, fixed.u8(25)).toByteArray();
        // With 6 bytes of character modifiers and 12 of paragraph modifiers the position moves by
        // 46, to the two-byte text length. A text of three characters then adds 8 more.
        at += levelFixedSize + fixed.u8(24) + fixed.u8(25);
        const qsizetype length = table.u16(at);
        const LittleEndianBytes text(table.slice(at + 2, 2 * length));
        for (qsizetype i = 0; i < length; ++i)
            level.text.append(QChar(text.u16(2 * i)));
        at += 2 + 2 * length;
        return level;
    };
    for (std::int16_t index = 0; index < listCount; ++index) {
        const LittleEndianBytes header(table.slice(lists.offset + 2 + listSize * index, listSize));
        List list;
        list.id = header.i32(0);
        // The lowest bit marks a list with a single level; any other list stores nine. A wrong
        // count here would misplace the levels of all lists after it.
        const int levels = (header.u8(26) & 0x01) != 0 ? 1 : 9;
        for (int level = 0; level < levels; ++level)
            list.levels.push_back(readLevel(levelAt));
        result.m_lists.push_back(std::move(list));
    }

    // The overrides, then the data of each: a position and its level overrides, each perhaps with a level.
    const std::uint32_t overrideCount = table.u32(overrides.offset);
    if (!table.holds(overrides.offset + 4, overrideSize * qsizetype{overrideCount}))
        throw MalformedBinaryError("list overrides outside the table stream");
    // All override entries come first and their data afterwards, so the level counts are kept for
    // the second pass.
    std::vector<std::uint8_t> levelCounts;
    for (std::uint32_t index = 0; index < overrideCount; ++index) {
        const LittleEndianBytes entry(table.slice(overrides.offset + 4 + overrideSize * index, overrideSize));
        result.m_overrides.push_back(Override{entry.i32(0), {}});
        levelCounts.push_back(entry.u8(12));
    }
    qsizetype dataAt = qsizetype{overrides.offset} + 4 + overrideSize * overrideCount;
    for (std::uint32_t index = 0; index < overrideCount; ++index) {
        dataAt += 4;
        for (std::uint8_t level = 0; level < levelCounts[index]; ++level) {
            const LittleEndianBytes entry(table.slice(dataAt, overrideLevelSize));
            dataAt += overrideLevelSize;
            // The low four bits name the level, 0x10 says that the start value applies and 0x20
            // that a whole level follows. Flags of 0x12 set a new start for level 2.
            const std::uint32_t flags = entry.u32(4);
            if ((flags & 0x10) != 0)
                result.m_overrides[index].starts[static_cast<std::uint8_t>(flags & 0x0F)] =
                    std::clamp(entry.i32(0), 0, largestStart);
            // The level's content is not kept; reading it moves the position to the next entry.
            if ((flags & 0x20) != 0)
                (void)readLevel(dataAt);
        }
    }
    return result;
}

QByteArray WordBinaryLists::paragraphModifiers(std::uint16_t overrideIndex, std::uint8_t level) const
{
    // Index 0 stands for no list, so the first override has index 1. An index past the end, an
    // unknown list or a level the list lacks gives an empty result.
    if (overrideIndex == 0 || overrideIndex > m_overrides.size())
        return QByteArray();
    const List* list = listOf(m_overrides[overrideIndex - 1].listId);
    if (!list || level >= list->levels.size())
        return QByteArray();
    return list->levels[level].paragraphModifiers;
}

const WordBinaryLists::List* WordBinaryLists::listOf(std::int32_t id) const
{
    // The pointer leads into m_lists and holds only as long as that vector is unchanged.
    const auto found = std::find_if(m_lists.begin(), m_lists.end(), [&](const List& list) { return list.id == id; });
    return found == m_lists.end() ? nullptr : &*found;
}

// Counts the paragraph and returns its marker. The counter moves on even for a bullet or for a
// marker that turns out empty.
std::optional<QString> WordBinaryLists::nextMarker(std::uint16_t overrideIndex, std::uint8_t level)
{
    if (overrideIndex == 0 || overrideIndex > m_overrides.size())
        return std::nullopt;
    const Override& chosen = m_overrides[overrideIndex - 1];
    const List* list = listOf(chosen.listId);
    if (!list || level >= list->levels.size())
        return std::nullopt;

    // Paragraphs of one list count together; an override that starts levels anew counts on its own.
    const std::int64_t counting = chosen.starts.empty() ? std::int64_t{list->id} : (std::int64_t{1} << 40) + overrideIndex;
    // List ids have 32 bits, so keys from 2^40 up cannot meet one: override 3 with its own starts
    // counts under 2^40 + 3.
    std::map<std::uint8_t, std::int32_t>& numbers = m_counters[counting];
    const auto startOf = [&](std::uint8_t which) {
        const auto started = chosen.starts.find(which);
        return started != chosen.starts.end() ? started->second : list->levels[which].start;
    };
    const auto current = numbers.find(level);
    // The first paragraph of a level shows the start value itself, and each later one a number
    // higher.
    numbers[level] = current == numbers.end() ? startOf(level) : current->second + 1;
    // Forgetting the deeper levels makes them start again: after 1, 1.1, 1.2 and 2 the next
    // sublevel is 2.1, not 2.3.
    numbers.erase(numbers.upper_bound(level), numbers.end());

    const Level& shown = list->levels[level];
    QString text;
    if (shown.numberFormat == bulletFormat) {
        // Symbol-font bullets live in the private use area and mean nothing in another font.
        const bool symbol = shown.text.isEmpty() || (shown.text.front().unicode() >= 0xE000 && shown.text.front().unicode() < 0xF900);
        text = symbol ? QStringLiteral("\u2022") : shown.text;
    } else {
        // Characters below 9 stand for the number of that level.
        for (const QChar character : shown.text) {
            const char16_t unit = character.unicode();
            // Ordinary characters are copied. A text of unit 0, a full stop and unit 1 gives 2.3
            // when those levels stand at 2 and 3.
            if (unit >= 9) {
                text.append(character);
                continue;
            }
            if (shown.numberFormat == noNumberFormat || unit >= list->levels.size())
                continue;
            const auto number = numbers.find(static_cast<std::uint8_t>(unit));
            // A level that has had no paragraph yet shows its start value, without being counted.
            // If its first paragraph comes later, it still begins there.
            const std::int32_t value = number == numbers.end() ? startOf(static_cast<std::uint8_t>(unit)) : number->second;
            // Legal numbering shows every level in decimal, so II.1 becomes 2.1.
            const std::uint8_t format = shown.legal ? 0 : list->levels[unit].numberFormat;
            text.append(DocxReader::listNumberText(value, formatName(format)));
        }
    }
    // Checked before the separator is added, so that an empty marker does not leave a lone tab or
    // space.
    if (text.isEmpty())
        return std::nullopt;
    switch (shown.follow) {
    case 0:
        return text + QLatin1Char('\t');
    case 1:
        return text + QLatin1Char(' ');
    default:
        return text;
    }
}

} // namespace sorvane
