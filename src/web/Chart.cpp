/*
 * Renders a chart as inline SVG inside a positioned div. Render writes the title and passes each
 * active, non-empty series to RenderBars or RenderPie, all drawn into the same area. Bars get a
 * value axis from AxisFor and bottom labels laid out by FitLabels. Pie slices get marks that
 * SpreadMarks moves apart before their lines and texts are drawn. Configure reads the title,
 * palette and series on top of the base component's layout properties.
 */
#include "web/Chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace web {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTitleHeight = 24;

// One decimal place for SVG coordinates and sizes.
std::string Num(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string ValueText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// The buffer holds every digit even of the largest doubles, which %.0f writes out in full.
std::string WholeText(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", value);
  return buffer;
}

std::string Text(double x, double y, const std::string& text, const char* anchor, int size,
                 const std::string& colour, const std::string& extra = {}) {
  // The label is HTML-escaped; `extra` is appended as raw attributes.
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor +
         "\" font-size=\"" + std::to_string(size) + "\" fill=\"" + colour + "\"" + extra + ">" +
         HtmlEscape(text) + "</text>";
}

// Axis labels at 10 pixels: about 6.2 pixels a character; a label turned by 45 degrees needs
// 15 pixels across so as not to touch the next one.
constexpr double kLabelCharWidth = 6.2;
constexpr double kTurnedLabelPitch = 15;
constexpr double kLevelLabelHeight = 18;

// Counts UTF-8 characters by counting each byte that is not a continuation byte (10xxxxxx).
size_t Characters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// At most `count` characters, the last an ellipsis where the text is cut; 0: the whole text.
std::string Shortened(const std::string& text, size_t count) {
  if (count == 0 || Characters(text) <= count) return text;
  size_t end = 0;
  // Stops at the byte that starts the count-th character. For "abcdef" and 4, end is 3, which
  // gives "abc" plus the ellipsis: four characters.
  for (size_t kept = 0; end < text.size(); ++end) {
    const bool starts = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts && kept++ == count - 1) break;
  }
  return text.substr(0, end) + "\u2026";
}

// How the bottom axis labels fit their slots: level when they do; otherwise turned, every
// `step`-th one written, cut to what the space below the axis holds.
struct AxisLabels {
  bool turned = false;
  size_t step = 1;
  double height = kLevelLabelHeight;
  size_t characters = 0;  // longest label written in full; 0: no limit
};

AxisLabels FitLabels(const std::vector<ChartPoint>& points, double slot, double areaHeight) {
  size_t longest = 0;
  for (const auto& point : points) longest = std::max(longest, Characters(point.label));
  AxisLabels fit;
  // Level labels may take 95% of their slot.
  if (static_cast<double>(longest) * kLabelCharWidth <= slot * 0.95) return fit;
  fit.turned = true;
  // Example: slots 5 pixels wide give a step of ceil(15 / 5) = 3, so every third label is written.
  // Slots under a pixel count as one, which caps the step at 15.
  fit.step = static_cast<size_t>(std::ceil(kTurnedLabelPitch / std::max(slot, 1.0)));
  const double room = std::max(kLevelLabelHeight, areaHeight / 3);
  // A label turned 45 degrees drops about 0.71 of its length, plus a 12-pixel margin. For example,
  // 10 characters need 10 × 6.2 × 0.71 + 12 ≈ 56 pixels.
  const double needed = static_cast<double>(longest) * kLabelCharWidth * 0.71 + 12;
  fit.height = std::min(room, needed);
  if (needed > room) {
    // Inverts `needed` for the room there is, keeping at least one character.
    fit.characters = std::max<size_t>(1, static_cast<size_t>((room - 12) / 0.71 / kLabelCharWidth));
  }
  return fit;
}

// The value axis of a bar chart: `steps` ticks above 0, `step` apart, whole numbers 1, 2 or 5
// times a power of ten, the top one at or above the highest value.
struct ValueAxis {
  double step = 1;
  int steps = 1;
  double Top() const { return step * steps; }
};

