/*
 * Turns a QTextDocument into one HTML string with inline styles and returns it as UTF-8. A visitor
 * hands paragraphs and tables to the writer in document order, and table cells are walked with the
 * same visitor, so nested tables and lists take the same path as top-level ones. The list element
 * now open is state shared by these methods: a paragraph opens or closes it as its list changes,
 * while a table, the end of a cell and the end of the document close it. Text and link targets are
 * escaped on their way into the string.
 */
#include "documents/HtmlWriter.h"

#include "documents/WordTableFormat.h"
#include "platform/Cancellation.h"
#include "platform/NumberFormat.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextStructure.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace sorvane::HtmlWriter {
namespace {

// Markup text, with tabs and line separators in the forms HTML shows.
QString escaped(QStringView text)
{
    // Escaping comes first, because the two replacements add an ampersand and angle brackets of
    // their own that must reach the page as markup.
    QString out = TextStructure::escapeMarkup(text);
    out.replace(u'\t', QLatin1String("&#9;"));
    out.replace(QChar(QChar::LineSeparator), QLatin1String("<br>"));
    return out;
}

// Keeps the number of points and changes only the unit, rounded to hundredths: 12.346 becomes
// 1234.6, then 1235, then 12.35.
QString px(double points)
{
    return QString::fromStdString(formatDouble(std::round(points * 100.0) / 100.0)) + QLatin1String("px");
}

// The six-digit form has no alpha, so a half-transparent colour is written as its opaque one.
// Colours held in another model, such as HSV, are converted to RGB first.
QString color(const QColor& value)
{
    return value.toRgb().name(QColor::HexRgb);
}

// A CSS font-family name in quotes, keeping only characters that cannot end the quoted name or the attribute.
QString fontFamily(const QString& family)
{
    QString name;
    for (const QChar character : family)
        if (character != u'\'' && character != u'"' && character != u'\\' && character != u';'
            && character >= u' ')
            name.append(character);
    // Single quotes, because the name ends up inside a style attribute that is itself in double
    // quotes.
    return u'\'' + name + u'\'';
}

// Builds one page per object: the output string is appended to and not cleared, so a second run
// would follow the first in the same string. It keeps a reference to the document, which must
// outlive it.
class Writer {
public:
    explicit Writer(const QTextDocument& document) : m_document(document) {}

    QByteArray run()
    {
        // Runs set their own font size, so this default governs what stands outside them, such as
        // list markers and the line an empty paragraph keeps.
        m_out.append(QLatin1String("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title></title></head>"
                                   "<body style=\"font-family:'Helvetica';font-size:12px\">\n"));
        TextStructure::walkDocument(m_document, visitor());
        // A document that ends inside a list still has its element open here.
        closeList();
        m_out.append(QLatin1String("</body></html>\n"));
        return m_out.toUtf8();
    }

private:
    // The callbacks capture this object, so a visitor must not be used after the writer is gone.
    TextStructure::Visitor visitor()
    {
        return {.block = [this](const QTextBlock& block) { writeBlock(block); },
            .table = [this](QTextTable& table) { writeTable(table); }};
    }

    void closeList()
    {
        // With no list open this does nothing, so callers need not check first.
        if (!m_list)
            return;
        m_out.append(m_listOrdered ? QLatin1String("</ol>\n") : QLatin1String("</ul>\n"));
        m_list = nullptr;
    }

