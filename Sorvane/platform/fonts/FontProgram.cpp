/*
 * Opens a font's tables through HarfBuzz, with Qt's QRawFont as the source of the bytes, and
 * answers questions about names, metrics, glyphs and shaping from them. FontProgram::of does the
 * checks and the eager reading, and builds one Impl that copies of the FontProgram share. The
 * remaining methods work on that Impl, and several fill its caches on first use although they are
 * const, without a lock. When the raw font has no usable OpenType tables, an installed twin
 * supplies the tables, while the raw font is kept so that its glyph numbers can be translated.
 */
#include "platform/fonts/FontProgram.h"

#include "platform/fonts/FontProgram_harfbuzz.h"

#include <QtEndian>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

// Spells a tag as its four bytes, highest first: 0x68656164 becomes "head". The length is passed
// explicitly because the local array has no terminator; the QByteArray adds the one that fontTable
// needs.
QByteArray tagName(hb_tag_t tag)
{
    const char name[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
        static_cast<char>(tag)};
    return QByteArray(name, 4);
}

// HarfBuzz calls this whenever the face needs a table. The data pointer is the bare Impl, so the
// Impl has to stay at its address and outlive the face.
hb_blob_t* referenceTable(hb_face_t*, hb_tag_t tag, void* data)
{
    auto* impl = static_cast<FontProgram::Impl*>(data);
    // HarfBuzz uses tag 0 to ask for the whole font file, which a source that works table by table
    // cannot give.
    if (tag == 0)
        return nullptr;
    auto found = impl->tables.find(tag);
    // A missing table is cached too, as an empty array, so Qt is asked just once per tag.
    if (found == impl->tables.end())
        found = impl->tables.emplace(tag, impl->font.fontTable(tagName(tag).constData())).first;
    const QByteArray& bytes = found->second;
    if (bytes.isEmpty())
        return hb_blob_get_empty();
    // The blob borrows the bytes and has no destroy callback. That holds because std::map never
    // moves its entries on insertion and nothing here erases or changes them.
    return hb_blob_create(bytes.constData(), static_cast<unsigned int>(bytes.size()), HB_MEMORY_MODE_READONLY,
        nullptr, nullptr);
}

// A big-endian number of the table at the offset; zero beyond its end.
template <typename Number>
Number tableNumber(const QByteArray& table, qsizetype offset)
{
    if (offset < 0 || offset + static_cast<qsizetype>(sizeof(Number)) > table.size())
        return 0;
    return qFromBigEndian<Number>(table.constData() + offset);
}

// The installed OpenType (CFF or TrueType outlines) face of the family and style; an empty font when none is.
QRawFont installedTwin(const QRawFont& font)
{
    const QByteArray family = font.familyName().toUtf8();
    const QByteArray style = font.styleName().toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FONTFORMAT, static_cast<char*>(nullptr));
    QString file;
    // FcFontList returns the fonts that carry both the family and the style, where a best match
    // would return a substitute. The first entry in an accepted format wins, and a Type 1 entry is
    // passed over.
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont && file.isEmpty(); ++i) {
            FcChar8* path = nullptr;
            FcChar8* format = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch
                || FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch)
                continue;
            const QByteArrayView kind(reinterpret_cast<const char*>(format));
            // The path belongs to the font set, so it is copied into the QString before the set is
            // destroyed.
            if (kind == "CFF" || kind == "TrueType")
                file = QString::fromUtf8(reinterpret_cast<const char*>(path));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (file.isEmpty())
        return QRawFont();
    return QRawFont(file, font.pixelSize());
}

} // namespace

// Releases the fonts and the face while the table bytes they read still exist, since members such
// as the tables map are destroyed only after this body. An Impl abandoned halfway through
// FontProgram::of has null pointers here.
FontProgram::Impl::~Impl()
{
    for (auto& [size, sized] : sizedFonts)
        hb_font_destroy(sized);
    if (buffer)
        hb_buffer_destroy(buffer);
    if (designFont)
        hb_font_destroy(designFont);
    if (face)
        hb_face_destroy(face);
}

