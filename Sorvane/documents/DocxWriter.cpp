/*
 * Turns a QTextDocument into the bytes of a Word package, a zip of small XML parts. A Writer walks
 * the document once and appends markup to one growing string, with paragraphs and tables arriving
 * through callbacks; table cells are walked with the same callbacks, so their content takes the
 * same path as the body. Two pieces of state link the steps: the list of link targets, whose
 * positions give the relationship ids, and a flag for a table that still needs a paragraph after
 * it. The relationships part is therefore built only after the walk.
 */
#include "documents/DocxWriter.h"

#include "documents/WordTableFormat.h"
#include "platform/Cancellation.h"
#include "platform/text/CharacterFormat.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextStructure.h"
#include "wordpackage/DOCXPackage.h"

#include <QColor>
#include <QRegularExpression>
#include <QSizeF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <cmath>

namespace sorvane::DocxWriter {
namespace {

const QLatin1String wordNamespace{"http://schemas.openxmlformats.org/wordprocessingml/2006/main"};
// Binds the r prefix of r:id in the main document. The .rels parts use the separate package
// namespace below, and the two are not interchangeable.
const QLatin1String relationshipsNamespace{
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships"};
const QLatin1String packageRelationshipsNamespace{
    "http://schemas.openxmlformats.org/package/2006/relationships"};
// Starts every generated part; an XML declaration is valid only at the very beginning, so nothing
// may be put before it.
const QLatin1String declaration{"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"};

// Going through an integer type also keeps decimals and exponents out of the attribute values. The
// value must be finite and fit a long, since lround gives no specified result otherwise.
QString integer(double value)
{
    // Halves away from zero, as every generated Word number is rounded.
    return QString::number(static_cast<long long>(std::lround(value)));
}

// Word measures most lengths in twentieths of a point: 72 points become 1440, and 0.5 becomes 10.
QString twips(double points)
{
    return integer(points * 20.0);
}

// Used for element text and for attribute values alike (font family, link target), so the escaping
// has to hold in both places.
QString xmlText(QStringView text)
{
    return TextStructure::escapeMarkup(text);
}

// Word wants six hex digits without the number sign: QColor(255, 128, 0) gives "#ff8000", then
// "FF8000". Any alpha is dropped.
QString hexColor(const QColor& color)
{
    return color.toRgb().name(QColor::HexRgb).mid(1).toUpper();
}

// The pattern is compiled on first use and lives until the program ends, so the returned reference
// stays valid. It matches the prefix with exactly 32 digits, upper case only.
const QRegularExpression& tokenPattern()
{
    static const QRegularExpression pattern(QStringLiteral("SRNIMAGE[0-9A-F]{32}"));
    return pattern;
}

// Good for one run(): the body and the links are only ever appended to, so a second run would
// write after the first one's output.
class Writer {
public:
    Writer(const QTextDocument& document, const DocumentAttributes& attributes)
        : m_document(document)
        , m_attributes(attributes)
    {
    }

    QByteArray run()
    {
        m_body.append(declaration);
        m_body.append(QStringLiteral("<w:document xmlns:w=\"") + wordNamespace + QStringLiteral("\" xmlns:r=\"")
                      + relationshipsNamespace + QStringLiteral("\"><w:body>"));
        TextStructure::walkDocument(m_document, visitor());
        // A document that ends with a table gets its closing paragraph here, before the section
        // properties, which must be the last element of the body.
        closeTable();
        m_body.append(sectionProperties());
        m_body.append(QLatin1String("</w:body></w:document>"));

        DOCXPackage::PartsList parts;
        DOCXPackage::appendPart(parts, QStringLiteral("[Content_Types].xml"), contentTypes());
        DOCXPackage::appendPart(parts, QStringLiteral("_rels/.rels"), packageRelationships());
        // Reads the links gathered by the walk. Built any earlier, it would lack the ids that the
        // hyperlinks in the body refer to.
        DOCXPackage::appendPart(parts, QStringLiteral("word/_rels/document.xml.rels"), documentRelationships());
        DOCXPackage::appendPart(parts, QStringLiteral("word/document.xml"), m_body);
        DOCXPackage::appendPart(parts, QStringLiteral("word/settings.xml"), settings());
        DOCXPackage::appendPart(parts, QStringLiteral("word/styles.xml"), styles());
        return DOCXPackage::makeArchive(parts);
    }

private:
    // The callbacks capture this, so a visitor must not outlive the Writer. The body and the table
    // cells both use it, which is how a table met inside a cell comes back to writeTable.
    TextStructure::Visitor visitor()
    {
        return {.block = [this](const QTextBlock& block) { writeParagraph(block); },
            .table = [this](QTextTable& table) { writeTable(table); }};
    }

    // Declares the type of each part that run() packs. A new part with a type of its own needs an
    // Override here too, or it would count as plain application/xml.
    static QString contentTypes()
    {
        return declaration
               + QStringLiteral(
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                   "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                   "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                   "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
                   "</Types>");
    }

    // The entry point of the package: a reader follows this relationship to find the main
    // document. Its target is relative to the package root, while those in documentRelationships()
    // are relative to word/.
    static QString packageRelationships()
    {
        return declaration + QStringLiteral("<Relationships xmlns=\"") + packageRelationshipsNamespace
               + QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                                "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
                                "</Relationships>");
    }

    QString documentRelationships() const
    {
        QString xml = declaration + QStringLiteral("<Relationships xmlns=\"") + packageRelationshipsNamespace
                      + QStringLiteral("\">"
                                       "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/"
                                       "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                                       "<Relationship Id=\"rIdSettings\" Type=\"http://schemas.openxmlformats.org/"
                                       "officeDocument/2006/relationships/settings\" Target=\"settings.xml\"/>");
        // The number is the position plus one, matching the size of the list that writeParagraph()
        // uses just after adding a link: the first is rIdLink1 in both places. TargetMode External
        // marks the target as lying outside the package.
        for (size_t index = 0; index < m_links.size(); ++index)
            xml += QStringLiteral("<Relationship Id=\"rIdLink") + QString::number(index + 1)
                   + QStringLiteral("\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                    "hyperlink\" Target=\"")
                   + xmlText(m_links[index]) + QStringLiteral("\" TargetMode=\"External\"/>");
        return xml + QStringLiteral("</Relationships>");
    }

    // The default tab stop of 720 twips is half an inch. Compatibility mode 15 keeps Word from
    // opening the document in the layout mode of an older version.
    static QString settings()
    {
        return declaration + QStringLiteral("<w:settings xmlns:w=\"") + wordNamespace
               + QStringLiteral("\"><w:defaultTabStop w:val=\"720\"/><w:compat><w:compatSetting "
                                "w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
                                "w:val=\"15\"/></w:compat></w:settings>");
    }

    // The defaults that paragraphs fall back on: no space after and single line spacing (240).
    // paragraphProperties() leaves out zero margins and single height, so changing these values
    // changes every paragraph that relies on them. The size is in half-points, so 24 means 12
    // points.
    static QString styles()
    {
        return declaration + QStringLiteral("<w:styles xmlns:w=\"") + wordNamespace
               + QStringLiteral("\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Helvetica\" "
                                "w:hAnsi=\"Helvetica\" w:eastAsia=\"Helvetica\" w:cs=\"Helvetica\"/><w:sz w:val=\"24\"/>"
                                "<w:szCs w:val=\"24\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
                                "w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
                                "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                                "<w:name w:val=\"Normal\"/><w:qFormat/></w:style><w:style w:type=\"table\" "
                                "w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
                                "<w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"108\" "
                                "w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
                                "</w:style></w:styles>");
    }

    // The size in points, taken only when the attribute holds a QSizeF with both sides finite and
    // from 72 to 14400 (1 to 200 inches). Otherwise the whole size falls back to US Letter: 50 x
    // 800 gives 612 x 792, not 612 x 800.
    QSizeF paperSize() const
    {
        if (m_attributes.paperSize.typeId() == QMetaType::QSizeF) {
            const QSizeF size = m_attributes.paperSize.toSizeF();
            if (std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 72
                && size.height() >= 72 && size.width() <= 14400 && size.height() <= 14400)
                return size;
        }
        return QSizeF(612, 792);
    }

    // A missing or non-numeric margin becomes 72 points. Others are held between 0 and a third of
    // the shorter side, so two opposite margins always leave at least a third of the paper for
    // text: on 612 x 792, a margin of 300 becomes 204.
    double marginOf(MarginKey key) const
    {
        bool ok = false;
        const double value = m_attributes.margin(key).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return 72;
        const QSizeF paper = paperSize();
        return std::clamp(value, 0.0, std::min(paper.width(), paper.height()) / 3.0);
    }

    // US Letter with margins of 72 points gives 12240 x 15840 and 1440 twips. The header and
    // footer distances are fixed at half an inch.
    QString sectionProperties() const
    {
        const QSizeF paper = paperSize();
        return QStringLiteral("<w:sectPr><w:pgSz w:w=\"") + twips(paper.width()) + QStringLiteral("\" w:h=\"")
               + twips(paper.height()) + QStringLiteral("\"/><w:pgMar w:top=\"") + twips(marginOf(MarginKey::top))
               + QStringLiteral("\" w:right=\"") + twips(marginOf(MarginKey::right)) + QStringLiteral("\" w:bottom=\"")
               + twips(marginOf(MarginKey::bottom)) + QStringLiteral("\" w:left=\"") + twips(marginOf(MarginKey::left))
               + QStringLiteral("\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");
    }

    // The elements are added in the order the schema sets for w:pPr (page break, bidi, spacing,
    // indent, alignment), so a new one has to go in at its proper place. With nothing to say, the
    // result is empty and no w:pPr is written.
    QString paragraphProperties(const QTextBlock& block) const
    {
        const QTextBlockFormat format = block.blockFormat();
        QString properties;
        if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            properties += QLatin1String("<w:pageBreakBefore/>");
        if (format.layoutDirection() == Qt::RightToLeft)
            properties += QLatin1String("<w:bidi/>");
        QString spacing;
        if (format.topMargin() != 0)
            spacing += QStringLiteral(" w:before=\"") + twips(format.topMargin()) + u'"';
        if (format.bottomMargin() != 0)
            spacing += QStringLiteral(" w:after=\"") + twips(format.bottomMargin()) + u'"';
        switch (format.lineHeightType()) {
        // With the auto rule, 240 stands for one line, so 150 percent becomes 360. The two cases
        // below are lengths in twips instead: 14 points become 280.
        case QTextBlockFormat::ProportionalHeight:
            spacing += QStringLiteral(" w:line=\"") + integer(format.lineHeight() * 240.0 / 100.0)
                       + QStringLiteral("\" w:lineRule=\"auto\"");
            break;
        case QTextBlockFormat::MinimumHeight:
            spacing += QStringLiteral(" w:line=\"") + twips(format.lineHeight()) + QStringLiteral("\" w:lineRule=\"atLeast\"");
            break;
        case QTextBlockFormat::FixedHeight:
            spacing += QStringLiteral(" w:line=\"") + twips(format.lineHeight()) + QStringLiteral("\" w:lineRule=\"exact\"");
            break;
        // The other types, single height among them, add no line attribute, so the default from
        // styles() applies.
        default:
            break;
        }
        if (!spacing.isEmpty())
            properties += QStringLiteral("<w:spacing") + spacing + QStringLiteral("/>");
        // The indent is a count of steps, each as wide as the document's indentWidth(): a margin
        // of 10 points and one step of 40 make 50 points, or 1000 twips.
        double left = format.leftMargin() + format.indent() * m_document.indentWidth();
        double firstLine = format.textIndent();
        // Each list level moves the text 18 points in, and a level below one counts as one. The
        // first line hangs back by 18 points to make room for the marker, replacing the block's
        // own text indent. Level two gives left 720 and hanging 360.
        if (QTextList* list = block.textList()) {
            left += std::max(1, list->format().indent()) * 18.0;
            firstLine = -18.0;
        }
        QString indent;
        if (left != 0)
            indent += QStringLiteral(" w:left=\"") + twips(left) + u'"';
        if (format.rightMargin() != 0)
            indent += QStringLiteral(" w:right=\"") + twips(format.rightMargin()) + u'"';
        // Word has two attributes for the first line, both taking positive lengths, so a negative
        // indent is turned round: -18 points become a hanging of 360.
        if (firstLine > 0)
            indent += QStringLiteral(" w:firstLine=\"") + twips(firstLine) + u'"';
        else if (firstLine < 0)
            indent += QStringLiteral(" w:hanging=\"") + twips(-firstLine) + u'"';
        if (!indent.isEmpty())
            properties += QStringLiteral("<w:ind") + indent + QStringLiteral("/>");
        // Left alignment writes nothing, as it needs no w:jc. Justified text is called "both" in
        // Word.
        const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
        if (alignment & Qt::AlignHCenter)
            properties += QLatin1String("<w:jc w:val=\"center\"/>");
        else if (alignment & Qt::AlignRight)
            properties += QLatin1String("<w:jc w:val=\"right\"/>");
        else if (alignment & Qt::AlignJustify)
            properties += QLatin1String("<w:jc w:val=\"both\"/>");
        return properties.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + properties + QStringLiteral("</w:pPr>");
    }

    // Like the paragraph properties, these follow the schema's order for w:rPr. The result is
    // never empty, since the size is always written. The Cs elements repeat bold, italic and size
    // for complex scripts such as Arabic, which ignore the plain ones.
    static QString runProperties(const QTextCharFormat& format)
    {
        QString properties;
        const QString family = xmlText(CharacterFormat::family(format));
        if (!family.isEmpty())
            properties += QStringLiteral("<w:rFonts w:ascii=\"") + family + QStringLiteral("\" w:hAnsi=\"") + family
                          + QStringLiteral("\" w:eastAsia=\"") + family + QStringLiteral("\" w:cs=\"") + family
                          + QStringLiteral("\"/>");
        if (CharacterFormat::isBold(format))
            properties += QLatin1String("<w:b/><w:bCs/>");
        if (format.fontItalic())
            properties += QLatin1String("<w:i/><w:iCs/>");
        if (format.fontStrikeOut())
            properties += QLatin1String("<w:strike/>");
        // Without a brush of its own the text gets no w:color, which leaves Word's automatic
        // colour in force instead of fixing it to black.
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
            properties += QStringLiteral("<w:color w:val=\"") + hexColor(format.foreground().color())
                          + QStringLiteral("\"/>");
        // Word counts font sizes in half-points, so 10.5 points become 21, and 10.25 is rounded to
        // the same value.
        const QString halfPoints = integer(CharacterFormat::pointSize(format) * 2.0);
        properties += QStringLiteral("<w:sz w:val=\"") + halfPoints + QStringLiteral("\"/><w:szCs w:val=\"")
                      + halfPoints + QStringLiteral("\"/>");
        if (format.fontUnderline())
            properties += QLatin1String("<w:u w:val=\"single\"/>");
        if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
            properties += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"")
                          + hexColor(format.background().color()) + QStringLiteral("\"/>");
        if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
            properties += QLatin1String("<w:vertAlign w:val=\"superscript\"/>");
        else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
            properties += QLatin1String("<w:vertAlign w:val=\"subscript\"/>");
        return QStringLiteral("<w:rPr>") + properties + QStringLiteral("</w:rPr>");
    }