    QString blockStyle(const QTextBlockFormat& format) const
    {
        // CSS reads the four margins as top, right, bottom, left. Indent levels count towards the
        // left one: a left margin of 10 and indent 2 at an indent width of 40 give 90px.
        QString style = QStringLiteral("margin:") + px(format.topMargin()) + u' ' + px(format.rightMargin()) + u' '
                        + px(format.bottomMargin()) + u' '
                        + px(format.leftMargin() + format.indent() * m_document.indentWidth());
        // The mask drops vertical flags. Left alignment writes no property and falls to the page's
        // default.
        const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
        if (alignment & Qt::AlignHCenter)
            style += QLatin1String(";text-align:center");
        else if (alignment & Qt::AlignRight)
            style += QLatin1String(";text-align:right");
        else if (alignment & Qt::AlignJustify)
            style += QLatin1String(";text-align:justify");
        if (format.textIndent() != 0)
            style += QLatin1String(";text-indent:") + px(format.textIndent());
        // The height type decides what the number means: 150 is written as 150% when proportional
        // and 18 as 18px when fixed or a minimum. Other types write nothing and keep the normal
        // line height.
        switch (format.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            style += QLatin1String(";line-height:") + QString::fromStdString(formatDouble(format.lineHeight()))
                     + u'%';
            break;
        case QTextBlockFormat::FixedHeight:
        case QTextBlockFormat::MinimumHeight:
            style += QLatin1String(";line-height:") + px(format.lineHeight());
            break;
        default:
            break;
        }
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            style += QLatin1String(";page-break-before:always");
        return style;
    }

    QString runStyle(const QTextCharFormat& format) const
    {
        QStringList parts;
        const QString family = CharacterFormat::family(format);
        if (!family.isEmpty())
            parts.append(QStringLiteral("font-family:") + fontFamily(family));
        // The size is written for each run, while a family appears only when the format names one.
        parts.append(QStringLiteral("font-size:") + px(CharacterFormat::pointSize(format)));
        if (CharacterFormat::isBold(format))
            parts.append(QStringLiteral("font-weight:bold"));
        if (format.fontItalic())
            parts.append(QStringLiteral("font-style:italic"));
        // Both lines go into one property, since a second text-decoration in the same style would
        // replace the first.
        QStringList decorations;
        if (format.fontUnderline())
            decorations.append(QStringLiteral("underline"));
        if (format.fontStrikeOut())
            decorations.append(QStringLiteral("line-through"));
        if (!decorations.isEmpty())
            parts.append(QStringLiteral("text-decoration:") + decorations.join(u' '));
        // A brush without a style still reports a colour, black by default, so testing for the
        // property alone could paint black text or a black background where none is set.
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
            parts.append(QStringLiteral("color:") + color(format.foreground().color()));
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
            parts.append(QStringLiteral("background-color:") + color(format.background().color()));
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            parts.append(QStringLiteral("vertical-align:super"));
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
            parts.append(QStringLiteral("vertical-align:sub"));
        return parts.join(u';');
    }

    // pageBreak ends the paragraph and opens the one that goes on after a form feed, on a new page.
    void writeRuns(const QTextBlock& block, const QString& pageBreak)
    {
        bool wroteAny = false;
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
            const QTextFragment fragment = iterator.fragment();
            // Skipped before wroteAny is set, so a paragraph holding nothing but attachments gets
            // the line of an empty one.
            if (!fragment.isValid() || TextStructure::isAttachment(fragment))
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            // When the target is refused, the text is still written, without the anchor around it.
            const bool link = !href.isEmpty() && TextStructure::isSafeLink(href, TextStructure::LinkTargets::externalOrAnchor);
            if (link)
                m_out.append(QStringLiteral("<a href=\"") + escaped(href.trimmed()) + QStringLiteral("\">"));
            // Text without a form feed gives one page, so the loop runs at least once. For "one",
            // form feed, "two", the second pass writes the page break between two spans; an open
            // anchor is closed before it and opened again after it, as it must not reach across
            // paragraphs.
            const QStringList pages = fragment.text().split(u'\f');
            for (qsizetype page = 0; page < pages.size(); ++page) {
                if (page > 0)
                    m_out.append((link ? QStringLiteral("</a>") : QString()) + pageBreak
                                 + (link ? QStringLiteral("<a href=\"") + escaped(href.trimmed()) + QStringLiteral("\">") : QString()));
                m_out.append(QStringLiteral("<span style=\"") + runStyle(format) + QStringLiteral("\">")
                             + escaped(pages[page]) + QStringLiteral("</span>"));
            }
            if (link)
                m_out.append(QLatin1String("</a>"));
            wroteAny = true;
        }
        // An empty paragraph keeps its line.
        if (!wroteAny)
            m_out.append(QLatin1String("<br>"));
    }

