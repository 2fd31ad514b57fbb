#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace
