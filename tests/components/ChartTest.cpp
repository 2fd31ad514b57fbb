/*
 * Checks the SVG that the page's Chart1 renders: the labels of the bar series' value axis, and the
 * marks and leader lines of the pie series. The fixture builds a session and a page from
 * COMPONENTS_PAGE and looks the chart up once. Svg renders the chart over its full width and
 * height into a string. Texts pulls every <text> element out with a regex, and the tests compare
 * the positions, anchors and words it returns. Each test reuses the one chart, clearing a series
 * before adding its values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "web/Chart.h"
#include "web/Page.h"
#include "web/Session.h"

namespace {

// One <text> element as Texts reads it: its x and y attributes, its text-anchor, and the words
// between its tags.
struct SvgText {
  double x = 0;
  double y = 0;
  std::string anchor;
  std::string text;
};

std::vector<SvgText> Texts(const std::string& svg) {
  // The pattern needs x, y and text-anchor as the first three attributes in that order, and no '<'
  // inside the text; any other <text> element is not returned.
  static const std::regex kText(
      "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" text-anchor=\"(\\w+)\"[^>]*>([^<]*)</text>");
  std::vector<SvgText> texts;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kText); it != std::sregex_iterator();
       ++it) {
    // Groups 1 to 4 are x, y, anchor and text, pushed in the order the elements appear in the
    // document.
    texts.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3], (*it)[4]});
  }
  return texts;
}

class ChartTest : public ::testing::Test {
 protected:
  web::Session session{"test", {}};
  web::Page page{session, COMPONENTS_PAGE};
  // This is a reference into page, so page must be declared above it; members are initialised in
  // declaration order.
  web::Chart& chart = page.Find<web::Chart>("Chart1");

  std::string Svg() {
    std::string out;
    web::RenderContext context{page, out};
    // The chart renders into its own area starting at the origin, so every coordinate in the
    // output is a chart coordinate, which the pie test compares against chart.Height.
    chart.Render(context, {0, 0, chart.Width, chart.Height});
    return out;
  }

  // Hides the bar series and shows the pie. Slices are named 'slice 0', 'slice 1' and so on in
  // order, as the pie test expects of the marks. The pie is not cleared here; the caller clears
  // it.
  void ShowPie(const std::vector<double>& values) {
    chart.SeriesNamed("Bars").Active = false;
    auto& pie = chart.SeriesNamed("Pie");
    pie.Active = true;
    for (size_t i = 0; i < values.size(); ++i) pie.Add(values[i], "slice " + std::to_string(i));
  }
};

// The value axis reads whole numbers, evenly spaced, each at the height of a bar of that value,
// and reaches at least the highest bar.
TEST_F(ChartTest, BarAxisTicksAreWholeEvenlySpacedAndWhereTheirValuesLie) {
  struct Case {
    std::vector<double> values;
    std::vector<std::string> ticks;
  };
  const Case cases[] = {
      {{0, 0}, {"0", "1"}},
      {{0, 1, 1}, {"0", "1"}},
      {{3, 1}, {"0", "1", "2", "3"}},
      {{6, 1}, {"0", "2", "4", "6"}},
      {{7}, {"0", "2", "4", "6", "8"}},
      {{12, 5}, {"0", "5", "10", "15"}},
      {{233, 20}, {"0", "50", "100", "150", "200", "250"}},
      {{4000000}, {"0", "1000000", "2000000", "3000000", "4000000"}},
  };
  for (const Case& c : cases) {
    auto& bars = chart.SeriesNamed("Bars");
    bars.Clear();
    for (double value : c.values) bars.Add(value, "day");
    const std::string svg = Svg();
    std::vector<SvgText> ticks;
    for (const SvgText& text : Texts(svg)) {
      // Only end-anchored texts count as value-axis ticks. They are read in document order, which
      // the expected lists give from 0 upwards.
      if (text.anchor == "end") ticks.push_back(text);
    }
    std::vector<std::string> read;
    for (const SvgText& tick : ticks) read.push_back(tick.text);
    EXPECT_EQ(read, c.ticks) << c.values.front();
    ASSERT_GE(ticks.size(), 2u);
    // SVG y grows downwards, so the 0 tick has the larger y, and the spacing is positive when the
    // labels climb the axis.
    const double spacing = ticks[0].y - ticks[1].y;
    EXPECT_GT(spacing, 10);
    for (size_t i = 1; i < ticks.size(); ++i) {
      EXPECT_NEAR(ticks[i - 1].y - ticks[i].y, spacing, 0.15) << c.values.front();
    }
    // A bar of a tick's value reaches the middle of that tick's label.
    std::map<std::string, double> tickMiddle;
    // A label's middle is taken as 4 above its baseline y. The map is keyed by the label's words,
    // so a bar can be found by the value written in its title.
    for (const SvgText& tick : ticks) tickMiddle[tick.text] = tick.y - 4;
    // A bar's top is its rect's y, and its title reads 'day: value'. Only a bar whose written
    // value equals some tick's words is checked; for {3, 1} both bars match ticks 3 and 1.
    static const std::regex kBar("<rect x=\"[-0-9.]+\" y=\"([-0-9.]+)\"[^>]*><title>day: ([^<]*)<");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kBar); it != std::sregex_iterator();
         ++it) {
      const auto tick = tickMiddle.find((*it)[2]);
      if (tick != tickMiddle.end()) {
        EXPECT_NEAR(std::stod((*it)[1]), tick->second, 0.15);
      }
    }
  }
}

// Marks of small slices side by side would be written over one another at the pie's edge; each
// stands a line apart from the next on its side, inside the chart, its line leading to it.
TEST_F(ChartTest, PieMarksOfSmallNeighbouringSlicesStandApart) {
  // Each leader line's end point, x2 and y2, in document order; the i-th line is matched to the
  // i-th mark.
  static const std::regex kLine("<line [^>]*x2=\"([-0-9.]+)\" y2=\"([-0-9.]+)\"");
  // Three layouts, each with runs of thin neighbouring slices: seven 1s after a 100, two runs of
  // four 1s split by two 50s, and fourteen 1s before a 200.
  for (const std::vector<double>& values : {std::vector<double>{100, 1, 1, 1, 1, 1, 1, 1},
                                            {50, 1, 1, 1, 1, 50, 1, 1, 1, 1},
                                            {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 200}}) {
    chart.SeriesNamed("Pie").Clear();
    ShowPie(values);
    const std::string svg = Svg();
    const std::vector<SvgText> marks = Texts(svg);
    std::vector<std::pair<double, double>> lineEnds;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), kLine);
         it != std::sregex_iterator(); ++it) {
      lineEnds.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    // Every slice gets exactly one mark and one line, however thin it is.
    ASSERT_EQ(marks.size(), values.size());
    ASSERT_EQ(lineEnds.size(), values.size());
    std::map<std::string, std::vector<double>> sides;
    for (size_t i = 0; i < values.size(); ++i) {
      const SvgText& mark = marks[i];
      EXPECT_EQ(mark.text, "slice " + std::to_string(i));
      // The mark's top, taken as 10 above its baseline, must not rise above the chart, and its
      // baseline must not fall below the chart's height.
      EXPECT_GE(mark.y - 10, 0) << mark.text;
      EXPECT_LE(mark.y, chart.Height) << mark.text;
      EXPECT_NEAR(lineEnds[i].first, mark.x, 0.15) << mark.text;
      // The line ends at the mark's x and 4 above its baseline, the same middle that the bar test
      // uses for ticks.
      EXPECT_NEAR(lineEnds[i].second, mark.y - 4, 0.15) << mark.text;
      // Marks are grouped by their anchor, which sets them on one side of the pie or the other.
      sides[mark.anchor].push_back(mark.y);
    }
    for (auto& [anchor, heights] : sides) {
      std::sort(heights.begin(), heights.end());
      for (size_t i = 1; i < heights.size(); ++i) {
        // On each side, the sorted baselines must stand at least 11.9 apart, so that no two labels
        // overlap.
        EXPECT_GE(heights[i] - heights[i - 1], 11.9) << anchor << " mark " << i;
      }
    }
  }
}

}  // namespace
