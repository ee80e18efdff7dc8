#include "documents/GrowingTable.h"

#include <QTextCursor>
#include <QTextTable>

#include <algorithm>

namespace sorvane {

GrowingTable::GrowingTable(QTextCursor& cursor, int columns, const QTextTableFormat& format)
    : m_table(cursor.insertTable(1, std::max(1, columns), format))
{
}

int GrowingTable::columns() const
{
    return m_table->columns();
}

void GrowingTable::appendRow()
{
    if (m_rows == m_table->rows())
        m_table->appendRows(std::max(m_rows, 8));
    ++m_rows;
}

void GrowingTable::appendColumns(int count)
{
    m_table->appendColumns(count);
}

void GrowingTable::merge(int row, int column, int rowSpan, int columnSpan)
{
    if (rowSpan > 1 || columnSpan > 1)
        m_merges.push_back({row, column, rowSpan, columnSpan});
}

void GrowingTable::finish()
{
    if (m_table->rows() > m_rows)
        m_table->removeRows(m_rows, m_table->rows() - m_rows);
    for (const Merge& merge : m_merges) {
        const int rowSpan = std::min(merge.rowSpan, m_rows - merge.row);
        const int columnSpan = std::min(merge.columnSpan, m_table->columns() - merge.column);
        // A cell already merged into another stays where that merge put it.
        const QTextTableCell cell = m_table->cellAt(merge.row, merge.column);
        if (cell.row() == merge.row && cell.column() == merge.column && cell.rowSpan() == 1 && cell.columnSpan() == 1)
            m_table->mergeCells(merge.row, merge.column, rowSpan, columnSpan);
    }
    m_merges.clear();
}

} // namespace sorvane
