/*
 * Walks a document's frames in order, handing blocks and tables to a visitor, and provides helpers
 * for fragments, list markers, links and markup escaping. The walk does not enter tables: a
 * visitor that wants their content calls walkCell, which runs the same walk over one cell.
 * escapeMarkup drops the attachment character, so attachments have to be recognised with
 * isAttachment before their text is escaped.
 */
#include "platform/text/TextStructure.h"

#include "platform/text/TextAttachment.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace sorvane::TextStructure {
namespace {

void walk(QTextFrame::iterator position, const QTextFrame::iterator& end, const Visitor& visitor)
{
    for (; position != end; ++position) {
        if (QTextFrame* child = position.currentFrame()) {
            // Tables must be tested for first, since a table is a frame too and would otherwise be
            // flattened into its cells' blocks like any other child frame.
            if (auto* table = qobject_cast<QTextTable*>(child))
                visitor.table(*table);
            else
                walk(child->begin(), child->end(), visitor);
        } else if (const QTextBlock block = position.currentBlock(); block.isValid()) {
            visitor.block(block);
        }
    }
}

} // namespace

void walkDocument(const QTextDocument& document, const Visitor& visitor)
{
    QTextFrame* root = document.rootFrame();
    walk(root->begin(), root->end(), visitor);
}

void walkCell(QTextTable& table, int row, int column, const Visitor& visitor)
{
    const QTextTableCell cell = table.cellAt(row, column);
    walk(cell.begin(), cell.end(), visitor);
}

bool isAttachment(const QTextFragment& fragment)
{
    return TextAttachment::fromFormat(fragment.charFormat()).has_value();
}

bool isNumbered(const QTextList& list)
{
    switch (list.format().style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

QString listMarker(const QTextBlock& block)
{
    QTextList* list = block.textList();
    if (list && isNumbered(*list))
        return list->itemText(block);
    // Also the result for a block in no list, so a bullet does not prove that the block is a list
    // item.
    return QStringLiteral("\u2022");
}

bool isSafeLink(const QString& href, LinkTargets allowed)
{
    // Trimming and lower-casing serve the comparison only: " MAILTO:x" passes, while a relative
    // path fails.
    const QString lower = href.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
           || lower.startsWith(QLatin1String("mailto:"))
           || (allowed == LinkTargets::externalOrAnchor && lower.startsWith(u'#'));
}

QString escapeMarkup(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        const char16_t unit = character.unicode();
        // A valid pair is copied whole, and the extra increment keeps its low half from being seen
        // as a lone surrogate.
        if (character.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            out.append(character);
            out.append(text[++index]);
            continue;
        }
        // XML does not allow lone surrogates, U+FFFE, U+FFFF or most control characters. Carriage
        // returns go too: "a\r\n<b" becomes "a\n&lt;b".
        if (character.isSurrogate() || unit == 0xFFFE || unit == 0xFFFF || unit == attachmentCharacter
            || (unit < 0x20 && unit != u'\t' && unit != u'\n'))
            continue;
        switch (unit) {
        case u'&':
            out.append(QLatin1String("&amp;"));
            break;
        case u'<':
            out.append(QLatin1String("&lt;"));
            break;
        case u'>':
            out.append(QLatin1String("&gt;"));
            break;
        // Lets the result stand inside a double-quoted attribute; apostrophes stay as they are, so
        // single quotes will not do.
        case u'"':
            out.append(QLatin1String("&quot;"));
            break;
        default:
            out.append(character);
        }
    }
    return out;
}

} // namespace sorvane::TextStructure
