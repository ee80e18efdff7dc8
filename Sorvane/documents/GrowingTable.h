#pragma once

// A QTextTable filled row by row while a reader learns its rows, for the RTF and DOC readers. Qt works out a
// table's whole grid again after every change to its rows, so a table grown one row at a time costs the square
// of its rows; here rows are added in batches that double, and those left over are removed once the table is
// complete. The cells go onto a grid of the cell edges the rows define (a cell whose edges take in several
// columns of other rows covers them), and merged cells are merged once every row is known.

#include <cstddef>
#include <vector>

class QTextCursor;
class QTextTable;
class QTextTableFormat;

namespace sorvane {

// How a cell of a row definition joins its neighbours: as the first of merged cells, as one continuing them,
// or not at all.
enum class CellMerge { none, first, continued };

// One cell of a row definition: its right edge (twips from the table's left edge) and its merges.
struct CellDefinition {
    int boundary = 0;
    CellMerge vertical = CellMerge::none;
    CellMerge horizontal = CellMerge::none;
};

class GrowingTable {
public:
    // Inserts a table of one row at the cursor, of that many columns (at least one); the grid holds at most
    // maximumColumns, further cells go into its last column.
    GrowingTable(QTextCursor& cursor, int columns, const QTextTableFormat& format, int maximumColumns);

    QTextTable& table() const { return *m_table; }
    // The rows in use; the last of them is the row being filled.
    int rows() const { return m_rows; }
    int columns() const;

    // Begins the row being filled (the first, or one taken into use by appendRow): with the definition when it
    // comes before the row's cells, so they are placed on the grid; empty when it is not known yet.
    void startRow(const std::vector<CellDefinition>& definition);
    // The grid column of the row's cell of that index (from 0), adding columns for cells beyond the definition.
    int columnOfCell(std::size_t index);
    // Ends the row being filled. A definition that comes only now (with the row's cells placed one column
    // each) gives their merges.
    void finishRow(const std::vector<CellDefinition>& lateDefinition);
    // Takes the next row into use.
    void appendRow();
    // Removes the rows added ahead and not used, merges the cells the definitions join and keeps the grid's
    // column widths (when the rows defined them) for the writers. Nothing may be added afterwards.
    void finish();

private:
    // A cell as the grid places it: its first column, how many it covers (0: joined to the cell before it) and
    // how it merges down.
    struct PlacedCell {
        int column = 0;
        int span = 1;
        CellMerge vertical = CellMerge::none;
    };

    int gridColumn(int boundary);
    void splitColumn(int column, int boundary);
    static bool continuesAt(const std::vector<PlacedCell>& row, int column);

    QTextTable* m_table = nullptr;
    int m_rows = 1;
    int m_maximumColumns = 1;
    // The right edges of the grid's columns (twips); the cells of the row being filled and of those before.
    std::vector<int> m_grid;
    std::vector<PlacedCell> m_cells;
    bool m_rowPlaced = false;
    bool m_rowFinished = false;
    std::vector<std::vector<PlacedCell>> m_placedRows;
};

} // namespace sorvane
