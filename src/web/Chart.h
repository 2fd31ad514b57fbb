#pragma once
#include <optional>
#include <string>
#include <vector>

#include "web/Component.h"

namespace web {

struct ChartPoint {
  double value = 0;
  std::string label;
  std::optional<Color> colour;  // none: the series' colour (bars) or the next palette colour (pie)
};

struct ChartSeries {
  enum class Kind { Bar, Pie };
  std::string Name;
  Kind Type = Kind::Bar;
  bool Active = true;
  Color Colour = 0x8DB3E3;
  std::vector<ChartPoint> Points;

  void Clear() { Points.clear(); }
  void Add(double value, const std::string& label, std::optional<Color> colour = std::nullopt) {
    Points.push_back({value, label, colour});
  }
};

// A chart drawn as SVG: its active series, bars or pie slices, with labels and a title.
class Chart : public Component {
 public:
  using Component::Component;
  std::string Title;
  Color TitleColour = 0x800000;
  std::vector<Color> Palette;
  std::vector<ChartSeries> Series;

  ChartSeries& SeriesNamed(const std::string& name);  // throws std::logic_error

  void Configure(const nlohmann::json& layout) override;
  void Render(RenderContext& context, const Rect& box) const override;

 private:
  void RenderBars(std::string& out, const ChartSeries& series, const Rect& area) const;
  void RenderPie(std::string& out, const ChartSeries& series, const Rect& area) const;
};

}  // namespace web