constexpr int kMostTickSteps = 5;

ValueAxis AxisFor(double highest) {
  // Non-finite values, and any highest value up to 1, get one step of 1.
  if (!std::isfinite(highest) || highest <= 1) return {};
  for (double scale = 1;; scale *= 10) {
    for (const double factor : {1.0, 2.0, 5.0}) {
      // Tries steps of 1, 2, 5, 10, 20, 50 and so on until five ticks reach the highest value. For
      // example, 37 fails at 1, 2 and 5 (37, 19 and 8 steps) and takes 10 × 4, a top of 40.
      const double steps = std::ceil(highest / (factor * scale));
      if (steps <= kMostTickSteps) return {factor * scale, static_cast<int>(steps)};
    }
  }
}

// A pie slice's mark: its text centred at height y, beside the pie on the right or the left,
// with a line from the middle of the slice's edge.
struct PieMark {
  size_t point = 0;
  double angle = 0;
  double y = 0;
  bool right = true;
};

constexpr double kMarkHeight = 12;
constexpr double kMarkDistance = 14;  // from the pie's edge
constexpr double kMarkGap = 4;        // from the pie's vertical centre line

// Moves the marks of each side apart, each at least a line from the next, within top and
// bottom (as far as they hold them): small neighbouring slices would otherwise write over one
// another.
void SpreadMarks(std::vector<PieMark>& marks, double top, double bottom) {
  for (const bool right : {true, false}) {
    std::vector<PieMark*> side;
    for (PieMark& mark : marks) {
      if (mark.right == right) side.push_back(&mark);
    }
    std::stable_sort(side.begin(), side.end(),
                     [](const PieMark* a, const PieMark* b) { return a->y < b->y; });
    // From the bottom up, each mark is pulled to at least a line above the one below it and kept
    // at or above `bottom`. Then, from the top down, each is pushed to at least a line below the
    // one above and kept at or below `top`, so the top limit wins where a side holds more than
    // fits. Example: marks at 100 and 105 end at 93 and 105.
    double lowest = bottom + kMarkHeight;
    for (auto mark = side.rbegin(); mark != side.rend(); ++mark) {
      (*mark)->y = std::min((*mark)->y, lowest - kMarkHeight);
      lowest = (*mark)->y;
    }
    double highest = top - kMarkHeight;
    for (PieMark* mark : side) {
      mark->y = std::max(mark->y, highest + kMarkHeight);
      highest = mark->y;
    }
  }
}

// The default pastel palette, used when the layout gives none.
const std::vector<Color> kPastels = {0xCCFFFF, 0xFFFFCC, 0xCCCCFF, 0x00CCCC, 0xCCCCCC, 0x999999,
                                     0x993333, 0xFF00FF, 0x0099FF, 0x9999FF, 0xFFCC99, 0x99CC00};

}  // namespace

// Returns the first series with that name, as a reference into Series that adding series may
// invalidate.
ChartSeries& Chart::SeriesNamed(const std::string& name) {
  for (auto& series : Series) {
    if (series.Name == name) return series;
  }
  throw std::logic_error("Chart " + Name() + " has no series " + name + ".");
}

void Chart::Configure(const nlohmann::json& layout) {
  Component::Configure(layout);
  // Absent keys keep their current values, and a title colour that does not parse keeps the old
  // one.
  Title = layout.value("title", Title);
  if (layout.contains("titleColor")) {
    TitleColour = ParseCssColor(layout["titleColor"].get<std::string>()).value_or(TitleColour);
  }
  // Palette colours that do not parse are skipped.
  for (const auto& colour : layout.value("palette", nlohmann::json::array())) {
    if (const auto parsed = ParseCssColor(colour.get<std::string>())) Palette.push_back(*parsed);
  }
  // Series are appended after any already held; any kind but "pie" makes a bar series.
  for (const auto& entry : layout.value("series", nlohmann::json::array())) {
    ChartSeries series;
    series.Name = entry.value("name", std::string());
    series.Type = entry.value("kind", std::string("bar")) == "pie" ? ChartSeries::Kind::Pie
                                                                   : ChartSeries::Kind::Bar;
    series.Active = entry.value("active", true);
    if (entry.contains("color")) {
      series.Colour = ParseCssColor(entry["color"].get<std::string>()).value_or(series.Colour);
    }
    Series.push_back(series);
  }
}

