#pragma once

// The order in which the writers meet a QTextDocument: paragraphs and tables as they stand in a frame, tables
// cell by cell. One walk for every writer, so that none of them loses the blocks of a nested frame.

#include <QTextFrame>

#include <functional>

class QTextBlock;
class QTextTable;

namespace sorvane::TextStructure {

struct Visitor {
    std::function<void(const QTextBlock&)> block;
    // Called for a table instead of its blocks; the visitor walks its cells with walkCell.
    std::function<void(QTextTable&)> table;
};

// Every paragraph and table of the document's root frame, in order.
void walkDocument(const QTextDocument& document, const Visitor& visitor);
// Every paragraph and table of one table cell (row and column from 0), in order.
void walkCell(QTextTable& table, int row, int column, const Visitor& visitor);

// Whether the fragment is an attachment (a picture character).
bool isAttachment(const QTextFragment& fragment);

} // namespace sorvane::TextStructure
