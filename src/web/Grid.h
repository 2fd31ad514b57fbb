#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "web/CellTable.h"
#include "web/Component.h"

namespace web {

struct GridColumn {
  std::string Title;
  int Width = 64;
  bool Visible = true;
  TextAlign Alignment = TextAlign::Center;
  bool Image = false;      // shows the grid's picture where its cell holds text; its text when
                           // the grid has no picture
  std::string ButtonText;  // the picture's text
};

// A paged grid of text cells: grid row r is counted over all pages, page p shows rows
// RowsPerPage * p to RowsPerPage * p + RowsPerPage - 1. Prev and Next change the shown page.
//
// With Sortable on, a click on a column header sorts the rows by that column, ascending; a second
// click on the same column turns the order around. Numbers and durations ("HH:MM:SS") sort by
// their value, before other text; a column whose non-empty cells are all dates ("dd/mm/yyyy"),
// all dates with times or all times of day sorts by them; empty cells stay last, so a wholly
// blank row stays below the others. Sorting moves whole rows: Cell(c, r)
// is what row r shows, and FilledRow(r) says at which row page code filled it, for data that
// page code keeps beside the grid. The cells are kept compactly (CellTable), and sorting orders
// row numbers, so that results of hundreds of thousands of rows cost little more than their text.
class Grid : public Component {
 public:
  using Component::Component;
  std::vector<GridColumn> Columns;
  int RowsPerPage = 15;
  int CurrentPage = 0;
  int ActiveRow = -1;  // selected row, counted over all pages
  int RowHeight = 22;
  bool Banded = true;
  std::string PictureUrl;
  Color HeaderColour = 0xE7E7E7;
  Color HeaderFontColour = 0x000080;
  Color SelectedColour = 0xA7C8F0;
  FontStyle CellFont;    // layout "cellFont"
  FontStyle HeaderFont;  // layout "headerFont"
  bool Sortable = false;
  int SortColumn = -1;  // the column that the rows are sorted by; -1: in the order filled
  bool SortAscending = true;

  // Empties every cell and forgets any sort: rows are filled afresh.
  void ClearCells();
  void SetTotalRows(int rows);  // keeps the cells of the rows that remain
  int TotalRows() const { return static_cast<int>(order_.size()); }
  int PageCount() const;
  // A copy, so that a cell is only ever changed through SetCell. Throws std::out_of_range.
  const std::string Cell(int column, int row) const;
  void SetCell(int column, int row, std::string_view text);  // throws std::out_of_range
  // Shows `rows` in place of every row, in the order filled, on the first page; `rows` has a
  // column for each of the grid's columns.
  void SetRows(CellTable rows);
  // The memory that the rows hold, and that they would hold as `rows` (see SetRows).
  size_t HeldBytes() const;
  static size_t HeldBytesWith(const CellTable& rows);
  int FilledRow(int row) const;  // throws std::out_of_range
  // Sorts the rows by `column` (see above) and shows the first page; the active row moves along.
  void Sort(int column, bool ascending);

  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;
  // "image:ROW" with the row on the shown page, "prev", "next", "sort:COLUMN".
  std::optional<Event> TakeEvent(std::string_view detail) override;

 private:
  int ImageColumn() const;
  // The table as wide as the grid, with the cells that it has kept.
  void FitTable();
  std::string_view Text(size_t column, int row) const;
  void RenderHeader(std::string& out) const;
  void RenderCell(std::string& out, const GridColumn& column, std::string_view text,
                  int shownRow) const;
  CellTable cells_;
  std::vector<int> order_;  // the table's row that each grid row shows
};

}  // namespace web