void Chart::Render(RenderContext& context, const Rect& box) const {
  std::string& out = context.out;
  out += "<div class=\"c-chart\" " + BoxStyle(box) + "><svg xmlns=\"http://www.w3.org/2000/svg\" " +
         "width=\"" + std::to_string(box.width) + "\" height=\"" + std::to_string(box.height) +
         "\" font-family=\"Verdana,'Liberation Sans',sans-serif\">";
  // Without a title the area starts 4 pixels down; with one, it starts below the 24-pixel title
  // line.
  int top = 4;
  if (!Title.empty()) {
    out += "<text x=\"8\" y=\"18\" font-size=\"16\" font-weight=\"bold\" fill=\"" +
           CssColor(TitleColour) + "\">" + HtmlEscape(Title) + "</text>";
    top = kTitleHeight + 4;
  }
  // Leaves 8 pixels on the left and right and 4 at the bottom, and sizes never go below zero.
  const Rect area{8, top, std::max(0, box.width - 16), std::max(0, box.height - top - 4)};
  for (const auto& series : Series) {
    if (!series.Active || series.Points.empty()) continue;
    if (series.Type == ChartSeries::Kind::Pie) {
      RenderPie(out, series, area);
    } else {
      RenderBars(out, series, area);
    }
  }
  out += "</svg></div>";
}

void Chart::RenderBars(std::string& out, const ChartSeries& series, const Rect& area) const {
  constexpr int kAxisWidth = 40;
  double highest = 0;
  // The maximum starts from 0, so negative values never raise the axis, and their bars get height
  // 0.
  for (const auto& point : series.Points) highest = std::max(highest, point.value);
  const ValueAxis axis = AxisFor(highest);
  const double plotLeft = area.left + kAxisWidth;
  const double plotWidth = std::max(1, area.width - kAxisWidth);
  const double slot = plotWidth / static_cast<double>(series.Points.size());
  const AxisLabels labels = FitLabels(series.Points, slot, area.height);
  // The bottom labels' height is taken off the plot, so the bars end above the labels.
  const double plotBottom = area.top + area.height - labels.height;
  const double plotHeight = std::max(1.0, plotBottom - area.top);
  for (int tick = 0; tick <= axis.steps; ++tick) {
    const double value = axis.step * tick;
    // The +4 puts the 10-pixel text roughly level with its tick.
    out += Text(plotLeft - 4, plotBottom - plotHeight * value / axis.Top() + 4, WholeText(value),
                "end", 10, "#494949");
  }
  for (size_t i = 0; i < series.Points.size(); ++i) {
    const ChartPoint& point = series.Points[i];
    const double height = std::max(0.0, point.value) / axis.Top() * plotHeight;
    // The bar fills the middle 70% of its slot, with 15% on either side, so `centre` is the middle
    // of the slot.
    const double x = plotLeft + slot * static_cast<double>(i) + slot * 0.15;
    out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(plotBottom - height) + "\" width=\"" +
           Num(slot * 0.7) + "\" height=\"" + Num(height) + "\" fill=\"" +
           CssColor(point.colour.value_or(series.Colour)) + "\"><title>" +
           HtmlEscape(point.label + ": " + ValueText(point.value)) + "</title></rect>";
    const double centre = x + slot * 0.35;
    if (!labels.turned) {
      out += Text(centre, plotBottom + 13, point.label, "middle", 10, "#494949");
    } else if (i % labels.step == 0) {
      // A turned label ends at the bar's centre and is rotated -45 degrees about that point, so it
      // runs down and to the left.
      const double top = plotBottom + 8;
      out += Text(centre, top, Shortened(point.label, labels.characters), "end", 10, "#494949",
                  " transform=\"rotate(-45 " + Num(centre) + " " + Num(top) + ")\"");
    }
  }
}

