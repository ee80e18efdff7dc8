#pragma once

#include "platform/pdf/PdfObjectDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

// A font as the page text reports it for a run of characters. Sizes are in points on the page: the font
// size set in the content times the scale of the text matrix and of the transformation in effect.
struct PdfTextFont {
    // The PostScript name as the PDF writes it, subset tag and "+" included.
    QString postScriptName;
    // The family of the embedded program, else the descriptor's /FontFamily, else that of the installed face
    // with the PostScript name; nothing when none of them tells.
    std::optional<QString> familyName;
    double pointSize = 0;
    double ascender = 0;
    // Below the baseline, so negative.
    double descender = 0;
    double leading = 0;
    PdfBox boundingBox;
    bool bold = false;
    bool italic = false;
    // A Type 3 font: glyphs drawn by the PDF's own procedures, which no installed face can stand for.
    bool isType3 = false;
    // The embedded font program; nothing for a font without one.
    std::shared_ptr<const QByteArray> program;
};

struct PdfTextColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const PdfTextColor&) const = default;
};

// One UTF-16 unit of the page text. Both units of a character outside the Basic Multilingual Plane carry
// the character's values.
struct PdfTextCharacter {
    // Index into PdfPageText::fonts; -1 for the line breaks between lines, which have no glyph.
    int font = -1;
    PdfTextColor color;
    // In default user space: minX is the glyph origin, the height spans descender to ascender.
    std::optional<PdfBox> box;
};

struct PdfTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
};

// The text of one page in reading order: one text for the whole page, a line break after every line, every
// line's characters in reading order (right-to-left text too), real space characters where the PDF leaves
// gaps between words, and only characters inside the crop box.
struct PdfPageText {
    QString text;
    std::vector<PdfTextCharacter> characters;
    std::vector<PdfTextFont> fonts;
    // Every line as its ranges of the text, in reading order.
    std::vector<std::vector<PdfTextRange>> lines;

    const PdfTextFont* fontAt(qsizetype index) const
    {
        if (index < 0 || index >= static_cast<qsizetype>(characters.size()))
            return nullptr;
        const int font = characters[static_cast<size_t>(index)].font;
        return font < 0 ? nullptr : &fonts[static_cast<size_t>(font)];
    }
    // The bounds of the characters of a range that have a box; nothing when none has.
    std::optional<PdfBox> bounds(qsizetype location, qsizetype length) const;
};

// Reads the text of pages with poppler's text layout.
class PdfPageTextReader {
public:
    // Throws ConversionError with "The PDF could not be read." or "Enter the correct password to unlock this
    // PDF.".
    static PdfPageTextReader fromData(const QByteArray& data, const QByteArray& password = {});
    ~PdfPageTextReader();
    PdfPageTextReader(PdfPageTextReader&&) noexcept;
    PdfPageTextReader& operator=(PdfPageTextReader&&) noexcept;

    int pageCount() const;
    // The text of a page; nothing for an index out of range. Looks for cancellation while the page is read.
    std::optional<PdfPageText> pageText(int index) const;

    struct Impl;

private:
    explicit PdfPageTextReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace sorvane
