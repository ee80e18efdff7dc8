#include "documents/RtfWriter.h"

#include "platform/Cancellation.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextStructure.h"

#include <QColor>
#include <QSizeF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <cmath>
#include <vector>

namespace sorvane::RtfWriter {
namespace {

QByteArray number(double value)
{
    return QByteArray::number(static_cast<long long>(std::lround(value)));
}

QByteArray twips(double points)
{
    return number(points * 20.0);
}

// Text as RTF: ASCII stays, the three special characters are escaped, everything else is \uN? with N the
// UTF-16 unit as a signed 16-bit number.
void appendText(QByteArray& out, QStringView text)
{
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out.append('\\');
            out.append(static_cast<char>(unit));
        } else if (unit == u'\t') {
            out.append("\\tab ");
        } else if (unit == QChar::LineSeparator || unit == u'\n' || unit == QChar::ParagraphSeparator) {
            out.append("\\line ");
        } else if (unit == 0x00A0) {
            out.append("\\~");
        } else if (unit == u'\f') {
            // A form feed (a plain text's page break) begins a new page.
            out.append("\\page ");
        } else if (unit == attachmentCharacter || unit < 0x20) {
            continue;
        } else if (unit < 0x80) {
            out.append(static_cast<char>(unit));
        } else {
            out.append("\\u");
            out.append(QByteArray::number(static_cast<int>(static_cast<std::int16_t>(unit))));
            out.append('?');
        }
    }
}

class Writer {
public:
    Writer(const QTextDocument& document, const DocumentAttributes& attributes)
        : m_document(document)
        , m_attributes(attributes)
    {
    }

    QByteArray run()
    {
        addDefaultFont();
        QByteArray body;
        m_out = &body;
        TextStructure::walkDocument(m_document, visitor());
        QByteArray out("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n");
        out.append("{\\fonttbl");
        for (size_t index = 0; index < m_fonts.size(); ++index) {
            out.append("{\\f" + QByteArray::number(index) + "\\fnil\\fcharset0 ");
            appendText(out, m_fonts[index]);
            out.append(";}");
        }
        out.append("}\n{\\colortbl;");
        for (const QColor& color : m_colors)
            out.append("\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green())
                       + "\\blue" + QByteArray::number(color.blue()) + ';');
        out.append("}\n");
        appendPage(out);
        out.append(body);
        out.append("}\n");
        return out;
    }

private:
    TextStructure::Visitor visitor()
    {
        return {.block = [this](const QTextBlock& block) { writeBlock(block); },
            .table = [this](QTextTable& table) { writeTable(table); }};
    }

    void addDefaultFont()
    {
        // The default font comes first, so that \deff0 names it.
        fontIndex(QStringLiteral("Helvetica"));
    }

    void appendPage(QByteArray& out) const
    {
        if (m_attributes.paperSize.canConvert<QSizeF>() && m_attributes.paperSize.typeId() == QMetaType::QSizeF) {
            const QSizeF size = m_attributes.paperSize.toSizeF();
            out.append("\\paperw" + twips(size.width()) + "\\paperh" + twips(size.height()));
        }
        struct Margin {
            MarginKey key;
            const char* word;
        };
        for (const Margin margin : {Margin{MarginKey::left, "\\margl"}, Margin{MarginKey::right, "\\margr"},
                 Margin{MarginKey::top, "\\margt"}, Margin{MarginKey::bottom, "\\margb"}}) {
            bool ok = false;
            const double value = m_attributes.margin(margin.key).toDouble(&ok);
            if (ok && std::isfinite(value))
                out.append(margin.word + twips(value));
        }
        out.append('\n');
    }

    int fontIndex(const QString& family)
    {
        for (size_t index = 0; index < m_fonts.size(); ++index)
            if (m_fonts[index] == family)
                return static_cast<int>(index);
        m_fonts.push_back(family);
        return static_cast<int>(m_fonts.size() - 1);
    }

    int colorIndex(const QColor& color)
    {
        const QColor opaque = color.toRgb();
        for (size_t index = 0; index < m_colors.size(); ++index)
            if (m_colors[index].rgb() == opaque.rgb())
                return static_cast<int>(index + 1);
        m_colors.push_back(opaque);
        return static_cast<int>(m_colors.size());
    }

    void writeParagraphProperties(const QTextBlock& block, bool inTable)
    {
        QByteArray& out = *m_out;
        const QTextBlockFormat format = block.blockFormat();
        out.append("\\pard\\plain");
        if (inTable)
            out.append("\\intbl");
        const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
        if (alignment & Qt::AlignHCenter)
            out.append("\\qc");
        else if (alignment & Qt::AlignRight)
            out.append("\\qr");
        else if (alignment & Qt::AlignJustify)
            out.append("\\qj");
        double left = format.leftMargin() + format.indent() * m_document.indentWidth();
        if (QTextList* list = block.textList())
            left += list->format().indent() * m_document.indentWidth();
        if (left != 0)
            out.append("\\li" + twips(left));
        if (format.rightMargin() != 0)
            out.append("\\ri" + twips(format.rightMargin()));
        if (block.textList() && format.textIndent() == 0) {
            // The marker hangs in the indent, and the tab after it leads to where the item's text begins.
            out.append("\\fi-360\\tx" + twips(left));
        } else if (format.textIndent() != 0) {
            out.append("\\fi" + twips(format.textIndent()));
        }
        if (format.topMargin() != 0)
            out.append("\\sb" + twips(format.topMargin()));
        if (format.bottomMargin() != 0)
            out.append("\\sa" + twips(format.bottomMargin()));
        switch (format.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            if (format.lineHeight() != 100)
                out.append("\\sl" + number(format.lineHeight() * 240.0 / 100.0) + "\\slmult1");
            break;
        case QTextBlockFormat::MinimumHeight:
            out.append("\\sl" + twips(format.lineHeight()) + "\\slmult0");
            break;
        case QTextBlockFormat::FixedHeight:
            out.append("\\sl-" + twips(format.lineHeight()) + "\\slmult0");
            break;
        default:
            break;
        }
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            out.append("\\pagebb");
        out.append(' ');
    }

