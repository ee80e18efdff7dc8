#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

// One font's program as Qt's text layout uses it, read through the layout's own QRawFont so that the face a
// PDF embeds is exactly the face the lines were measured with. It answers what a PDF font dictionary needs
// (names, metrics, advances, the characters of a glyph), shapes text for layouts of our own, and cuts the
// program down to the glyphs a document shows (FontSubset). A program belongs to the thread that made it.
class FontProgram {
public:
    // The program behind the raw font. A face without OpenType tables (a Type 1 face, which Qt may pick
    // when the same face is installed in both forms) is represented by its installed OpenType twin, the face
    // of the same family and style in OpenType form; nothing when there is none.
    static std::optional<FontProgram> of(const QRawFont& font);

    // The program's glyph for a glyph of the raw font it was made of: the same number, but for a twin the
    // twin's glyph of the same character (0 when the twin has none).
    std::uint32_t glyphOf(std::uint32_t layoutGlyph) const;

    enum class Outlines { trueType, compact };
    Outlines outlines() const;
    QString postScriptName() const;
    int unitsPerEm() const;
    int glyphCount() const;

    struct Metrics {
        int ascent = 0;
        int descent = 0; // negative below the baseline
        int capHeight = 0;
        int boxLeft = 0, boxBottom = 0, boxRight = 0, boxTop = 0;
        double italicAngle = 0;
        bool fixedPitch = false;
        bool serif = false;
        bool italic = false;
    };
    // In font units.
    const Metrics& metrics() const;
    // The glyph's advance in font units.
    int advance(std::uint32_t glyph) const;
    // The glyph the font's character map gives the character; none when the font does not hold it.
    std::optional<std::uint32_t> nominalGlyph(char32_t character) const;
    // The characters of a glyph as the font's character map names it (the smallest code point that maps to
    // it); none for a glyph no character maps to (a ligature, an alternate form).
    std::optional<char32_t> characterOf(std::uint32_t glyph) const;

    // One glyph of shaped text: positions in 1/64 of a point at the shaping size, cluster counted in UTF-16
    // units from the start of the shaped text.
    struct ShapedGlyph {
        std::uint32_t glyph = 0;
        std::uint32_t cluster = 0;
        std::int32_t advance = 0;
        std::int32_t offsetX = 0;
        std::int32_t offsetY = 0;
    };
    // Shapes left-to-right text at the point size as Qt's layout shapes it with the raw font, advances
    // rounded to 1/64 of a point: with the font's default features, or for a twin of a Type 1 face (which Qt
    // shapes without kerning or substitutions) one glyph per character by the character map.
    void shape(QStringView text, double pointSize, std::vector<ShapedGlyph>& glyphs) const;

    // The program holding only the glyphs (and the ones they are built of), with every glyph keeping its
    // number; empty when the subsetter refuses the face.
    QByteArray subset(const std::vector<std::uint32_t>& glyphs) const;

    struct Impl;

private:
    explicit FontProgram(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace sorvane