hb_font_t* FontProgram::Impl::sizedFont(double pointSize)
{
    // The cache key is the size in 1/64 point, which is also the scale: 10.5 points gives 672.
    // Sizes that round to the same number share a font. The map owns the result, so callers must
    // not destroy it.
    const auto scale = static_cast<std::int64_t>(std::llround(pointSize * 64.0));
    auto found = sizedFonts.find(scale);
    if (found != sizedFonts.end())
        return found->second;
    hb_font_t* sized = hb_font_create_sub_font(designFont);
    hb_font_set_scale(sized, static_cast<int>(scale), static_cast<int>(scale));
    sizedFonts.emplace(scale, sized);
    return sized;
}

FontProgram::FontProgram(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

std::optional<FontProgram> FontProgram::of(const QRawFont& font)
{
    if (!font.isValid())
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->font = font;
    // An empty head table marks a face without OpenType tables. Setting layoutFont is what makes
    // glyphOf and shape take their twin paths, and from here on the tables come from the twin.
    if (font.fontTable("head").isEmpty()) {
        impl->font = installedTwin(font);
        impl->layoutFont = font;
        if (!impl->font.isValid())
            return std::nullopt;
    }
    const QRawFont& program = impl->font;
    const QByteArray head = program.fontTable("head");
    const bool hasGlyf = !program.fontTable("glyf").isEmpty();
    const bool hasCff = !program.fontTable("CFF ").isEmpty();
    // The fixed-size head table has 54 bytes, so the box and style fields read from it below are
    // in range. A face with neither glyf nor CFF outlines is turned down.
    if (head.size() < 54 || (!hasGlyf && !hasCff))
        return std::nullopt;
    impl->outlines = hasGlyf ? Outlines::trueType : Outlines::compact;
    // The callback reads impl->font, so the font must be settled before the face is created and
    // not be replaced afterwards.
    impl->face = hb_face_create_for_tables(referenceTable, impl.get(), nullptr);
    impl->unitsPerEm = static_cast<int>(hb_face_get_upem(impl->face));
    if (impl->unitsPerEm <= 0 || hb_face_get_glyph_count(impl->face) == 0)
        return std::nullopt;
    impl->designFont = hb_font_create(impl->face);
    // With the scale equal to the units per em, HarfBuzz positions come out in plain font units.
    hb_font_set_scale(impl->designFont, impl->unitsPerEm, impl->unitsPerEm);
    impl->buffer = hb_buffer_create();

    char name[256];
    // Holds the buffer's capacity going in and the number of bytes written, without the
    // terminator, coming out.
    unsigned int length = sizeof(name);
    if (hb_ot_name_get_utf8(impl->face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name) > 0)
        impl->postScriptName = QString::fromUtf8(name, static_cast<qsizetype>(length));
    if (impl->postScriptName.isEmpty())
        impl->postScriptName = program.familyName();
    // A PDF name holds no spaces or delimiters.
    QString cleaned;
    // Keeps printable ASCII other than the listed delimiters, so a fallback family name "Nimbus
    // Sans" becomes "NimbusSans". A name with nothing left, such as one wholly in Chinese
    // characters, becomes "Font".
    for (const QChar character : impl->postScriptName)
        if (character.unicode() > 32 && character.unicode() < 127 && !QStringLiteral("()<>[]{}/%#").contains(character))
            cleaned.append(character);
    impl->postScriptName = cleaned.isEmpty() ? QStringLiteral("Font") : cleaned;

    Metrics& metrics = impl->metrics;
    hb_position_t value = 0;
    if (hb_ot_metrics_get_position(impl->designFont, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &value))
        metrics.ascent = value;
    if (hb_ot_metrics_get_position(impl->designFont, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &value))
        metrics.descent = value;
    // The ascent has to be read first, as it stands in for a cap height the font does not give.
    metrics.capHeight = hb_ot_metrics_get_position(impl->designFont, HB_OT_METRICS_TAG_CAP_HEIGHT, &value)
                            ? value
                            : metrics.ascent;
    metrics.boxLeft = tableNumber<qint16>(head, 36);
    metrics.boxBottom = tableNumber<qint16>(head, 38);
    metrics.boxRight = tableNumber<qint16>(head, 40);
    metrics.boxTop = tableNumber<qint16>(head, 42);
    const QByteArray post = program.fontTable("post");
    // The angle is a signed 16.16 fixed-point number: -786432 / 65536 is -12 degrees. Without a
    // post table both reads give zero, meaning upright and not fixed pitch.
    metrics.italicAngle = tableNumber<qint32>(post, 4) / 65536.0;
    metrics.fixedPitch = tableNumber<quint32>(post, 12) != 0;
    const QByteArray os2 = program.fontTable("OS/2");
    // Either source is enough: bit 0 of the OS/2 selection flags or bit 1 of the head table's
    // style bits.
    metrics.italic = (tableNumber<quint16>(os2, 62) & 1) != 0 || (tableNumber<quint16>(head, 44) & 2) != 0;
    // The IBM family classes 1 to 7 are the serif families.
    const int familyClass = tableNumber<qint16>(os2, 30) >> 8;
    // The class is the high byte of the field: 0x0201 >> 8 is 2, a serif, and 0x0805 gives 8,
    // which is not. A missing OS/2 table reads as 0, so not serif.
    metrics.serif = familyClass >= 1 && familyClass <= 7;
    return FontProgram(std::move(impl));
}

FontProgram::Outlines FontProgram::outlines() const
{
    return m_impl->outlines;
}

QString FontProgram::postScriptName() const
{
    return m_impl->postScriptName;
}

int FontProgram::unitsPerEm() const
{
    return m_impl->unitsPerEm;
}

int FontProgram::glyphCount() const
{
    return static_cast<int>(hb_face_get_glyph_count(m_impl->face));
}

const FontProgram::Metrics& FontProgram::metrics() const
{
    return m_impl->metrics;
}

int FontProgram::advance(std::uint32_t glyph) const
{
    std::vector<int>& advances = m_impl->advances;
    // The first call usually sizes the cache for the whole font, so later ones need no resize. In
    // a font of 300 glyphs, glyph 5 makes 300 entries and glyph 400 makes 401. The reference below
    // is taken after this, as resizing may move the entries.
    if (glyph >= advances.size())
        advances.resize(std::max<size_t>(glyph + 1, std::min<size_t>(static_cast<size_t>(glyphCount()), 65536)), -1);
    int& advance = advances[glyph];
    if (advance < 0)
        advance = hb_font_get_glyph_h_advance(m_impl->designFont, glyph);
    return advance;
}

std::optional<std::uint32_t> FontProgram::nominalGlyph(char32_t character) const
{
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(m_impl->designFont, character, &glyph))
        return std::nullopt;
    return glyph;
}

