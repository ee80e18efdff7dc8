#include "documents/GrowingTable.h"

#include "documents/WordTableFormat.h"

#include <QTextCursor>
#include <QTextTable>

#include <algorithm>
#include <cstdlib>

namespace sorvane {

namespace {

// Cell edges less than a point apart are one edge of the grid.
constexpr int sameEdge = 20;

} // namespace

GrowingTable::GrowingTable(QTextCursor& cursor, int columns, const QTextTableFormat& format, int maximumColumns)
    : m_table(cursor.insertTable(1, std::clamp(columns, 1, std::max(1, maximumColumns)), format))
    , m_maximumColumns(std::max(1, maximumColumns))
{
}

int GrowingTable::columns() const
{
    return m_table->columns();
}

void GrowingTable::startRow(const std::vector<CellDefinition>& definition)
{
    m_cells.clear();
    m_rowPlaced = !definition.empty();
    m_rowFinished = false;
    int left = 0;
    for (const CellDefinition& cell : definition) {
        const int right = std::max(cell.boundary, left + 1);
        const int start = gridColumn(left);
        const int end = gridColumn(right);
        m_cells.push_back(PlacedCell{start, std::max(1, end - start), cell.vertical});
        left = right;
    }
    // Cells joined across cover the columns of those they join, which keep their places until the merge takes
    // their content in.
    for (std::size_t index = definition.size(); index-- > 1;)
        if (definition[index].horizontal == CellMerge::continued) {
            PlacedCell& joining = m_cells[index - 1];
            joining.span = std::max(joining.span, m_cells[index].column + m_cells[index].span - joining.column);
            m_cells[index].span = 0;
        }
}

int GrowingTable::columnOfCell(std::size_t index)
{
    int column = 0;
    if (index < m_cells.size()) {
        column = m_cells[index].column;
    } else {
        // More cells than the definition gave, or no definition: one more column each.
        const int after = m_cells.empty() ? 0 : m_cells.back().column + std::max(1, m_cells.back().span);
        column = std::min(after + static_cast<int>(index - m_cells.size()), m_maximumColumns - 1);
    }
    if (column >= m_table->columns())
        m_table->appendColumns(column + 1 - m_table->columns());
    return column;
}

void GrowingTable::finishRow(const std::vector<CellDefinition>& lateDefinition)
{
    if (m_rowFinished)
        return;
    if (!m_rowPlaced && !lateDefinition.empty()) {
        m_cells.clear();
        for (std::size_t index = 0; index < lateDefinition.size(); ++index)
            m_cells.push_back(PlacedCell{static_cast<int>(index), 1, lateDefinition[index].vertical});
    }
    m_placedRows.push_back(m_cells);
    m_rowFinished = true;
}

void GrowingTable::appendRow()
{
    if (!m_rowFinished)
        finishRow({});
    if (m_rows == m_table->rows())
        m_table->appendRows(std::max(m_rows, 8));
    ++m_rows;
    m_cells.clear();
    m_rowPlaced = false;
    m_rowFinished = false;
}

// The grid column whose left edge is at the boundary, splitting a column or adding one on the right where the
// grid has no edge there yet.
int GrowingTable::gridColumn(int boundary)
{
    if (boundary <= 0)
        return 0;
    const bool full = static_cast<int>(m_grid.size()) >= m_maximumColumns;
    for (std::size_t index = 0; index < m_grid.size(); ++index) {
        if (std::abs(m_grid[index] - boundary) <= sameEdge)
            return static_cast<int>(index) + 1;
        if (m_grid[index] > boundary) {
            if (!full)
                splitColumn(static_cast<int>(index), boundary);
            return static_cast<int>(index) + 1;
        }
    }
    if (full)
        return static_cast<int>(m_grid.size());
    m_grid.push_back(boundary);
    const int needed = static_cast<int>(m_grid.size());
    if (m_table->columns() < needed)
        m_table->appendColumns(needed - m_table->columns());
    return needed;
}

// An edge inside a column of the grid: the column becomes two, and the cells of the rows already placed that
// covered it cover both.
void GrowingTable::splitColumn(int column, int boundary)
{
    m_grid.insert(m_grid.begin() + column, boundary);
    m_table->insertColumns(column + 1, 1);
    const auto widen = [column](PlacedCell& cell) {
        if (cell.column > column)
            ++cell.column;
        else if (cell.span > 0 && cell.column + cell.span > column)
            ++cell.span;
    };
    for (std::vector<PlacedCell>& row : m_placedRows)
        std::for_each(row.begin(), row.end(), widen);
    std::for_each(m_cells.begin(), m_cells.end(), widen);
}

bool GrowingTable::continuesAt(const std::vector<PlacedCell>& row, int column)
{
    return std::any_of(row.begin(), row.end(),
        [column](const PlacedCell& cell) { return cell.column == column && cell.vertical == CellMerge::continued; });
}

void GrowingTable::finish()
{
    if (!m_rowFinished)
        finishRow({});
    if (m_table->rows() > m_rows)
        m_table->removeRows(m_rows, m_table->rows() - m_rows);
    // A cell that begins a vertical merge takes in the continuing cells below it in the same column.
    const int rows = std::min(m_rows, static_cast<int>(m_placedRows.size()));
    for (int row = 0; row < rows; ++row)
        for (const PlacedCell& cell : m_placedRows[static_cast<std::size_t>(row)]) {
            if (cell.span == 0 || cell.vertical == CellMerge::continued || cell.column >= m_table->columns())
                continue;
            int rowSpan = 1;
            if (cell.vertical == CellMerge::first)
                while (row + rowSpan < rows && continuesAt(m_placedRows[static_cast<std::size_t>(row + rowSpan)], cell.column))
                    ++rowSpan;
            const int columnSpan = std::min(cell.span, m_table->columns() - cell.column);
            if (rowSpan == 1 && columnSpan == 1)
                continue;
            // A cell already merged into another stays where that merge put it.
            const QTextTableCell placed = m_table->cellAt(row, cell.column);
            if (placed.row() == row && placed.column() == cell.column && placed.rowSpan() == 1 && placed.columnSpan() == 1)
                m_table->mergeCells(row, cell.column, rowSpan, columnSpan);
        }
    if (!m_grid.empty() && static_cast<int>(m_grid.size()) == m_table->columns()) {
        QTextTableFormat format = m_table->format();
        std::vector<double> widths;
        int left = 0;
        for (const int boundary : m_grid) {
            widths.push_back((boundary - left) / 20.0);
            left = boundary;
        }
        setWordColumnWidths(format, widths);
        m_table->setFormat(format);
    }
}

} // namespace sorvane
