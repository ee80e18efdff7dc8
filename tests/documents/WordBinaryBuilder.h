/*
 * Assembles the bytes of small Word 97 documents for tests, from pieces of text and formatting
 * given in terms of character positions. The chained setters just record what they get; streams()
 * does the layout, and file() wraps the result in a compound file. Text goes into the WordDocument
 * stream first, because the structures after it need to know where each piece landed. The file
 * information block at the front is filled in last, once the place of every table structure is
 * known. A test can also take the streams, damage them at the recorded offsets and pass them to
 * the static file().
 */
#pragma once

#include "CompoundFileBuilder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sorvane::test {

// Little-endian bytes for the builders.
inline QByteArray le16(std::uint16_t value)
{
    // Low byte first: 0x1234 is stored as 34 12.
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>(value >> 8);
    return bytes;
}
inline QByteArray le32(std::uint32_t value)
{
    // The low half goes first, so 0x12345678 becomes 78 56 34 12.
    return le16(static_cast<std::uint16_t>(value & 0xFFFF)) + le16(static_cast<std::uint16_t>(value >> 16));
}

// One property modifier: its code and its operand as stored.
inline QByteArray sprm(std::uint16_t code, const QByteArray& operand)
{
    // The operand is appended untouched. A modifier whose operand has a variable length needs its
    // length byte included by the caller.
    return le16(code) + operand;
}
inline QByteArray sprm8(std::uint16_t code, std::uint8_t value)
{
    return sprm(code, QByteArray(1, static_cast<char>(value)));
}
inline QByteArray sprm16(std::uint16_t code, std::uint16_t value)
{
    return sprm(code, le16(value));
}

// Builds minimal Word 97 binary documents: a file information block, the text in pieces (each in code page
// 1252 or UTF-16, stored in file order or reversed), formatting pages of character runs and of paragraph runs
// (twenty runs to a page), a style sheet, a font table and one section, in a WordDocument stream and a table
// stream, and a Data stream when pictures are given.
class WordBinaryBuilder {
public:
    // The encoding decides how many bytes a UTF-16 unit takes in the stream, one or two, and how
    // the piece's offset is stored in its descriptor.
    enum class Encoding { codePage1252, utf16 };

    struct Streams {
        QByteArray wordDocument;
        QByteArray table;
        QString tableName;
        // The Data stream with the pictures; none when empty.
        QByteArray data;
        // Where things stand, for tests that break them.
        qsizetype pieceDescriptorsOffset = 0; // in the table stream: the first 8-byte piece descriptor
        qsizetype pieceTableOffset = 0;       // in the table stream: the first character position
        // Start of the first page of character runs, or -1 when characters() was never called.
        qsizetype characterPageOffset = 0;    // in the WordDocument stream
        // Stays 0 when no fonts were given.
        qsizetype fontTableOffset = 0;        // in the table stream
    };