    // The run content of a piece of text without tokens: text, tabs, line breaks and page breaks.
    static QString runContent(QStringView text)
    {
        QString content;
        QString pending;
        // Writes the characters gathered so far as one w:t. It has to run before each tab or break
        // to keep the order: "a", tab, "b" becomes w:t, w:tab, w:t. The preserve attribute keeps
        // spaces at either end, which would otherwise be dropped.
        const auto flush = [&] {
            if (!pending.isEmpty())
                content += QStringLiteral("<w:t xml:space=\"preserve\">") + xmlText(pending) + QStringLiteral("</w:t>");
            pending.clear();
        };
        for (const QChar character : text) {
            if (character == u'\t') {
                flush();
                content += QLatin1String("<w:tab/>");
            } else if (character == QChar::LineSeparator || character == u'\n') {
                flush();
                content += QLatin1String("<w:br/>");
            } else if (character == u'\f') {
                // A form feed (the separator between the pages of a PDF's text) starts a new page.
                flush();
                content += QLatin1String("<w:br w:type=\"page\"/>");
            } else if (character != QChar(attachmentCharacter)) {
                // Attachment characters never get here and leave no trace. A piece made up only of
                // them yields empty content, for which writeRuns() writes no run.
                pending.append(character);
            }
        }
        flush();
        return content;
    }

