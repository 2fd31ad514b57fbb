/*
 * Checks how PlanReportChart turns a definition's [Chart] section and a grid reader into a visible
 * flag, a kind (pie or bar), a title and labelled points. The fixture writes the section to a
 * definition file and hands in a reader shaped like the result grid, so each test only varies the
 * section text, the row count and the value text.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "reports/ReportChart.h"

namespace {

using Kind = reports::ChartPlan::Kind;

// A grid of `rows` result rows and the empty row after them: column 0 the label "rN", column 1
// the value N, column 2 the text `valueText`.
class ChartFixture : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"report-chart"};

  // X and Y are 1-based columns: X=1 reads column 0 ("r1", "r2", ...) and Y=2 reads column 1 (1,
  // 2, ...). The reader returns nullopt outside columns 0..16 and rows 0..rows. It returns an
  // empty string for row `rows`, which stands for the grid's trailing blank row. 15 is the point
  // limit passed in.
  reports::ChartPlan Plan(const std::string& chart, int rows, const std::string& valueText = "") {
    const std::string path = folder.Path() + "VR/rpt/1.txt";
    testsupport::WriteFile(path, "[Chart]\n" + chart);
    return reports::PlanReportChart(base::IniFile(path), 15,
                                    [&](int column, int row) -> std::optional<std::string> {
                                      if (column < 0 || column > 16 || row < 0 || row > rows)
                                        return std::nullopt;
                                      if (row == rows) return std::string();
                                      if (column == 0) return "r" + std::to_string(row + 1);
                                      if (column == 1) return std::to_string(row + 1);
                                      return column == 2 ? valueText : std::string();
                                    });
  }

  static std::vector<std::string> Labels(const reports::ChartPlan& plan) {
    std::vector<std::string> labels;
    for (const auto& point : plan.points) labels.push_back(point.label);
    return labels;
  }
};

// With three rows each one becomes a slice, and the third slice's value is read from column 1 as
// 3.
TEST_F(ChartFixture, PieOfThreeRows) {
  const auto plan = Plan("Type=1\nX=1\nY=2\nTitle=Calls\n", 3);
  EXPECT_TRUE(plan.visible);
  EXPECT_EQ(plan.kind, Kind::Pie);
  EXPECT_EQ(plan.title, "Calls");
  EXPECT_EQ(Labels(plan), (std::vector<std::string>{"r1", "r2", "r3"}));
  EXPECT_EQ(plan.points[2].value, 3.0);
}

// The same limit of 15 keeps 15 slices for a pie but only 14 bars, so a bar chart stops one row
// earlier.
TEST_F(ChartFixture, TwentyRowsGiveFifteenSlicesOrFourteenBars) {
  const auto pie = Plan("Type=1\nX=1\nY=2\n", 20);
  ASSERT_EQ(pie.points.size(), 15u);
  EXPECT_EQ(pie.points.front().label, "r1");
  EXPECT_EQ(pie.points.back().label, "r15");
  const auto bars = Plan("Type=2\nX=1\nY=2\n", 20);
  EXPECT_EQ(bars.kind, Kind::Bar);
  ASSERT_EQ(bars.points.size(), 14u);
  EXPECT_EQ(bars.points.back().label, "r14");
}

// Only whole numbers become points. A fraction, a time, letters or a value beyond int range
// (99999999999) drop every point, while the chart stays visible with the default title. Blanks
// around a number are trimmed, so " 7 " still gives all 5 points.
TEST_F(ChartFixture, ValuesThatAreNoWholeNumberGiveNoPoints) {
  for (const char* text : {"12.5", "00:01:05", "abc", "99999999999"}) {
    const auto plan = Plan("Type=2\nX=1\nY=3\n", 5, text);
    EXPECT_TRUE(plan.visible) << text;
    EXPECT_EQ(plan.title, "Chart") << text;
    EXPECT_TRUE(plan.points.empty()) << text;
  }
  EXPECT_EQ(Plan("Type=2\nX=1\nY=3\n", 5, " 7 ").points.size(), 5u);
}

// A missing Title key falls back to "Chart", but an empty value stays empty.
TEST_F(ChartFixture, TitleMissingOrEmpty) {
  EXPECT_EQ(Plan("Type=1\nX=1\nY=2\n", 3).title, "Chart");
  EXPECT_EQ(Plan("Type=1\nX=1\nY=2\nTitle=\n", 3).title, "");
}

// A missing X gives no points, and so does Y=18, which is past the reader's 17 columns. With X=Y=2
// both labels and values come from column 1, so the labels are "1" and "2".
TEST_F(ChartFixture, MissingColumnsAndSameColumnForBoth) {
  EXPECT_TRUE(Plan("Type=1\nY=2\n", 3).points.empty());
  EXPECT_TRUE(Plan("Type=1\nX=1\nY=18\n", 3).points.empty());
  const auto same = Plan("Type=1\nX=2\nY=2\n", 2);
  EXPECT_EQ(Labels(same), (std::vector<std::string>{"1", "2"}));
}

// Only Type 1 (pie) and Type 2 (bar) make a visible chart. An empty section, 0, 3 and -1 all hide
// it.
TEST_F(ChartFixture, OnlyPieAndBarChartsShow) {
  for (const char* chart : {"", "Type=0\nX=1\nY=2\n", "Type=3\nX=1\nY=2\n", "Type=-1\n"}) {
    EXPECT_FALSE(Plan(chart, 3).visible) << chart;
  }
}

}  // namespace