std::optional<char32_t> FontProgram::characterOf(std::uint32_t glyph) const
{
    // The reverse map is built once. Being optional, it counts as built even when it turns out
    // empty.
    if (!m_impl->characters) {
        std::unordered_map<std::uint32_t, char32_t> characters;
        hb_set_t* unicodes = hb_set_create();
        hb_face_collect_unicodes(m_impl->face, unicodes);
        hb_codepoint_t character = HB_SET_VALUE_INVALID;
        // The set is walked in ascending order and try_emplace keeps the first entry, which is
        // what makes the smallest code point win: if U+0020 and U+00A0 share a glyph, it is
        // reported as U+0020.
        while (hb_set_next(unicodes, &character)) {
            hb_codepoint_t mapped = 0;
            if (hb_font_get_nominal_glyph(m_impl->designFont, character, &mapped))
                characters.try_emplace(mapped, static_cast<char32_t>(character));
        }
        hb_set_destroy(unicodes);
        m_impl->characters = std::move(characters);
    }
    const auto found = m_impl->characters->find(glyph);
    if (found == m_impl->characters->end())
        return std::nullopt;
    return found->second;
}

std::uint32_t FontProgram::glyphOf(std::uint32_t layoutGlyph) const
{
    if (!m_impl->layoutFont)
        return layoutGlyph;
    if (!m_impl->twinGlyphs) {
        // Every character both faces hold ties a glyph of the layout's face to one of the twin's.
        std::unordered_map<std::uint32_t, std::uint32_t> twinGlyphs;
        hb_set_t* unicodes = hb_set_create();
        hb_face_collect_unicodes(m_impl->face, unicodes);
        QList<char32_t> characters;
        hb_codepoint_t character = HB_SET_VALUE_INVALID;
        while (hb_set_next(unicodes, &character))
            characters.append(static_cast<char32_t>(character));
        hb_set_destroy(unicodes);
        const QString text = QString::fromUcs4(characters.constData(), characters.size());
        // The pairing below relies on getting one index per code point, in order, so that a
        // character beyond the 16-bit range, two units in the string, still advances the index by
        // one.
        const QList<quint32> layoutGlyphs = m_impl->layoutFont->glyphIndexesForString(text);
        qsizetype index = 0;
        for (const char32_t each : characters) {
            if (index >= layoutGlyphs.size())
                break;
            const quint32 layout = layoutGlyphs[index++];
            hb_codepoint_t twin = 0;
            // Layout glyph 0 is the missing glyph and would tie unrelated characters together. If
            // several characters share a layout glyph, the lowest one decides its twin.
            if (layout != 0 && hb_font_get_nominal_glyph(m_impl->designFont, each, &twin))
                twinGlyphs.try_emplace(layout, twin);
        }
        m_impl->twinGlyphs = std::move(twinGlyphs);
    }
    const auto found = m_impl->twinGlyphs->find(layoutGlyph);
    return found == m_impl->twinGlyphs->end() ? 0 : found->second;
}

