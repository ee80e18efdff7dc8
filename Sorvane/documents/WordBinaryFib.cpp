/*
 * Reads the fixed header of a Word binary file and turns it into the main text's length and the
 * places of the structures other readers need. Identifier, version, flags and counts are checked
 * before any location is read, because the fixed offsets hold only for the layout those checks
 * confirm. A stream that is no Word document or has a negative length raises MalformedBinaryError;
 * a Word file of an unsupported kind raises ConversionError with the sentence meant for the user.
 */
#include "documents/WordBinaryFib.h"

#include "documents/WordBinaryReader.h"
#include "platform/ConversionError.h"

namespace sorvane {

namespace {

constexpr std::uint16_t wordIdentifier = 0xA5EC;
// Word 97 wrote this version first; Word 6 and 95 files carry smaller numbers and another layout.
constexpr std::uint16_t firstWord97Version = 0x00C1;
constexpr std::uint16_t encryptedFlag = 0x0100;
constexpr std::uint16_t tableOneFlag = 0x0200;
constexpr std::uint16_t obfuscatedFlag = 0x8000;

// The fixed parts of the block as Word 97 and later write them.
constexpr qsizetype shortCountOffset = 32;
constexpr std::uint16_t word97ShortCount = 0x000E;
constexpr qsizetype longCountOffset = 62;
constexpr std::uint16_t word97LongCount = 0x0016;
constexpr qsizetype mainTextLengthOffset = 76;
constexpr qsizetype pairCountOffset = 152;
// The pairs begin right after the two-byte count at 152.
constexpr qsizetype pairsOffset = 154;
// 93 pairs is the least accepted. The highest index used below is 74, so every pair read lies
// inside the array; a later version may have more.
constexpr std::uint16_t word97PairCount = 0x005D;

// Indices of the (offset, length) pairs the reader uses.
constexpr qsizetype styleSheetPair = 1;
constexpr qsizetype sectionsPair = 6;
constexpr qsizetype characterPagesPair = 12;
constexpr qsizetype paragraphPagesPair = 13;
constexpr qsizetype fontTablePair = 15;
constexpr qsizetype pieceTablePair = 33;
constexpr qsizetype listsPair = 73;
constexpr qsizetype listOverridesPair = 74;

} // namespace

WordBinaryFib WordBinaryFib::parse(const LittleEndianBytes& wordDocument)
{
    if (wordDocument.u16(0) != wordIdentifier)
        throw MalformedBinaryError("not a Word document stream");
    const std::uint16_t flags = wordDocument.u16(10);
    if (wordDocument.u16(2) < firstWord97Version || (flags & (encryptedFlag | obfuscatedFlag)) != 0)
        throw ConversionError(WordBinaryReader::unreadableSentence());
    // A Word 6 or 95 block never has these counts where Word 97 puts them.
    if (wordDocument.u16(shortCountOffset) != word97ShortCount
        || wordDocument.u16(longCountOffset) != word97LongCount
        || wordDocument.u16(pairCountOffset) < word97PairCount)
        throw ConversionError(WordBinaryReader::unreadableSentence());

    const auto pair = [&](qsizetype index) {
        // Each pair takes eight bytes, the offset before the length. The piece table, index 33, is
        // thus at 154 + 264 = 418.
        const qsizetype offset = pairsOffset + 8 * index;
        return WordBinaryLocation{wordDocument.u32(offset), wordDocument.u32(offset + 4)};
    };
    WordBinaryFib fib;
    fib.tableIsOne = (flags & tableOneFlag) != 0;
    // Read as signed so that a negative length is caught; cast straight to unsigned, -1 would pass
    // as more than four billion characters.
    const std::int32_t mainTextLength = wordDocument.i32(mainTextLengthOffset);
    if (mainTextLength < 0)
        throw MalformedBinaryError("negative text length");
    fib.mainTextLength = static_cast<std::uint32_t>(mainTextLength);
    // The locations are taken over as they stand; whether they lie inside their stream is not
    // checked here.
    fib.styleSheet = pair(styleSheetPair);
    fib.sections = pair(sectionsPair);
    fib.characterPages = pair(characterPagesPair);
    fib.paragraphPages = pair(paragraphPagesPair);
    fib.fontTable = pair(fontTablePair);
    fib.pieceTable = pair(pieceTablePair);
    fib.lists = pair(listsPair);
    fib.listOverrides = pair(listOverridesPair);
    return fib;
}

} // namespace sorvane