    // The properties are a finished w:rPr, repeated in each run. "A", a token and "B" give three
    // runs of the same look; two tokens side by side give just two, as the empty piece between
    // them is skipped.
    void writeRuns(const QString& text, const QString& properties)
    {
        // Every token gets a run of its own holding it in one w:t.
        qsizetype position = 0;
        QRegularExpressionMatchIterator matches = tokenPattern().globalMatch(text);
        const auto writeText = [&](QStringView piece) {
            const QString content = runContent(piece);
            if (!content.isEmpty())
                m_body += QStringLiteral("<w:r>") + properties + content + QStringLiteral("</w:r>");
        };
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            writeText(QStringView(text).sliced(position, match.capturedStart() - position));
            // The token needs no escaping, since the pattern admits only letters and digits.
            m_body += QStringLiteral("<w:r>") + properties + QStringLiteral("<w:t>") + match.captured()
                      + QStringLiteral("</w:t></w:r>");
            position = match.capturedEnd();
        }
        // The rest after the last token, or the whole text when there was none.
        writeText(QStringView(text).sliced(position));
    }

    void writeParagraph(const QTextBlock& block)
    {
        // This paragraph is the one that a table just before it needs, so closeTable() has nothing
        // left to add.
        m_tableOpen = false;
        m_body += QStringLiteral("<w:p>") + paragraphProperties(block);
        // The marker is plain text and a tab, not Word numbering. The tab carries the text to the
        // left indent that paragraphProperties() sets for list blocks.
        if (block.textList())
            writeRuns(TextStructure::listMarker(block) + u'\t', runProperties(block.charFormat()));
        for (auto iterator = block.begin(); !iterator.atEnd(); ++iterator) {
            const QTextFragment fragment = iterator.fragment();
            if (!fragment.isValid() || TextStructure::isAttachment(fragment))
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref().trimmed() : QString();
            // Only a target that isSafeLink() accepts as external becomes a hyperlink. The text of
            // any other anchor is still written, as ordinary runs.
            const bool link = !href.isEmpty() && TextStructure::isSafeLink(href, TextStructure::LinkTargets::external);
            if (link) {
                // Add the target first, then number the link by the new size, so that the id
                // agrees with documentRelationships(). The same address used twice gets two
                // entries.
                m_links.push_back(href);
                m_body += QStringLiteral("<w:hyperlink r:id=\"rIdLink") + QString::number(m_links.size())
                          + QStringLiteral("\">");
            }
            writeRuns(fragment.text(), runProperties(format));
            if (link)
                m_body += QLatin1String("</w:hyperlink>");
        }
        m_body += QLatin1String("</w:p>");
    }

