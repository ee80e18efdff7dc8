#pragma once

// The list tables of Word 97-2003 binary documents: the lists with their nine (or, for simple lists, one)
// levels of number format, start and number text, and the list overrides that paragraphs name. They give the
// text Word shows before a list paragraph ("1.", "a)", a bullet), which the format does not keep in the text.

#include "documents/CompoundFile.h"
#include "documents/WordBinaryFib.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sorvane {

class WordBinaryLists {
public:
    // Reads the lists and the overrides from their locations in the table stream; empty locations give no
    // lists. Throws MalformedBinaryError when a table does not fit the stream.
    static WordBinaryLists read(const LittleEndianBytes& table, WordBinaryLocation lists, WordBinaryLocation overrides);

    // The text before the next paragraph of that override (counted from 1, as paragraphs name it) and level,
    // with what follows it (a tab, a space or nothing), counting the paragraph; none when the paragraph is in
    // no list or its level shows no text. Each call counts one paragraph.
    std::optional<QString> nextMarker(std::uint16_t overrideIndex, std::uint8_t level);

    // The paragraph modifiers that level of the override's list gives its paragraphs (their indents); empty
    // when the paragraph is in no list.
    QByteArray paragraphModifiers(std::uint16_t overrideIndex, std::uint8_t level) const;

private:
    struct Level {
        std::int32_t start = 1;
        std::uint8_t numberFormat = 0;
        std::uint8_t follow = 0;
        bool legal = false;
        QString text;
        QByteArray paragraphModifiers;
    };
    struct List {
        std::int32_t id = 0;
        std::vector<Level> levels;
    };
    struct Override {
        std::int32_t listId = 0;
        // Levels whose numbering this override starts anew at its own value.
        std::map<std::uint8_t, std::int32_t> starts;
    };

    const List* listOf(std::int32_t id) const;

    std::vector<List> m_lists;
    std::vector<Override> m_overrides;
    // The numbers last given, per counting list and level.
    std::map<std::int64_t, std::map<std::uint8_t, std::int32_t>> m_counters;
};

} // namespace sorvane
