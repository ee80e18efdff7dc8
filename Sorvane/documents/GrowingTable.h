#pragma once

// A QTextTable filled row by row while a reader learns its rows. Qt works out a table's whole grid again after
// every change to its rows, so a table grown one row at a time costs the square of its rows; here rows are
// added in batches that double, and those left over are removed once the table is complete. Merged cells are
// merged then too, when every row is known.

#include <vector>

class QTextCursor;
class QTextTable;
class QTextTableFormat;

namespace sorvane {

class GrowingTable {
public:
    // Inserts a table of one row and that many columns (at least one) at the cursor.
    GrowingTable(QTextCursor& cursor, int columns, const QTextTableFormat& format);

    QTextTable& table() const { return *m_table; }
    // The rows in use; the last of them is the row being filled.
    int rows() const { return m_rows; }
    int columns() const;

    // Takes the next row into use.
    void appendRow();
    // Adds columns at the right of every row.
    void appendColumns(int count);
    // Notes a cell that covers more than its own place; it is merged in finish().
    void merge(int row, int column, int rowSpan, int columnSpan);
    // Removes the rows added ahead and not used, and merges the cells noted. The table then holds what the
    // document gave it; nothing may be added afterwards.
    void finish();

private:
    struct Merge {
        int row, column, rowSpan, columnSpan;
    };

    QTextTable* m_table = nullptr;
    int m_rows = 1;
    std::vector<Merge> m_merges;
};

} // namespace sorvane