    // The order of the calls is the order of the text. Character positions elsewhere in this class
    // count UTF-16 units across the pieces in this order, even when they are stored in reverse.
    WordBinaryBuilder& piece(const QString& text, Encoding encoding)
    {
        m_pieces.push_back({text, encoding});
        return *this;
    }
    WordBinaryBuilder& storePiecesInReverse()
    {
        m_reverse = true;
        return *this;
    }
    // Character modifiers for the characters [first, end).
    WordBinaryBuilder& characters(std::uint32_t first, std::uint32_t end, const QByteArray& modifiers)
    {
        // Ranges must not overlap one another: they are later sorted by position, and nothing
        // splits or combines their modifiers. The modifiers' total size has to fit the one-byte
        // length stored before them.
        m_characterRanges.push_back({first, end, modifiers, 0});
        return *this;
    }
    // Paragraph style and modifiers for the paragraphs whose marks lie in [first, end).
    WordBinaryBuilder& paragraphs(std::uint32_t first, std::uint32_t end, std::uint16_t style,
        const QByteArray& modifiers = {})
    {
        // Goes through the same conversion to byte ranges as characters(), but is written to pages
        // of its own, with the style index in front of the modifiers.
        m_paragraphRanges.push_back({first, end, modifiers, style});
        return *this;
    }
    WordBinaryBuilder& style(std::uint16_t index, std::uint16_t base, const QByteArray& paragraphModifiers,
        const QByteArray& characterModifiers)
    {
        // A second call with the same index replaces the first. Index and base are each stored
        // above four low bits of a 16-bit word, so values up to 4095 survive.
        m_styles[index] = {base, paragraphModifiers, characterModifiers};
        return *this;
    }
    WordBinaryBuilder& fonts(const QStringList& names, std::uint16_t defaultFont = 0)
    {
        // The default font is written in the header of the style sheet, so it has no effect unless
        // at least one style is given.
        m_fonts = names;
        m_defaultFont = defaultFont;
        return *this;
    }
    WordBinaryBuilder& section(const QByteArray& modifiers)
    {
        // An empty array is not the same as no call: it still stores a section record, with length
        // 0.
        m_section = modifiers;
        return *this;
    }
    WordBinaryBuilder& version(std::uint16_t value)
    {
        m_version = value;
        return *this;
    }
    WordBinaryBuilder& flags(std::uint16_t value)
    {
        // Bits accumulate over several calls and cannot be cleared again.
        m_extraFlags |= value;
        return *this;
    }
    WordBinaryBuilder& tableZero()
    {
        // Changes the stream's name and the matching bit in the file information block together,
        // as both derive from this field.
        m_tableOne = false;
        return *this;
    }
    // A structure of the table stream that the file information block names by its pair index, as stored.
    WordBinaryBuilder& tablePart(int pairIndex, const QByteArray& bytes)
    {
        // Written after the builder's own structures, so an index the builder uses too, such as 33
        // for the piece table, then points here instead; the earlier bytes stay in the stream.
        // Indices up to 107 fit the reserved header, since 154 + 8 * 107 + 8 is 1018 of 1024
        // bytes.
        m_tableParts[pairIndex] = bytes;
        return *this;
    }
    // The Data stream, where inline pictures lie.
    WordBinaryBuilder& data(const QByteArray& bytes)
    {
        m_data = bytes;
        return *this;
    }
    // Pads the WordDocument stream so that it lies in regular sectors rather than the mini stream.
    WordBinaryBuilder& minimumStreamSize(qsizetype bytes)
    {
        m_minimumSize = bytes;
        return *this;
    }

    std::uint32_t textLength() const
    {
        // Counts UTF-16 units, not bytes, so the encoding of a piece makes no difference and a
        // surrogate pair counts as two.
        std::uint32_t length = 0;
        for (const PieceEntry& p : m_pieces)
            length += static_cast<std::uint32_t>(p.text.size());
        return length;
    }