void FontProgram::shape(QStringView text, double pointSize, std::vector<ShapedGlyph>& glyphs) const
{
    glyphs.clear();
    if (m_impl->layoutFont) {
        hb_font_t* sized = m_impl->sizedFont(pointSize);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Taken before a surrogate pair moves the index on, so the cluster names the pair's
            // first unit: a letter, a pair and a letter get clusters 0, 1 and 3.
            const auto cluster = static_cast<std::uint32_t>(i);
            char32_t character = text[i].unicode();
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                character = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            hb_codepoint_t glyph = 0;
            // A character the twin lacks leaves glyph 0, which is still added with its own
            // advance, so no character drops out of the line.
            hb_font_get_nominal_glyph(sized, character, &glyph);
            glyphs.push_back({glyph, cluster, hb_font_get_glyph_h_advance(sized, glyph), 0, 0});
        }
        return;
    }
    hb_buffer_t* buffer = m_impl->buffer;
    // The buffer is reused between calls. Clearing also resets its direction, script and language,
    // so they must be set again each time.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), static_cast<int>(text.size()), 0,
        static_cast<int>(text.size()));
    // Set before the guess, which fills in only what is unset; otherwise a right-to-left script
    // would turn the direction round.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(m_impl->sizedFont(pointSize), buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    glyphs.reserve(count);
    // The arrays belong to the buffer and last only until it is next changed, hence the copy. At
    // 12 points the scale is 768, so an advance of 500 in a 1000-unit font arrives as 384, or 6
    // points.
    for (unsigned int i = 0; i < count; ++i)
        glyphs.push_back({infos[i].codepoint, infos[i].cluster, positions[i].x_advance, positions[i].x_offset,
            positions[i].y_offset});
}

} // namespace sorvane
