#pragma once

#include "platform/fonts/FontProgram.h"

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sorvane {

class PdfObjectWriter;

// The fonts of one PDF: every face the pages show is embedded once, as a composite font whose codes are the
// face's own glyph numbers, with the subset of its program that holds the glyphs used, their widths and the
// text each glyph stands for (so that search, copy and text extraction read the words).
class PdfFontSet {
public:
    struct Font {
        QByteArray resourceName; // "F1"
        FontProgram program;
        int dictionary = 0; // the object number of the font dictionary
        std::vector<bool> used; // by glyph number
        // The text of glyphs no character maps to by the font's character map (ligatures, alternates), learned
        // from the text they were shaped from.
        std::unordered_map<std::uint32_t, QString> shapedText;

        void use(std::uint32_t glyph)
        {
            if (glyph >= used.size())
                used.resize(glyph + 1, false);
            used[glyph] = true;
        }
    };

    explicit PdfFontSet(PdfObjectWriter& writer);
    ~PdfFontSet();
    PdfFontSet(const PdfFontSet&) = delete;
    PdfFontSet& operator=(const PdfFontSet&) = delete;

    // The embedded font of the raw font's face; none when the face cannot be embedded (no OpenType tables).
    Font* fontFor(const QRawFont& font);

    // Writes every font's objects and returns the entries of the resources' font dictionary.
    QByteArray finish();

private:
    void writeFont(const Font& font);
    PdfObjectWriter& m_writer;
    std::vector<std::unique_ptr<Font>> m_fonts;
    QHash<QByteArray, Font*> m_byFace;
    QHash<QRawFont, Font*> m_byRawFont;
};

} // namespace sorvane
