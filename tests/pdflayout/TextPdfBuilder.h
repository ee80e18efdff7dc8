#pragma once

#include "PdfBuilder.h"
#include "TrueTypeFontFile.h"

#include <QByteArray>
#include <QList>

// Builds one-page PDFs of text lines set in an embedded DejaVu Sans (a TrueType font with widths, as a PDF
// writer that does not kern writes it), one text object per line.
class TextPdfBuilder {
public:
    struct Line {
        double x = 72;
        double y = 700;
        double size = 12;
        QByteArray text; // WinAnsi bytes, escaped for a literal string
        QByteArray font = "F1";
    };

    static const TrueTypeFontFile& dejaVuSans()
    {
        static const TrueTypeFontFile font =
            TrueTypeFontFile::read(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        return font;
    }

    // The PostScript name the font is written under: a subset tag, "+" and the installed PostScript name,
    // unless the test asks for another.
    QByteArray baseFont = "ABCDEF+DejaVuSans";
    QByteArray mediaBox = "[0 0 612 792]";
    QByteArray extraPageEntries;
    QByteArray extraContent;
    QByteArray fontDescriptorExtra;
    // The descriptor's vertical metrics; an office suite writes its subset fonts' as 0.
    QByteArray descriptorMetrics = "/Ascent 928 /Descent -236";
    bool embedProgram = true;
    // Maps the code 9 of F1 to U+0009 through a /ToUnicode map, one em wide, as a writer that shows TAB
    // characters does.
    bool showsTabs = false;

    QByteArray build(const QList<Line>& lines) const
    {
        QByteArray content;
        for (const Line& line : lines)
            content += "BT /" + line.font + ' ' + QByteArray::number(line.size) + " Tf " + QByteArray::number(line.x) + ' '
                       + QByteArray::number(line.y) + " Td (" + line.text + ") Tj ET\n";
        content += extraContent;
        PdfBuilder builder = PdfBuilder::onePage("/MediaBox " + mediaBox + " /Resources << /Font << /F1 4 0 R /F2 "
                                                 "7 0 R >> >> /Contents 5 0 R " + extraPageEntries);
        const TrueTypeFontFile& font = dejaVuSans();
        const QByteArray widths = showsTabs ? "[1000 " + QByteArray(22 * 2, ' ').replace("  ", "0 ") + font.widthsArray().mid(1)
                                            : font.widthsArray();
        builder.add("<< /Type /Font /Subtype /TrueType /BaseFont /" + baseFont + " /FirstChar "
                    + (showsTabs ? "9" : "32") + " /LastChar 126 /Widths " + widths
                    + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R " + (showsTabs ? "/ToUnicode 9 0 R " : "")
                    + ">>");
        builder.addStream({}, content);
        const int program = embedProgram ? 8 : 0;
        builder.add("<< /Type /FontDescriptor /FontName /" + baseFont
                    + " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 " + descriptorMetrics
                    + " /CapHeight 729 /StemV 80 "
                    + (program ? "/FontFile2 8 0 R " : QByteArray()) + fontDescriptorExtra + ">>");
        // A second font: the same program at the same widths under another name, for runs of other fonts.
        builder.add("<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+DejaVuSans /FirstChar 32 /LastChar 126 "
                    "/Widths " + font.widthsArray() + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>");
        builder.addStream("/Length1 " + QByteArray::number(font.program.size()), program ? font.program : QByteArray());
        builder.addStream({}, "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /SRNTab def "
                              "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <09> <0009> endbfchar "
                              "1 beginbfrange <20> <7E> <0020> endbfrange endcmap CMapName currentdict /CMap "
                              "defineresource pop end end");
        return builder.build(1);
    }
};
