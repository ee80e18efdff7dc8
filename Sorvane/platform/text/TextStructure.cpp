#include "text/TextStructure.h"

#include "text/TextAttachment.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

namespace sorvane::TextStructure {
namespace {

void walk(QTextFrame::iterator position, const QTextFrame::iterator& end, const Visitor& visitor)
{
    for (; position != end; ++position) {
        if (QTextFrame* child = position.currentFrame()) {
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

} // namespace sorvane::TextStructure