void Chart::RenderPie(std::string& out, const ChartSeries& series, const Rect& area) const {
  // An empty layout palette falls back to the pastels, and slice colours cycle through the chosen
  // palette.
  const std::vector<Color>& palette = Palette.empty() ? kPastels : Palette;
  double total = 0;
  for (const auto& point : series.Points) total += std::max(0.0, point.value);
  // Leaves 28 pixels between the pie and the nearer edges of the area, with a radius of at least
  // 1.
  const double radius = std::max(1.0, std::min(area.width, area.height) / 2.0 - 28);
  const double cx = area.left + area.width / 2.0;
  const double cy = area.top + area.height / 2.0;
  std::vector<PieMark> marks;
  // Slices start at the top and run clockwise, since SVG's y grows downward and the arcs use sweep
  // flag 1.
  double angle = -kPi / 2;
  for (size_t i = 0; i < series.Points.size(); ++i) {
    const ChartPoint& point = series.Points[i];
    const Color colour = point.colour.value_or(palette[i % palette.size()]);
    // Negative values count as 0, and when nothing is positive every share is 0.
    const double share = total > 0 ? std::max(0.0, point.value) / total : 0;
    const double end = angle + share * 2 * kPi;
    // A slice of nearly the whole pie is drawn as a circle, because an arc whose start and end
    // coincide draws nothing.
    if (share >= 0.9999) {
      out += "<circle cx=\"" + Num(cx) + "\" cy=\"" + Num(cy) + "\" r=\"" + Num(radius) +
             "\" fill=\"" + CssColor(colour) + "\" stroke=\"#FFFFFF\"/>";
    } else if (share > 0) {
      // The large-arc flag is 1 for slices over half the pie.
      out += "<path d=\"M" + Num(cx) + "," + Num(cy) + " L" + Num(cx + radius * std::cos(angle)) +
             "," + Num(cy + radius * std::sin(angle)) + " A" + Num(radius) + "," + Num(radius) +
             " 0 " + (end - angle > kPi ? "1" : "0") + ",1 " + Num(cx + radius * std::cos(end)) +
             "," + Num(cy + radius * std::sin(end)) + " Z\" fill=\"" + CssColor(colour) +
             "\" stroke=\"#FFFFFF\"/>";
    }
    const double middle = (angle + end) / 2;
    // Every point gets a mark, empty slices included, at the middle of its angle. A cosine of at
    // least 0 puts the mark on the right side.
    marks.push_back(
        {i, middle, cy + (radius + kMarkDistance) * std::sin(middle), std::cos(middle) >= 0});
    angle = end;
  }
  SpreadMarks(marks, area.top + kMarkHeight / 2, area.top + area.height - kMarkHeight / 2);
  for (const PieMark& mark : marks) {
    const double reach = radius + kMarkDistance;
    const double rise = mark.y - cy;
    // Puts the moved mark back on the circle of radius `reach` at its new height. A mark moved
    // past that circle's top or bottom sits kMarkGap from the centre line.
    const double across = std::max(kMarkGap, std::sqrt(std::max(0.0, reach * reach - rise * rise)));
    const double markX = mark.right ? cx + across : cx - across;
    out += "<line x1=\"" + Num(cx + radius * std::cos(mark.angle)) + "\" y1=\"" +
           Num(cy + radius * std::sin(mark.angle)) + "\" x2=\"" + Num(markX) + "\" y2=\"" +
           Num(mark.y) + "\" stroke=\"#494949\"/>";
    out += Text(markX, mark.y + 4, series.Points[mark.point].label, mark.right ? "start" : "end",
                10, "#494949");
  }
}

}  // namespace web