    QByteArray characterProperties(const QTextCharFormat& format)
    {
        QByteArray words;
        const QString family = CharacterFormat::family(format);
        words.append("\\f" + QByteArray::number(family.isEmpty() ? 0 : fontIndex(family)));
        words.append("\\fs" + number(CharacterFormat::pointSize(format) * 2.0));
        if (CharacterFormat::isBold(format))
            words.append("\\b");
        if (format.fontItalic())
            words.append("\\i");
        if (format.fontUnderline())
            words.append("\\ul");
        if (format.fontStrikeOut())
            words.append("\\strike");
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
            words.append("\\cf" + QByteArray::number(colorIndex(format.foreground().color())));
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
            words.append("\\cb" + QByteArray::number(colorIndex(format.background().color())));
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            words.append("\\super");
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
            words.append("\\sub");
        words.append(' ');
        return words;
    }

    void writeListMarker(const QTextBlock& block)
    {
        QTextList* list = block.textList();
        if (!list)
            return;
        QByteArray& out = *m_out;
        out.append("{\\pntext\\f0 ");
        appendText(out, TextStructure::listMarker(block));
        out.append("\\tab}");
    }

    void writeRuns(const QTextBlock& block)
    {
        QByteArray& out = *m_out;
        for (auto fragmentIterator = block.begin(); !fragmentIterator.atEnd(); ++fragmentIterator) {
            const QTextFragment fragment = fragmentIterator.fragment();
            if (!fragment.isValid() || TextStructure::isAttachment(fragment))
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (!href.isEmpty()) {
                out.append("{\\field{\\*\\fldinst{HYPERLINK \"");
                QString target = href;
                target.remove(u'"');
                appendText(out, target);
                out.append("\"}}{\\fldrslt");
            }
            out.append('{');
            out.append(characterProperties(format));
            appendText(out, fragment.text());
            out.append('}');
            if (!href.isEmpty())
                out.append("}}");
        }
    }

    void writeBlock(const QTextBlock& block)
    {
        writeParagraphProperties(block, m_tableDepth > 0);
        writeListMarker(block);
        writeRuns(block);
        if (m_tableDepth == 0)
            m_out->append("\\par\n");
    }

    void writeTable(QTextTable& table)
    {
        checkCancellation();
        QByteArray& out = *m_out;
        const int columns = std::max(table.columns(), 1);
        const int width = 9360 / columns; // the text width of US Letter with one-inch margins, shared out
        ++m_tableDepth;
        for (int row = 0; row < table.rows(); ++row) {
            out.append("\\trowd\\trgaph108");
            for (int column = 0; column < columns; ++column)
                out.append("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx"
                           + QByteArray::number(width * (column + 1)));
            out.append('\n');
            for (int column = 0; column < table.columns(); ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                if (cell.row() != row || cell.column() != column) {
                    out.append("\\pard\\intbl\\cell ");
                    continue;
                }
                bool first = true;
                TextStructure::walkCell(table, row, column,
                    {.block =
                            [this, &first](const QTextBlock& block) {
                                if (!first)
                                    m_out->append("\\par ");
                                first = false;
                                writeBlock(block);
                            },
                        .table = [this](QTextTable& nested) { writeNestedTableAsText(nested); }});
                out.append("\\cell ");
            }
            out.append("\\row\n");
        }
        --m_tableDepth;
    }

    // RTF nests tables only with a vocabulary of its own; a table inside a cell is written as its paragraphs.
    void writeNestedTableAsText(QTextTable& table)
    {
        for (int row = 0; row < table.rows(); ++row)
            for (int column = 0; column < table.columns(); ++column)
                // A merged cell is written once, where it begins, not once for every place it covers.
                if (const QTextTableCell cell = table.cellAt(row, column); cell.row() == row && cell.column() == column)
                    TextStructure::walkCell(table, row, column,
                        {.block = [this](const QTextBlock& block) { writeRuns(block); m_out->append("\\tab "); },
                            .table = [this](QTextTable& nested) { writeNestedTableAsText(nested); }});
    }

    const QTextDocument& m_document;
    const DocumentAttributes& m_attributes;
    QByteArray* m_out = nullptr;
    std::vector<QString> m_fonts;
    std::vector<QColor> m_colors;
    int m_tableDepth = 0;
};

} // namespace

QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes)
{
    return Writer(document, attributes).run();
}

} // namespace sorvane::RtfWriter
