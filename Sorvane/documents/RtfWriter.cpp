/*
 * Turns a QTextDocument into one RTF byte string by walking its blocks and tables in document
 * order. The walk hands each top-level block or table to a callback; a table walks its own cells
 * and comes back to the same two methods for their content, with a shared depth counter telling
 * them how deep they are. Fonts and colours get their numbers the first time a run uses them, so
 * the body is written to a buffer before the header that lists them. All body output goes through
 * one pointer, which has to be set before any of the writing methods run.
 */
#include "documents/RtfWriter.h"

#include "documents/WordTableFormat.h"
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
    // Halves round away from zero, so 10.5 becomes 11 and -10.5 becomes -11. RTF parameters are
    // whole numbers, so every measure passes through here.
    return QByteArray::number(static_cast<long long>(std::lround(value)));
}

QByteArray twips(double points)
{
    // A twip is a twentieth of a point: 72 points, one inch, become 1440.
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
            // The space ends the control word and is swallowed by the reader. Without it, letters
            // that follow would be read as part of the word.
            out.append("\\tab ");
        } else if (unit == QChar::LineSeparator || unit == u'\n' || unit == QChar::ParagraphSeparator) {
            // Qt keeps a line break inside a paragraph as U+2028. All three separators stay within
            // the paragraph here, because only the block's end may close it.
            out.append("\\line ");
        } else if (unit == 0x00A0) {
            out.append("\\~");
        } else if (unit == u'\f') {
            // A form feed (a plain text's page break) begins a new page.
            out.append("\\page ");
        } else if (unit == attachmentCharacter || unit < 0x20) {
            // The placeholder of an attachment and the remaining control characters leave no trace
            // in the output.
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

    // Writes the body first and puts it behind the header, since the font and colour tables must
    // stand before the text but are complete only after the walk.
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
        // The lone semicolon is entry 0, the automatic colour. The document's own colours
        // therefore start at 1, which is how colorIndex counts.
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
        // Both callbacks capture this, so the visitor may not outlive the writer. They share m_out
        // and m_tableDepth, which is how a block learns whether it stands in a table.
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
        // The type is compared as well, so a value that could merely be converted to QSizeF does
        // not count as a paper size. Without one, both words are left out and the reader's default
        // applies.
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
            // A margin that is missing or not a finite number is skipped on its own; the others
            // are still written.
            bool ok = false;
            const double value = m_attributes.margin(margin.key).toDouble(&ok);
            if (ok && std::isfinite(value))
                out.append(margin.word + twips(value));
        }
        out.append('\n');
    }

    int fontIndex(const QString& family)
    {
        // Names are compared exactly, including case. Entries are only ever appended, so a number
        // already written into the body stays valid.
        for (size_t index = 0; index < m_fonts.size(); ++index)
            if (m_fonts[index] == family)
                return static_cast<int>(index);
        m_fonts.push_back(family);
        return static_cast<int>(m_fonts.size() - 1);
    }

    int colorIndex(const QColor& color)
    {
        // The comparison leaves out alpha, as RTF colours have none: two colours that differ only
        // in transparency share an entry. The result is one-based, so the first colour stored gets
        // 1.
        const QColor opaque = color.toRgb();
        for (size_t index = 0; index < m_colors.size(); ++index)
            if (m_colors[index].rgb() == opaque.rgb())
                return static_cast<int>(index + 1);
        m_colors.push_back(opaque);
        return static_cast<int>(m_colors.size());
    }

    void writeParagraphProperties(const QTextBlock& block, int tableDepth)
    {
        QByteArray& out = *m_out;
        const QTextBlockFormat format = block.blockFormat();
        // \pard and \plain reset what the previous paragraph set. That is why the code below
        // writes only what departs from the defaults, such as no word for left alignment.
        out.append("\\pard\\plain");
        if (tableDepth > 0)
            out.append("\\intbl");
        // \intbl alone means depth 1, so only nested tables need the number.
        if (tableDepth > 1)
            out.append("\\itap" + QByteArray::number(tableDepth));
        if (format.layoutDirection() == Qt::RightToLeft)
            out.append("\\rtlpar");
        const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
        if (alignment & Qt::AlignHCenter)
            out.append("\\qc");
        else if (alignment & Qt::AlignRight)
            out.append("\\qr");
        else if (alignment & Qt::AlignJustify)
            out.append("\\qj");
        // The paragraph's margin, its own indent steps and those of its list add up to one left
        // indent, as RTF has a single \li for them.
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
            // With \slmult1 the value counts in 240ths of a single line, so 150 percent becomes
            // \sl360. A height of 100 percent is the default and needs no word.
            if (format.lineHeight() != 100)
                out.append("\\sl" + number(format.lineHeight() * 240.0 / 100.0) + "\\slmult1");
            break;
        case QTextBlockFormat::MinimumHeight:
            // The sign carries the meaning: a positive \sl is a least height, a negative one an
            // exact height. A fixed height of 14 points becomes \sl-280.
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
        // Ends the last control word, so that the text after it cannot be taken for part of it.
        out.append(' ');
    }

    // Returns the control words for one run, closed by a space so that text can follow directly.
    // Calling it also enters the run's font and colours in the tables, so it has to happen before
    // the header is built.
    QByteArray characterProperties(const QTextCharFormat& format)
    {
        QByteArray words;
        const QString family = CharacterFormat::family(format);
        words.append("\\f" + QByteArray::number(family.isEmpty() ? 0 : fontIndex(family)));
        // \fs counts half points: 10.5 points become \fs21.
        words.append("\\fs" + number(CharacterFormat::pointSize(format) * 2.0));
        if (CharacterFormat::isBold(format))
            words.append("\\b");
        if (format.fontItalic())
            words.append("\\i");
        if (format.fontUnderline())
            words.append("\\ul");
        if (format.fontStrikeOut())
            words.append("\\strike");
        // Only a colour the format really sets is written; otherwise the text keeps the reader's
        // automatic colour.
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

    // Writes the marker as finished text in its own group, so its font does not reach the item.
    // The closing tab moves to the stop that writeParagraphProperties set, so that method has to
    // run first.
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
            // An anchor may be just a named target without an address; such a run is written as
            // ordinary text.
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            if (!href.isEmpty()) {
                out.append("{\\field{\\*\\fldinst{HYPERLINK \"");
                QString target = href;
                // A quotation mark would end the quoted field argument early.
                target.remove(u'"');
                appendText(out, target);
                out.append("\"}}{\\fldrslt");
            }
            // The group keeps the run's properties from leaking into the next one. For a link it
            // sits inside \fldrslt, the visible part of the field, and the two braces after it
            // close \fldrslt and \field.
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
        writeParagraphProperties(block, m_tableDepth);
        writeListMarker(block);
        writeRuns(block);
        // In a table the paragraph is left open: writeTable ends it with \par when more follows in
        // the cell, or with the cell's end mark. A \par here as well would add an empty paragraph
        // to every cell.
        if (m_tableDepth == 0)
            m_out->append("\\par\n");
    }

    // The edges of the columns in twips: the widths the document gave where it gave them, else the text width
    // of US Letter with one-inch margins shared out evenly.
    static std::vector<long long> columnEdges(const QTextTable& table)
    {
        const int columns = std::max(table.columns(), 1);
        std::vector<double> widths = wordColumnWidths(table.format(), columns);
        // 468 points are the 6.5 inches of that text width. Three columns get 156 points each,
        // with edges at 3120, 6240 and 9360 twips.
        if (widths.empty())
            widths.assign(static_cast<size_t>(columns), 468.0 / columns);
        std::vector<long long> edges;
        double right = 0;
        for (const double width : widths) {
            // The running sum is rounded, not each width, so rounding errors do not pile up
            // towards the right.
            right += width;
            edges.push_back(std::lround(right * 20.0));
        }
        return edges;
    }

    // A row's cell definitions: the merges a cell takes part in, its borders and its right edge.
    static QByteArray rowDefinition(QTextTable& table, int row, const std::vector<long long>& edges)
    {
        QByteArray out("\\trowd\\trgaph108");
        for (int column = 0; column < std::max(table.columns(), 1); ++column) {
            if (column < table.columns()) {
                // cellAt returns the same cell for every position it covers, and its row and
                // column name the top left one. A cell merged over two rows and two columns gives
                // \clvmgf\clmgf and \clvmgf\clmrg in the first row, then \clvmrg\clmgf and
                // \clvmrg\clmrg in the second.
                const QTextTableCell cell = table.cellAt(row, column);
                if (cell.rowSpan() > 1)
                    out.append(cell.row() == row ? "\\clvmgf" : "\\clvmrg");
                if (cell.columnSpan() > 1)
                    out.append(cell.column() == column ? "\\clmgf" : "\\clmrg");
            }
            // The \cellx closes one cell's definition, so merge and border words must come before
            // it. The edges need an entry for each column.
            out.append("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx"
                       + QByteArray::number(edges[static_cast<size_t>(column)]));
        }
        return out;
    }

    // A table of the body, or one nested in a cell (\itap, \nestcell and \nesttableprops, with a paragraph
    // for readers that know no nesting), its merged cells as RTF merges them.
    void writeTable(QTextTable& table)
    {
        checkCancellation();
        QByteArray& out = *m_out;
        const std::vector<long long> edges = columnEdges(table);
        ++m_tableDepth;
        const bool nested = m_tableDepth > 1;
        const QByteArray cellEnd = nested ? "\\nestcell " : "\\cell ";
        for (int row = 0; row < table.rows(); ++row) {
            // A row of an outer table is defined before its cells, a nested row after them, in the
            // \nesttableprops group at its end.
            if (!nested)
                out.append(rowDefinition(table, row, edges) + '\n');
            for (int column = 0; column < table.columns(); ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                // A position covered by a merged cell still gets an empty cell, since a row must
                // hold as many cell ends as its definition has \cellx words. The content is
                // written once, at the top left position.
                if (cell.row() != row || cell.column() != column) {
                    out.append("\\pard\\intbl" + (nested ? "\\itap" + QByteArray::number(m_tableDepth) : QByteArray())
                               + cellEnd);
                    continue;
                }
                // False while a paragraph of this cell is still open. Two paragraphs A and B thus
                // come out as A, \par, B and the cell end, with no \par before A or after B.
                bool first = true;
                TextStructure::walkCell(table, row, column,
                    {.block =
                            [this, &first](const QTextBlock& block) {
                                if (!first)
                                    m_out->append("\\par ");
                                first = false;
                                writeBlock(block);
                            },
                        .table =
                            [this, &first](QTextTable& inner) {
                                // The paragraph before the inner table ends where it begins; the inner table's
                                // last row ends itself.
                                if (!first)
                                    m_out->append("\\par ");
                                writeTable(inner);
                                first = true;
                            }});
                out.append(cellEnd);
            }
            if (nested)
                out.append("{\\*\\nesttableprops" + rowDefinition(table, row, edges) + "\\nestrow}{\\nonesttables\\par}\n");
            else
                out.append("\\row\n");
        }
        // Puts the depth back, so that blocks after an inner table belong to the outer cell again
        // and those after an outer table to the body.
        --m_tableDepth;
    }

    // The document and the attributes are held by reference and must outlive the writer.
    const QTextDocument& m_document;
    const DocumentAttributes& m_attributes;
    // Null until run points it at its local buffer; the methods that write paragraphs, runs and
    // tables use it without a check.
    QByteArray* m_out = nullptr;
    std::vector<QString> m_fonts;
    std::vector<QColor> m_colors;
    // 0 in the body, 1 in a table of the body, and one more for each table nested in a cell.
    int m_tableDepth = 0;
};

} // namespace

QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes)
{
    // Each call has a writer of its own, so font and colour numbers start afresh for every
    // document.
    return Writer(document, attributes).run();
}

} // namespace sorvane::RtfWriter
