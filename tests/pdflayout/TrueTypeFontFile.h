#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>

// An installed TrueType font read just far enough to embed it in a test PDF: its bytes, its em, and the
// advance widths of the printable ASCII characters from its Unicode cmap and hmtx tables.
struct TrueTypeFontFile {
    QByteArray program;
    int unitsPerEm = 0;
    std::array<int, 95> advances{}; // for the characters 32 to 126, in font units

    static TrueTypeFontFile read(const QString& path)
    {
        TrueTypeFontFile font;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return font;
        font.program = file.readAll();
        const QByteArray& d = font.program;
        const auto u16 = [&](qsizetype at) -> int {
            return at + 2 <= d.size() ? (static_cast<uchar>(d[at]) << 8) | static_cast<uchar>(d[at + 1]) : 0;
        };
        const auto u32 = [&](qsizetype at) -> qsizetype { return (qsizetype(u16(at)) << 16) | u16(at + 2); };
        const auto table = [&](const char* tag) -> qsizetype {
            for (int i = 0, count = u16(4); i < count; ++i)
                if (d.mid(12 + 16 * i, 4) == tag)
                    return u32(12 + 16 * i + 8);
            return -1;
        };
        const qsizetype head = table("head"), hhea = table("hhea"), hmtx = table("hmtx"), cmap = table("cmap");
        if (head < 0 || hhea < 0 || hmtx < 0 || cmap < 0)
            return font;
        font.unitsPerEm = u16(head + 18);
        const int metrics = u16(hhea + 34);
        qsizetype subtable = -1;
        for (int i = 0, count = u16(cmap + 2); i < count; ++i)
            if (u16(cmap + 4 + 8 * i) == 3 && u16(cmap + 6 + 8 * i) == 1)
                subtable = cmap + u32(cmap + 8 + 8 * i);
        if (subtable < 0 || u16(subtable) != 4)
            return font;
        const int segments = u16(subtable + 6) / 2;
        const qsizetype ends = subtable + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                        offsets = deltas + 2 * segments;
        for (int c = 32; c <= 126; ++c) {
            int glyph = 0;
            for (int s = 0; s < segments; ++s) {
                if (c > u16(ends + 2 * s) || c < u16(starts + 2 * s))
                    continue;
                const int rangeOffset = u16(offsets + 2 * s);
                if (rangeOffset == 0)
                    glyph = (c + u16(deltas + 2 * s)) & 0xFFFF;
                else
                    glyph = u16(offsets + 2 * s + rangeOffset + 2 * (c - u16(starts + 2 * s)));
                break;
            }
            font.advances[static_cast<size_t>(c - 32)] = u16(hmtx + 4 * std::min(glyph, metrics - 1));
        }
        return font;
    }

    // The /Widths array of a simple font for the characters 32 to 126, in thousandths of the em.
    QByteArray widthsArray() const
    {
        QByteArray array = "[";
        for (const int advance : advances)
            array += QByteArray::number(std::lround(advance * 1000.0 / unitsPerEm)) + ' ';
        return array + ']';
    }
};