    Streams streams() const
    {
        Streams out;
        out.tableName = m_tableOne ? QStringLiteral("1Table") : QStringLiteral("0Table");
        out.data = m_data;
        // Reserves zeroed room for the file information block, so text starts at offset 1024.
        // Pairs that are never filled in stay zero.
        QByteArray word(1024, '\0');
        // Replaces as many bytes as it writes, so nothing behind them moves.
        const auto put = [](QByteArray& into, qsizetype at, const QByteArray& bytes) {
            into.replace(at, bytes.size(), bytes);
        };

        // The text, piece by piece, in storage order.
        std::vector<qsizetype> pieceOffsets(m_pieces.size());
        // Lists the pieces in storage order, while pieceOffsets stays indexed by text order. With
        // "ab" in one-byte and "cd" in two-byte form the offsets are 1024 and 1026; reversed, "cd"
        // lies at 1024 and "ab" at 1028.
        std::vector<std::size_t> order(m_pieces.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = m_reverse ? order.size() - 1 - i : i;
        for (const std::size_t i : order) {
            pieceOffsets[i] = word.size();
            const PieceEntry& p = m_pieces[i];
            if (p.encoding == Encoding::codePage1252)
                word.append(toCodePage1252(p.text));
            else
                word.append(reinterpret_cast<const char*>(p.text.utf16()), p.text.size() * 2);
        }

        // Byte ranges of a range of characters, merged where they are adjacent in the stream.
        const auto byteRanges = [&](std::uint32_t first, std::uint32_t end) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            std::uint32_t cp = 0;
            for (std::size_t i = 0; i < m_pieces.size(); ++i) {
                const qsizetype width = m_pieces[i].encoding == Encoding::codePage1252 ? 1 : 2;
                for (qsizetype c = 0; c < m_pieces[i].text.size(); ++c, ++cp) {
                    if (cp < first || cp >= end)
                        continue;
                    const auto at = static_cast<std::uint32_t>(pieceOffsets[i] + c * width);
                    if (!ranges.empty() && ranges.back().second == at)
                        ranges.back().second = at + static_cast<std::uint32_t>(width);
                    else
                        ranges.push_back({at, at + static_cast<std::uint32_t>(width)});
                }
            }
            return ranges;
        };

        QByteArray table;
        std::map<int, std::pair<qsizetype, qsizetype>> pairs; // FIB pair index -> (offset, length)
        const auto place = [&](int pairIndex, const QByteArray& bytes) {
            // The offset has to be taken before the append, while the table's size is still the
            // start of the new structure.
            pairs[pairIndex] = {table.size(), bytes.size()};
            table.append(bytes);
        };

        // Style sheet.
        if (!m_styles.empty()) {
            // The size of the header that follows: six 16-bit values and three font indices, 18
            // bytes in all.
            QByteArray sheet = le16(18);
            // The map is ordered, so its last key is the highest index. Styles 0 and 3 give a
            // count of 4, and slots 1 and 2 are written as a bare zero length to keep later styles
            // at their index.
            const std::uint16_t count = static_cast<std::uint16_t>(m_styles.rbegin()->first + 1);
            sheet += le16(count) + le16(10) + le16(1) + le16(15) + le16(15) + le16(0);
            sheet += le16(m_defaultFont) + le16(m_defaultFont) + le16(m_defaultFont);
            for (std::uint16_t index = 0; index < count; ++index) {
                const auto it = m_styles.find(index);
                if (it == m_styles.end()) {
                    sheet += le16(0);
                    continue;
                }
                const StyleEntry& s = it->second;
                QByteArray style = le16(0) + le16(static_cast<std::uint16_t>(1 | (s.base << 4)))
                    + le16(static_cast<std::uint16_t>(2 | (index << 4))) + le16(0) + le16(0);
                const QString name = QStringLiteral("Style %1").arg(index);
                style += le16(static_cast<std::uint16_t>(name.size()));
                style.append(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
                style += le16(0);
                // The style's own index comes before its modifiers and counts towards the size.
                // Three bytes of modifiers give a stored size of 5 and one padding byte, which the
                // size leaves out; the padding lets the next part start at an even offset.
                const QByteArray paragraphPart = le16(index) + s.paragraphModifiers;
                style += le16(static_cast<std::uint16_t>(paragraphPart.size())) + paragraphPart;
                if (paragraphPart.size() % 2)
                    style += '\0';
                style += le16(static_cast<std::uint16_t>(s.characterModifiers.size())) + s.characterModifiers;
                if (s.characterModifiers.size() % 2)
                    style += '\0';
                sheet += le16(static_cast<std::uint16_t>(style.size())) + style;
            }
            place(1, sheet);
        }

        // Piece table.
        {
            // One more position than there are pieces, then the 8-byte descriptors. Two pieces
            // take 12 bytes of positions, so their descriptors start at 12.
            QByteArray plc;
            std::uint32_t cp = 0;
            plc += le32(0);
            for (const PieceEntry& p : m_pieces) {
                cp += static_cast<std::uint32_t>(p.text.size());
                plc += le32(cp);
            }
            const qsizetype descriptors = plc.size();
            for (std::size_t i = 0; i < m_pieces.size(); ++i) {
                const bool compressed = m_pieces[i].encoding == Encoding::codePage1252;
                const auto offset = static_cast<std::uint32_t>(pieceOffsets[i]);
                // One-byte text is marked by a high bit and has its offset doubled: 1024 is stored
                // as 0x40000800. Two-byte text stores the plain offset.
                plc += le16(0) + le32(compressed ? ((offset * 2) | 0x40000000u) : offset) + le16(0);
            }
            QByteArray clx = QByteArray(1, '\x02') + le32(static_cast<std::uint32_t>(plc.size()));
            // At this point clx holds just its 5-byte prefix, so this is where the first character
            // position will lie.
            out.pieceTableOffset = table.size() + clx.size();
            out.pieceDescriptorsOffset = out.pieceTableOffset + descriptors;
            place(33, clx + plc);
        }

        // Formatting pages, each 512-byte aligned after the text.
        const auto pad = [&] { word.append((512 - word.size() % 512) % 512, '\0'); };
        // Serves both kinds of run, which differ in the size of their page entries and in how the
        // properties are stored. Without ranges it writes neither a page nor a pair.
        const auto formattingPage = [&](const std::vector<Range>& ranges, bool paragraph, int pairIndex) {
            if (ranges.empty())
                return qsizetype(-1);
            struct ByteRun {
                std::uint32_t start;
                std::uint32_t end;
                const Range* range;
            };
            std::vector<ByteRun> runs;
            for (const Range& r : ranges)
                for (const auto& [start, end] : byteRanges(r.first, r.end))
                    runs.push_back({start, end, &r});
            // Ranges come in the order of the calls and, with reversed pieces, out of byte order,
            // while a page needs ascending offsets.
            std::sort(runs.begin(), runs.end(), [](const ByteRun& a, const ByteRun& b) { return a.start < b.start; });
            // A page stores the starts of its runs and one final end, so each run must begin where
            // the last one stopped. Gaps are filled with runs that have no range: 1024 to 1026 and
            // 1030 to 1034 get a filler from 1026 to 1030.
            std::vector<ByteRun> contiguous;
            for (const ByteRun& run : runs) {
                if (!contiguous.empty() && contiguous.back().end < run.start)
                    contiguous.push_back({contiguous.back().end, run.start, nullptr});
                contiguous.push_back(run);
            }
            // As many pages as the runs need, a few runs to each, with a bin table naming them all.
            constexpr qsizetype runsPerPage = 20;
            qsizetype firstPageOffset = -1;
            QByteArray starts;
            QByteArray pageNumbers;
            // 45 runs make pages of 20, 20 and 5.
            for (qsizetype first = 0; first < static_cast<qsizetype>(contiguous.size()); first += runsPerPage) {
                const qsizetype count = std::min<qsizetype>(runsPerPage, static_cast<qsizetype>(contiguous.size()) - first);
                pad();
                const qsizetype pageOffset = word.size();
                if (firstPageOffset < 0)
                    firstPageOffset = pageOffset;
                QByteArray page(512, '\0');
                page[511] = static_cast<char>(count);
                // Offsets and entries grow from the front, properties from the back down to this
                // mark, and the two must not meet. Twenty paragraph runs use 4 * 21 + 20 * 13 =
                // 344 bytes in front, which leaves bytes 344 to 510 for their properties.
                qsizetype free = 511;
                const qsizetype entrySize = paragraph ? 13 : 1;
                for (qsizetype i = 0; i < count; ++i) {
                    const ByteRun& run = contiguous[static_cast<std::size_t>(first + i)];
                    put(page, 4 * i, le32(run.start));
                    QByteArray stored;
                    if (run.range && !paragraph) {
                        stored = QByteArray(1, static_cast<char>(run.range->modifiers.size())) + run.range->modifiers;
                    } else if (run.range) {
                        // The size is stored in 16-bit words. A 5-byte body gets the count 3,
                        // which covers the count byte too, 6 bytes in all. A 6-byte body gets a
                        // zero byte and then the count 3 for the body alone.
                        const QByteArray body = le16(run.range->style) + run.range->modifiers;
                        if (body.size() % 2)
                            stored = QByteArray(1, static_cast<char>((body.size() + 1) / 2)) + body;
                        else
                            stored = QByteArray(1, '\0') + QByteArray(1, static_cast<char>(body.size() / 2)) + body;
                    }
                    std::uint8_t wordOffset = 0;
                    if (!stored.isEmpty()) {
                        // Rounded down to an even offset because the entry stores half of it in
                        // one byte. Six bytes below 511 start at 505, move to 504 and are stored
                        // as 252.
                        free = (free - stored.size()) & ~qsizetype(1);
                        put(page, free, stored);
                        wordOffset = static_cast<std::uint8_t>(free / 2);
                    }
                    // Stays 0 for a filler run, which has no properties. For paragraphs just the
                    // first of the 13 entry bytes is set.
                    page[4 * (count + 1) + i * entrySize] = static_cast<char>(wordOffset);
                }
                put(page, 4 * count, le32(contiguous[static_cast<std::size_t>(first + count - 1)].end));
                word.append(page);
                starts += le32(contiguous[static_cast<std::size_t>(first)].start);
                pageNumbers += le32(static_cast<std::uint32_t>(pageOffset / 512));
            }
            // The bin table has the first offset of each page, then the end of the last run, then
            // the page numbers, so again one more offset than there are pages.
            place(pairIndex, starts + le32(contiguous.back().end) + pageNumbers);
            return firstPageOffset;
        };
        out.characterPageOffset = formattingPage(m_characterRanges, false, 12);
        formattingPage(m_paragraphRanges, true, 13);

        // One section over the whole text.
        {
            // The marker stays in the descriptor when no section modifiers were given; otherwise
            // it is replaced by the offset of the record appended to the WordDocument stream.
            std::uint32_t sepx = 0xFFFFFFFF;
            if (m_section) {
                sepx = static_cast<std::uint32_t>(word.size());
                word += le16(static_cast<std::uint16_t>(m_section->size())) + *m_section;
            }
            place(6, le32(0) + le32(textLength()) + le16(0) + le32(sepx) + le16(0) + le32(0xFFFFFFFF));
        }

        // Font table.
        if (!m_fonts.isEmpty()) {
            QByteArray fonts = le16(static_cast<std::uint16_t>(m_fonts.size())) + le16(0);
            for (const QString& name : m_fonts) {
                QByteArray font(39, '\0');
                font.append(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
                font += le16(0);
                // The length byte leaves itself out: "Arial" gives 39 + 10 + 2 = 51. Names of up
                // to 107 UTF-16 units keep it within one byte.
                fonts += QByteArray(1, static_cast<char>(font.size())) + font;
            }
            out.fontTableOffset = table.size();
            place(15, fonts);
        }

        for (const auto& [index, bytes] : m_tableParts)
            place(index, bytes);

        // Zeros go at the very end, so the offsets recorded so far remain valid.
        if (word.size() < m_minimumSize)
            word.append(m_minimumSize - word.size(), '\0');

        // The file information block.
        put(word, 0, le16(0xA5EC));
        put(word, 2, le16(m_version));
        put(word, 10, le16(static_cast<std::uint16_t>((m_tableOne ? 0x0200 : 0) | m_extraFlags)));
        put(word, 32, le16(14));
        put(word, 62, le16(22));
        put(word, 76, le32(textLength()));
        put(word, 152, le16(0x5D));
        // Each pair takes 8 bytes, offset then length: index 6 is written at 202 and 206.
        for (const auto& [index, location] : pairs) {
            put(word, 154 + 8 * index, le32(static_cast<std::uint32_t>(location.first)));
            put(word, 154 + 8 * index + 4, le32(static_cast<std::uint32_t>(location.second)));
        }
        out.wordDocument = word;
        out.table = table;
        return out;
    }

    // Static, so that a test can change the streams before wrapping them. The sector size is a
    // power of two, 512 bytes for a shift of 9.
    static QByteArray file(const Streams& streams, unsigned sectorShift = 9)
    {
        CompoundFileBuilder builder(sectorShift);
        builder.stream(QStringLiteral("WordDocument"), streams.wordDocument).stream(streams.tableName, streams.table);
        if (!streams.data.isEmpty())
            builder.stream(QStringLiteral("Data"), streams.data);
        return builder.build().bytes;
    }
    QByteArray file(unsigned sectorShift = 9) const { return file(streams(), sectorShift); }

private:
    struct PieceEntry {
        QString text;
        Encoding encoding;
    };
    // Shared by character and paragraph ranges; characters() sets the style to 0 and it is not
    // written for them.
    struct Range {
        std::uint32_t first;
        std::uint32_t end;
        QByteArray modifiers;
        std::uint16_t style;
    };
    struct StyleEntry {
        std::uint16_t base;
        QByteArray paragraphModifiers;
        QByteArray characterModifiers;
    };

    // The few characters the tests use beyond Latin-1 in one-byte pieces.
    static QByteArray toCodePage1252(const QString& text)
    {
        QByteArray bytes;
        for (const QChar c : text) {
            switch (c.unicode()) {
            case 0x20AC:
                bytes += '\x80';
                break;
            case 0x201C:
                bytes += '\x93';
                break;
            case 0x201D:
                bytes += '\x94';
                break;
            case 0x2014:
                bytes += '\x97';
                break;
            default:
                bytes += static_cast<char>(c.unicode() < 0x100 ? c.unicode() : '?');
                break;
            }
        }
        return bytes;
    }

    std::vector<PieceEntry> m_pieces;
    bool m_reverse = false;
    std::vector<Range> m_characterRanges;
    std::vector<Range> m_paragraphRanges;
    std::map<std::uint16_t, StyleEntry> m_styles;
    QStringList m_fonts;
    std::uint16_t m_defaultFont = 0;
    // Optional so that a section with empty modifiers can be told from none at all.
    std::optional<QByteArray> m_section;
    std::map<int, QByteArray> m_tableParts;
    QByteArray m_data;
    std::uint16_t m_version = 0x00C1;
    std::uint16_t m_extraFlags = 0;
    bool m_tableOne = true;
    qsizetype m_minimumSize = 0;
};

} // namespace sorvane::test
