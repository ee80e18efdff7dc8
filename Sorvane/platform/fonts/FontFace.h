#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace sorvane {

// One scalable font face for measuring text: an embedded font program of a PDF, or an installed font found
// by exact name in fontconfig's list. Lookups never take fontconfig's best match, which always substitutes
// some face for a name that is not installed. A face belongs to the thread that made it.
class FontFace {
public:
    // A face from a font program (TrueType, OpenType, CFF or Type 1 bytes); nothing when it cannot be read.
    static std::optional<FontFace> fromProgram(std::shared_ptr<const QByteArray> program);
    // The installed face whose PostScript name is exactly this.
    static std::optional<FontFace> installed(const QString& postScriptName);
    // The installed face of this family (regular style preferred), by exact family name.
    static std::optional<FontFace> installedFamily(const QString& familyName);
    // The installed face that fontconfig's metric aliases give for a font of this name, a PostScript name
    // ("Helvetica-Bold", "ArialMT") or a family ("Times New Roman"), in the weight and slant the name asks for:
    // a face made to the same widths, such as Nimbus Sans Bold for Helvetica-Bold or Liberation Serif for
    // Times New Roman. Nothing when none is installed; fallbacks of another design never count.
    static std::optional<FontFace> metricCompatible(const QString& name);
    // Whether an installed scalable face has this family, PostScript or full name, or stands in for it as a
    // metric-compatible face.
    static bool isInstalled(const QString& name);

    QString familyName() const;
    QString postScriptName() const;
    // The face's ascender (above the baseline, positive), descender (below it, negative) and line gap, as
    // fractions of the em.
    double ascender() const;
    double descender() const;
    double lineGap() const;
    // Whether the face's own style is bold or italic (its style bits, as the font program declares them).
    bool isBold() const;
    bool isItalic() const;

    struct Impl;
    const Impl& impl() const { return *m_impl; }

    // The part of a PostScript name after the last "+": the name without the tag of a subset font.
    static QString withoutSubsetTag(const QString& postScriptName);

private:
    explicit FontFace(std::shared_ptr<Impl> impl);
    static std::optional<FontFace> loaded(const std::string& path, int index);
    static std::optional<FontFace> firstLoadable(const char* property, const QString& value);
    std::shared_ptr<Impl> m_impl;
};

} // namespace sorvane
