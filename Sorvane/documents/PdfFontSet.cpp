/*
 * Turns the faces used in a document into embedded, subsetted PDF fonts. Each Font gets its object
 * number when fontFor first makes it, so pages can refer to it long before it is written. The
 * glyphs marked in used and the texts in shapedText decide what finish writes, so both must be
 * complete by then. For each font, writeFont then emits the font file, descriptor, descendant
 * font, Unicode map and the top dictionary that ties them together.
 */
#include "documents/PdfFontSet.h"

#include "platform/pdf/PdfObjectWriter.h"

#include <QCryptographicHash>

#include <algorithm>

namespace sorvane {
namespace {

// What tells one face from another: its names and its head table (version, checksum, dates).
QByteArray faceKey(const QRawFont& font)
{
    // Size is not part of the key, so raw fonts of one face at 10 and 14 pixels share a single
    // embedded font.
    return font.familyName().toUtf8() + '\n' + font.styleName().toUtf8() + '\n' + font.fontTable("head");
}

// Writes exactly four digits, so 0x1A2B becomes <1A2B>. Higher bits would be dropped, and
// writeFont therefore passes only glyph numbers up to 0xFFFF.
void appendHex4(QByteArray& out, unsigned int value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.append('<');
    out.append(hex[(value >> 12) & 15]);
    out.append(hex[(value >> 8) & 15]);
    out.append(hex[(value >> 4) & 15]);
    out.append(hex[value & 15]);
    out.append('>');
}

// All units go into one hex string, so a single glyph can stand for several characters: "fi"
// becomes <00660069>. A character beyond U+FFFF is written as its surrogate pair.
void appendUtf16Hex(QByteArray& out, const QString& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out.append('<');
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        out.append(hex[(unit >> 12) & 15]);
        out.append(hex[(unit >> 8) & 15]);
        out.append(hex[(unit >> 4) & 15]);
        out.append(hex[unit & 15]);
    }
    out.append('>');
}

// The six capital letters a subset's name begins with, the same for the same subset of the same face.
QByteArray subsetTag(const QString& postScriptName, const std::vector<std::uint32_t>& glyphs)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(postScriptName.toUtf8());
    // Hashes the numbers as they lie in memory, so the same set in another order would give
    // another tag. The caller passes them ascending.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(glyphs.data()),
        static_cast<qsizetype>(glyphs.size() * sizeof(std::uint32_t))));
    const QByteArray digest = hash.result();
    QByteArray tag;
    // The cast to unsigned keeps the remainder within 0 to 25, where a negative char could give a
    // character before A. A byte of 27 gives B.
    for (int i = 0; i < 6; ++i)
        tag.append(static_cast<char>('A' + static_cast<unsigned char>(digest[i]) % 26));
    return tag;
}

} // namespace

PdfFontSet::PdfFontSet(PdfObjectWriter& writer)
    : m_writer(writer)
{
}

PdfFontSet::~PdfFontSet() = default;

// Returns null when no font program can be made from the face, and the caller then has to draw the
// glyphs another way. The result stays owned by this set.
PdfFontSet::Font* PdfFontSet::fontFor(const QRawFont& font)
{
    // A stored null counts as found, so a raw font that failed before is answered without another
    // attempt.
    if (const auto found = m_byRawFont.constFind(font); found != m_byRawFont.constEnd())
        return found.value();
    const QByteArray key = faceKey(font);
    Font* result = m_byFace.value(key);
    if (!result) {
        std::optional<FontProgram> program = FontProgram::of(font);
        if (program) {
            // The name is taken before the font is added, so the first one is F1. Holding fonts by
            // unique_ptr keeps the returned pointers valid when the vector grows.
            auto added = std::make_unique<Font>(Font{.resourceName = "F" + QByteArray::number(m_fonts.size() + 1),
                .program = std::move(*program), .dictionary = m_writer.reserve(), .used = {}, .shapedText = {}});
            result = added.get();
            m_fonts.push_back(std::move(added));
        }
        m_byFace.insert(key, result);
    }
    m_byRawFont.insert(font, result);
    return result;
}

// Returns the entries for a font resource dictionary, such as /F1 12 0 R when the first font has
// object number 12. Call it once, after the last glyph has been marked, since each call writes all
// fonts again.
QByteArray PdfFontSet::finish()
{
    QByteArray entries;
    for (const std::unique_ptr<Font>& font : m_fonts) {
        writeFont(*font);
        PdfObjectWriter::appendName(entries, font->resourceName);
        entries.append(' ');
        PdfObjectWriter::appendInteger(entries, font->dictionary);
        entries.append(" 0 R");
    }
    return entries;
}

