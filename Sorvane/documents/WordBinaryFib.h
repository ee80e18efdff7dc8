#pragma once

// The file information block at the start of a WordDocument stream: the few fields the reader needs, checked
// to be those of a Word 97 or later file.

#include "documents/CompoundFile.h"

#include <cstdint>

namespace sorvane {

// Where one structure of the table stream (or, for some, the WordDocument stream) lies.
struct WordBinaryLocation {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct WordBinaryFib {
    // Whether the table stream is "1Table" rather than "0Table".
    bool tableIsOne = false;
    // Characters of the main document, before footnotes, headers and the other subdocuments.
    std::uint32_t mainTextLength = 0;
    WordBinaryLocation styleSheet;
    WordBinaryLocation sections;
    WordBinaryLocation characterPages;
    WordBinaryLocation paragraphPages;
    WordBinaryLocation fontTable;
    WordBinaryLocation pieceTable;
    WordBinaryLocation lists;
    WordBinaryLocation listOverrides;

    // Reads the block. Throws ConversionError with the reader's sentence for encrypted files and files older
    // than Word 97, and MalformedBinaryError when the block cannot be read.
    static WordBinaryFib parse(const LittleEndianBytes& wordDocument);
};

} // namespace sorvane
