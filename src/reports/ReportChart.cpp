/*
 * Decides from a definition's Chart section whether a pie or bar chart shows, then collects one
 * point per row through the caller's cell reader.
 */
#include "reports/ReportChart.h"

#include <cstdint>

#include "reports/ReportDefinition.h"

namespace reports {
namespace {

constexpr int kPie = 1;
constexpr int kBar = 2;

std::optional<double> WholeNumber(const std::string& text) {
  const auto value = base::ParseWholeNumber(text);
  // Values outside the 32-bit range add no point, just like text that is no whole number.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<double>(*value);
}

}  // namespace

ChartPlan PlanReportChart(const base::IniFile& definition, int rowsPerPage,
                          const GridCellReader& cell) {
  ChartPlan plan;
  const int type = ReadDefinitionInt(definition, "Chart", "Type", 0);
  // X and Y count from 1 in the file. A missing key becomes column -1, for which the reader is
  // expected to return nothing, so no points result.
  const int labelColumn = ReadDefinitionInt(definition, "Chart", "X", 0) - 1;
  const int valueColumn = ReadDefinitionInt(definition, "Chart", "Y", 0) - 1;
  plan.visible = type == kPie || type == kBar;
  if (!plan.visible) return plan;
  plan.title = definition.ReadString("Chart", "Title", "Chart");
  plan.kind = type == kPie ? ChartPlan::Kind::Pie : ChartPlan::Kind::Bar;
  // Bars read one row fewer than a page: 20 rows per page gives at most 20 pie points or 19 bar
  // points.
  const int rows = type == kPie ? rowsPerPage : rowsPerPage - 1;
  for (int row = 0; row < rows; ++row) {
    const auto valueText = cell(valueColumn, row);
    const auto label = cell(labelColumn, row);
    const auto value = valueText ? WholeNumber(*valueText) : std::nullopt;
    // A point needs both cells to exist and its value to be a whole number.
    if (value && label) plan.points.push_back({*value, *label});
  }
  return plan;
}

}  // namespace reports