void PdfFontSet::writeFont(const Font& font)
{
    // Scanning by index yields ascending glyph numbers without duplicates, which the width runs
    // and the subset tag rely on.
    std::vector<std::uint32_t> glyphs;
    for (size_t glyph = 0; glyph < font.used.size(); ++glyph)
        if (font.used[glyph])
            glyphs.push_back(static_cast<std::uint32_t>(glyph));
    const FontProgram& program = font.program;
    const QByteArray baseName = subsetTag(program.postScriptName(), glyphs) + '+' + program.postScriptName().toLatin1();
    // PDF glyph metrics count 1000 units to the em: with 2048 units per em, an advance of 1024
    // becomes 500.
    const double toThousandths = 1000.0 / program.unitsPerEm();

    // The numbers are reserved first so that the objects can refer to each other whatever the
    // order of writing.
    const int fileObject = m_writer.reserve();
    const int descriptorObject = m_writer.reserve();
    const int descendantObject = m_writer.reserve();
    const int toUnicodeObject = m_writer.reserve();

    // The page text and the width table use the face's original glyph numbers, so the subset must
    // keep that numbering.
    const QByteArray subset = program.subset(glyphs);
    const bool compact = program.outlines() == FontProgram::Outlines::compact;
    m_writer.writeStream(fileObject, compact ? QByteArrayView("/Subtype/OpenType") : QByteArrayView(), subset);

    const FontProgram::Metrics& metrics = program.metrics();
    QByteArray descriptor("<</Type/FontDescriptor/FontName");
    PdfObjectWriter::appendName(descriptor, baseName);
    // Symbolic: the font's own glyph numbers are the codes, outside any standard character set.
    int flags = 4;
    // The flags are separate bits: a fixed pitch italic face gets 4 + 1 + 64 = 69.
    if (metrics.fixedPitch)
        flags |= 1;
    if (metrics.serif)
        flags |= 2;
    if (metrics.italic)
        flags |= 64;
    descriptor.append("/Flags ");
    PdfObjectWriter::appendInteger(descriptor, flags);
    descriptor.append("/FontBBox[");
    for (const int side : {metrics.boxLeft, metrics.boxBottom, metrics.boxRight, metrics.boxTop}) {
        PdfObjectWriter::appendNumber(descriptor, side * toThousandths);
        descriptor.append(' ');
    }
    descriptor.append("]/ItalicAngle ");
    PdfObjectWriter::appendNumber(descriptor, metrics.italicAngle);
    descriptor.append("/Ascent ");
    PdfObjectWriter::appendNumber(descriptor, metrics.ascent * toThousandths);
    descriptor.append("/Descent ");
    PdfObjectWriter::appendNumber(descriptor, metrics.descent * toThousandths);
    descriptor.append("/CapHeight ");
    PdfObjectWriter::appendNumber(descriptor, metrics.capHeight * toThousandths);
    descriptor.append("/StemV 80");
    descriptor.append(compact ? "/FontFile3 " : "/FontFile2 ");
    PdfObjectWriter::appendInteger(descriptor, fileObject);
    descriptor.append(" 0 R>>");
    m_writer.writeObject(descriptorObject, descriptor);

    QByteArray descendant("<</Type/Font/Subtype");
    descendant.append(compact ? "/CIDFontType0" : "/CIDFontType2");
    descendant.append("/BaseFont");
    PdfObjectWriter::appendName(descendant, baseName);
    descendant.append("/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ");
    PdfObjectWriter::appendInteger(descendant, descriptorObject);
    descendant.append(" 0 R");
    // Makes each code select the glyph of the same number. The entry belongs only to the TrueType
    // kind of descendant font.
    if (!compact)
        descendant.append("/CIDToGIDMap/Identity");
    descendant.append("/W[");
    // Glyphs 3, 4, 5 and 9 give two groups, 3[a b c]9[d], where each letter is a width. The first
    // pass ends at index 3, where the next one starts.
    for (size_t index = 0; index < glyphs.size();) {
        // One run of consecutive glyph numbers with their widths.
        size_t end = index + 1;
        while (end < glyphs.size() && glyphs[end] == glyphs[end - 1] + 1)
            ++end;
        PdfObjectWriter::appendInteger(descendant, glyphs[index]);
        descendant.append('[');
        for (size_t glyph = index; glyph < end; ++glyph) {
            if (glyph > index)
                descendant.append(' ');
            PdfObjectWriter::appendNumber(descendant, program.advance(glyphs[glyph]) * toThousandths);
        }
        descendant.append(']');
        index = end;
    }
    descendant.append("]>>");
    m_writer.writeObject(descendantObject, descendant);

    QByteArray cmap("/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                    "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
                    "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
                    "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n");
    // This map lets readers copy and search the text. Text in shapedText wins over the face's own
    // character lookup, which can give only one character per glyph. An empty entry there leaves
    // the glyph unmapped rather than falling back to the lookup.
    std::vector<std::pair<std::uint32_t, QString>> mapped;
    for (const std::uint32_t glyph : glyphs) {
        QString text;
        if (const auto learned = font.shapedText.find(glyph); learned != font.shapedText.end())
            text = learned->second;
        else if (const std::optional<char32_t> character = program.characterOf(glyph))
            text = QString::fromUcs4(&*character, 1);
        if (!text.isEmpty() && glyph <= 0xFFFF)
            mapped.emplace_back(glyph, text);
    }
    // A bfchar block may hold at most 100 entries, so 250 mapped glyphs give blocks of 100, 100
    // and 50. With none mapped, no block is written.
    for (size_t index = 0; index < mapped.size(); index += 100) {
        const size_t end = std::min(mapped.size(), index + 100);
        PdfObjectWriter::appendInteger(cmap, static_cast<long long>(end - index));
        cmap.append(" beginbfchar\n");
        for (size_t entry = index; entry < end; ++entry) {
            appendHex4(cmap, mapped[entry].first);
            appendUtf16Hex(cmap, mapped[entry].second);
            cmap.append('\n');
        }
        cmap.append("endbfchar\n");
    }
    cmap.append("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
    m_writer.writeStream(toUnicodeObject, QByteArrayView(), cmap);

    // Written under the number reserved in fontFor, which finish also puts in the resource
    // entries. Identity-H reads the page text as two-byte codes and passes them on unchanged as
    // glyph numbers.
    QByteArray type0("<</Type/Font/Subtype/Type0/BaseFont");
    PdfObjectWriter::appendName(type0, baseName);
    type0.append("/Encoding/Identity-H/DescendantFonts[");
    PdfObjectWriter::appendInteger(type0, descendantObject);
    type0.append(" 0 R]/ToUnicode ");
    PdfObjectWriter::appendInteger(type0, toUnicodeObject);
    type0.append(" 0 R>>");
    m_writer.writeObject(font.dictionary, type0);
}

} // namespace sorvane