    void writeTable(QTextTable& table)
    {
        checkCancellation();
        // Puts a paragraph between this table and one directly before it, which Word would
        // otherwise join into one.
        closeTable();
        const QSizeF paper = paperSize();
        const double textWidth = paper.width() - marginOf(MarginKey::left) - marginOf(MarginKey::right);
        // At least one column, so that sharing out the text width never divides by zero.
        const int columns = std::max(table.columns(), 1);
        // The widths the document gave, else the text width shared out evenly.
        std::vector<double> widths = wordColumnWidths(table.format(), columns);
        // For example, US Letter with margins of 72 points leaves 468 points, so three columns get
        // 156 each, or 3120 twips.
        if (widths.empty())
            widths.assign(static_cast<size_t>(columns), textWidth / columns);
        // Adds up the widths first and rounds once, so a spanning cell does not gather rounding
        // errors: three columns of 33.33 points give 667 twips each but 2000 together. The span is
        // cut off at the last column. Relies on one width for every column.
        const auto spanWidth = [&](int column, int span) {
            double width = 0;
            for (int index = column; index < std::min(column + span, columns); ++index)
                width += widths[static_cast<size_t>(index)];
            return twips(width);
        };
        // Borders are measured in eighths of a point, so 4 is a half-point line. They are the same
        // for every table, whatever its own format says.
        m_body += QLatin1String("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
                                "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
                                "</w:tblBorders></w:tblPr><w:tblGrid>");
        for (int column = 0; column < columns; ++column)
            m_body += QStringLiteral("<w:gridCol w:w=\"") + spanWidth(column, 1) + QStringLiteral("\"/>");
        m_body += QLatin1String("</w:tblGrid>");
        for (int row = 0; row < table.rows(); ++row) {
            m_body += QLatin1String("<w:tr>");
            for (int column = 0; column < table.columns(); ++column) {
                const QTextTableCell cell = table.cellAt(row, column);
                // cellAt() returns the merged cell for any position it covers, so a differing
                // column means the cell was already written in this row, with its w:gridSpan.
                if (cell.column() != column)
                    continue; // covered by a cell spanning from the left
                m_body += QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"") + spanWidth(column, cell.columnSpan())
                          + QStringLiteral("\" w:type=\"dxa\"/>");
                if (cell.columnSpan() > 1)
                    m_body += QStringLiteral("<w:gridSpan w:val=\"") + QString::number(cell.columnSpan())
                              + QStringLiteral("\"/>");
                // Word repeats a cell that spans rows in each row it covers: the first restarts
                // the merge and those below continue it. A cell two rows high gives "restart" in
                // its first row and a bare w:vMerge in the next.
                if (cell.rowSpan() > 1)
                    m_body += cell.row() == row ? QStringLiteral("<w:vMerge w:val=\"restart\"/>")
                                                : QStringLiteral("<w:vMerge/>");
                m_body += QLatin1String("</w:tcPr>");
                if (cell.row() == row) {
                    // The size before the walk shows whether the cell wrote anything. A cell that
                    // ends with a nested table ends in w:tbl, so it gets the empty paragraph too.
                    const qsizetype before = m_body.size();
                    TextStructure::walkCell(table, row, column, visitor());
                    // A cell must end with a paragraph.
                    if (m_body.size() == before || !m_body.endsWith(QLatin1String("</w:p>")))
                        m_body += QLatin1String("<w:p/>");
                    // The cell now ends with a paragraph, so a nested table needs no other. Left
                    // set, the flag would make the next closeTable() add a stray one.
                    m_tableOpen = false;
                } else {
                    // The content belongs to the first row of the merge; a continuing cell holds
                    // just the paragraph that every cell must have.
                    m_body += QLatin1String("<w:p/>");
                }
                m_body += QLatin1String("</w:tc>");
            }
            m_body += QLatin1String("</w:tr>");
        }
        m_body += QLatin1String("</w:tbl>");
        // Set last, as the cells' paragraphs clear it. The next paragraph settles it, or else
        // closeTable() does.
        m_tableOpen = true;
    }

    // Word needs a paragraph between two tables and before the end of a cell or the body. The text nearly
    // always has one after a table, and its own paragraph is written then; an empty one more would come back
    // as a paragraph of the text and grow the document on every round trip. Only where none followed is an
    // empty one (invisible enough) written.
    void closeTable()
    {
        if (m_tableOpen)
            m_body += QLatin1String("<w:p/>");
        m_tableOpen = false;
    }

    // Both are references to the caller's objects, which must outlive the Writer.
    const QTextDocument& m_document;
    const DocumentAttributes& m_attributes;
    QString m_body;
    // Link targets in order of appearance, duplicates included. The order must not change once
    // written, as the ids in the body count on it.
    std::vector<QString> m_links;
    // A table was the last thing written, with no paragraph after it yet.
    bool m_tableOpen = false;
};

} // namespace

// Each call has a Writer of its own, so link ids start again from rIdLink1 and nothing carries
// over between documents.
QByteArray write(const QTextDocument& document, const DocumentAttributes& attributes)
{
    return Writer(document, attributes).run();
}

} // namespace sorvane::DocxWriter