    void writeBlock(const QTextBlock& block)
    {
        QTextList* list = block.textList();
        // Neighbouring blocks of one list share an element. Any change, to another list or to
        // none, closes the old element before a new one opens.
        if (list != m_list) {
            closeList();
            if (list) {
                // Remembered for closeList, so that the end tag matches the start tag.
                m_listOrdered = TextStructure::isNumbered(*list);
                m_out.append(m_listOrdered ? QLatin1String("<ol>") : QLatin1String("<ul>"));
                m_list = list;
            }
        }
        const QString tag = list ? QStringLiteral("li") : QStringLiteral("p");
        const QString direction =
            block.blockFormat().layoutDirection() == Qt::RightToLeft ? QStringLiteral(" dir=\"rtl\"") : QString();
        const QString style = blockStyle(block.blockFormat());
        m_out.append(u'<' + tag + direction + QStringLiteral(" style=\"") + style + QStringLiteral("\">"));
        // The continuation repeats the tag, direction and style of the paragraph, so both halves
        // look alike, and adds the page break behind the style.
        writeRuns(block, QStringLiteral("</") + tag + QStringLiteral(">\n<") + tag + direction + QStringLiteral(" style=\"")
                             + style + QStringLiteral(";page-break-before:always\">"));
        m_out.append(QStringLiteral("</") + tag + QStringLiteral(">\n"));
    }

    void writeTable(QTextTable& table)
    {
        checkCancellation();
        // A table stands outside the list, so an open list element has to end before it.
        closeList();
        m_out.append(QLatin1String("<table style=\"border-collapse:collapse\">\n"));
        // With no widths to give, the column group is left out and the browser sizes the columns
        // itself.
        if (const std::vector<double> widths = wordColumnWidths(table.format(), table.columns()); !widths.empty()) {
            m_out.append(QLatin1String("<colgroup>"));
            for (const double width : widths)
                m_out.append(QStringLiteral("<col style=\"width:") + px(width) + QStringLiteral("\">"));
            m_out.append(QLatin1String("</colgroup>\n"));
        }
        for (int row = 0; row < table.rows(); ++row) {
            m_out.append(QLatin1String("<tr>"));
            for (int column = 0; column < table.columns(); ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                // cellAt returns a spanning cell for every place it covers. A cell at column 0
                // spanning two columns comes back at column 1 as well, where its own column is
                // still 0, and is skipped there.
                if (cell.row() != row || cell.column() != column)
                    continue;
                m_out.append(QLatin1String("<td style=\"border:1px solid #000000;padding:4px\""));
                if (cell.rowSpan() > 1)
                    m_out.append(QStringLiteral(" rowspan=\"") + QString::number(cell.rowSpan()) + u'"');
                if (cell.columnSpan() > 1)
                    m_out.append(QStringLiteral(" colspan=\"") + QString::number(cell.columnSpan()) + u'"');
                m_out.append(u'>');
                TextStructure::walkCell(table, row, column, visitor());
                // A list at the end of a cell must be closed inside that cell, or its end tag
                // would land in the next one.
                closeList();
                m_out.append(QLatin1String("</td>"));
            }
            m_out.append(QLatin1String("</tr>\n"));
        }
        m_out.append(QLatin1String("</table>\n"));
    }

    const QTextDocument& m_document;
    QString m_out;
    // The list whose element is open, or null. It is compared by address and not owned.
    QTextList* m_list = nullptr;
    bool m_listOrdered = false;
};

} // namespace

QByteArray write(const QTextDocument& document, const DocumentAttributes&)
{
    return Writer(document).run();
}

} // namespace sorvane::HtmlWriter
