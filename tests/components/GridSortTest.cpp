#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "web/CellTable.h"
#include "web/Grid.h"

namespace {

using Cells = std::vector<std::string>;

// A grid of one column holding `cells` and then the blank row that every result grid ends with.
class GridSortTest : public ::testing::Test {
 protected:
  web::Grid grid{"g"};

  void Fill(const Cells& cells) {
    grid.Columns.assign(2, web::GridColumn{});
    grid.ClearCells();
    grid.SetTotalRows(static_cast<int>(cells.size()) + 1);
    for (size_t r = 0; r < cells.size(); ++r) {
      grid.SetCell(0, static_cast<int>(r), cells[r]);
      grid.SetCell(1, static_cast<int>(r), "row " + std::to_string(r));
    }
  }

  // The first column of every row, the blank row's included.
  Cells Sorted(bool ascending) {
    grid.Sort(0, ascending);
    Cells shown;
    for (int r = 0; r < grid.TotalRows(); ++r) shown.push_back(grid.Cell(0, r));
    return shown;
  }
};

TEST_F(GridSortTest, NumbersBeyondADoubleSortAsText) {
  const std::string huge = "1" + std::string(400, '0');
  for (const Cells& cells : {Cells{huge, "5", "abc"}, Cells{"-" + huge, "5", "abc"},
                             Cells{huge + ":00:00", "01:00:00", "abc"}}) {
    Fill(cells);
    EXPECT_EQ(Sorted(true), (Cells{cells[1], cells[0], "abc", ""}));
  }
}

// Dates read day first, so as text 02/11 would come after 01/12.
TEST_F(GridSortTest, ColumnsOfDatesOrTimesSortByThemAndTheBlankRowStaysLast) {
  struct Case {
    Cells cells;
    Cells ascending;
  };
  const Case cases[] = {
      {{"02/11/2015", "01/12/2015", "", "01/11/2015", "31/10/2016"},
       {"01/11/2015", "02/11/2015", "01/12/2015", "31/10/2016", "", ""}},
      {{"01/12/2015 09:00:00", "02/11/2015 17:30:00", "02/11/2015 08:05:00"},
       {"02/11/2015 08:05:00", "02/11/2015 17:30:00", "01/12/2015 09:00:00", ""}},
      {{"01/12/2015 09:00", "02/11/2015 17:30"}, {"02/11/2015 17:30", "01/12/2015 09:00", ""}},
      {{"17:00", "09:00:30", "08:30"}, {"08:30", "09:00:30", "17:00", ""}},
      // Not all dates: text, as before.
      {{"02/11/2015", "01/12/2015", "none"}, {"01/12/2015", "02/11/2015", "none", ""}},
      {{"02/11/2015", "01/12/2015", "32/01/2015"}, {"01/12/2015", "02/11/2015", "32/01/2015", ""}},
  };
  for (const Case& c : cases) {
    Fill(c.cells);
    EXPECT_EQ(Sorted(true), c.ascending) << c.cells.front();
    Cells descending(c.ascending.rbegin(), c.ascending.rend());  // empty cells still last
    std::stable_partition(descending.begin(), descending.end(),
                          [](const std::string& cell) { return !cell.empty(); });
    EXPECT_EQ(Sorted(false), descending) << c.cells.front();
    EXPECT_EQ(grid.Cell(1, grid.TotalRows() - 1), "") << "the blank row stays last";
  }
}

// Cells of every length keep their bytes, whichever way they came in: lengths of 128 bytes and
// more take further length bytes, and a NUL or a multi-byte letter is text like any other.
TEST(CellTableTest, KeepsEveryCellsBytesThroughRowsAddedAndCellsSetAgain) {
  const Cells texts = {"",
                       "a",
                       std::string(127, 'x'),
                       std::string(128, 'y'),
                       std::string(16384, 'z'),
                       std::string("nul\0inside", 11),
                       "S\u00f8ren"};
  web::CellTable table(texts.size());
  table.AddRow(texts);
  table.AddEmptyRows(2);
  table.AddRow({"short"});  // the rest of the row is empty
  ASSERT_EQ(table.Rows(), 4u);
  for (size_t c = 0; c < texts.size(); ++c) {
    EXPECT_EQ(table.Cell(c, 0), texts[c]) << c;
    EXPECT_EQ(table.Cell(c, 1), "");
  }
  EXPECT_EQ(table.Cell(0, 3), "short");
  EXPECT_EQ(table.Cell(6, 3), "");
  table.SetCell(3, 1, "set");  // one empty row changes, the other stays empty
  table.SetCell(4, 0, "shorter");
  EXPECT_EQ(table.Cell(3, 1), "set");
  EXPECT_EQ(table.Cell(3, 2), "");
  EXPECT_EQ(table.Cell(4, 0), "shorter");
  EXPECT_EQ(table.Cell(5, 0), texts[5]);
  EXPECT_THROW(table.Cell(7, 0), std::out_of_range);
  EXPECT_THROW(table.Cell(0, 4), std::out_of_range);
  table.Truncate(1);
  EXPECT_EQ(table.Rows(), 1u);
}

// A report's rows arrive as a whole table; sorting orders row numbers, so every row keeps its
// cells and where it was filled, and the blank row stays last.
TEST(GridRowsTest, ATableOfRowsShowsAndSortsAsCellsSetOneByOne) {
  const std::vector<Cells> rows = {
      {"12", "02/11/2015", "09:00", "00:10:00", "beta"},
      {"-3.5", "01/12/2015", "17:30:05", "01:00:00", "Alpha"},
      {"100", "31/10/2015", "08:00", "00:00:59", std::string(300, 'a')},
      {"", "", "", "", ""}};
  web::Grid byCells("cells");
  web::Grid byTable("table");
  for (web::Grid* grid : {&byCells, &byTable}) grid->Columns.assign(5, web::GridColumn{});
  byCells.SetTotalRows(4);
  web::CellTable table(5);
  for (size_t r = 0; r < rows.size(); ++r) {
    table.AddRow(rows[r]);
    for (int c = 0; c < 5; ++c) byCells.SetCell(c, static_cast<int>(r), rows[r][c]);
  }
  byTable.SetRows(std::move(table));
  const std::vector<std::vector<int>> ascending = {
      {1, 0, 2, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {1, 2, 0, 3}};
  for (int column = 0; column < 5; ++column) {
    for (web::Grid* grid : {&byCells, &byTable}) {
      grid->Sort(column, true);
      for (int r = 0; r < 4; ++r) {
        const int filled = ascending[column][r];
        EXPECT_EQ(grid->FilledRow(r), filled) << grid->Name() << " column " << column;
        for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->Cell(c, r), rows[filled][c]);
      }
      grid->Sort(column, false);
      EXPECT_EQ(grid->FilledRow(0), ascending[column][2]);
      EXPECT_EQ(grid->FilledRow(3), 3);
    }
  }
  byTable.SetCell(4, 0, "changed");  // the row shown first, wherever it was filled
  EXPECT_EQ(byTable.Cell(4, 0), "changed");
  EXPECT_THROW(byTable.SetRows(web::CellTable(4)), std::invalid_argument);
}

}  // namespace
