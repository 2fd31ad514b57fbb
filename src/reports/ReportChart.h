#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Settings.h"

namespace reports {

// What a report's chart shows after a run: one point per grid row, from the first row of the
// whole grid on, at most a page of rows for a pie and one fewer for bars.
struct ChartPlan {
  enum class Kind { Pie, Bar };
  bool visible = false;  // only pie (Type 1) and bar (Type 2) charts show
  Kind kind = Kind::Pie;
  std::string title;
  struct Point {
    double value = 0;
    std::string label;
  };
  std::vector<Point> points;
};

// The text of a grid cell by column and row, both counted from 0; nothing where the grid has no
// such cell.
using GridCellReader = std::function<std::optional<std::string>(int column, int row)>;

// Reads section Chart: Type, X and Y (grid columns counted from 1) and Title (default "Chart").
// A row whose value text is no whole number, or whose cells do not exist, adds no point.
ChartPlan PlanReportChart(const base::IniFile& definition, int rowsPerPage,
                          const GridCellReader& cell);

}  // namespace reports
