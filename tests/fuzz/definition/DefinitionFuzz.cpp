// Reads any bytes as a report definition file, as the reports page does: the filter values'
// statement, the report statement and the chart. A definition that cannot make a statement says
// so with std::runtime_error; every other must give a whole statement, and a chart of no more
// points than the grid shows rows.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "reports/ReportChart.h"
#include "reports/ReportDefinition.h"
#include "reports/ReportStatement.h"

namespace {

constexpr int kColumns = 17;  // the report grid's
constexpr int kRowsPerPage = 10;

std::optional<std::string> Cell(int column, int row) {
  if (column < 0 || row < 0 || column >= kColumns || row >= 2 * kRowsPerPage) return std::nullopt;
  return row % 3 == 0 ? "x" : std::to_string(row * column - 40);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFolder folder;
  const std::string path = folder.path + "1.txt";
  fuzz::WriteBytes(path, data, size);
  const base::IniFile definition(path);

  const reports::FilterSource source = reports::ReadFilterSource(definition);
  const std::string values = reports::FilterValueStatement(source);
  if (!values.starts_with("select ")) fuzz::Fail("filter values statement: " + values);

  try {
    const std::string statement = reports::BuildReportSql(
        definition, "2015-3-7", "2015-11-1", reports::FilterText(source.filter, {"a'b", "0"}));
    if (!statement.starts_with("select \r\n") || !EndsWith(statement, "\r\n") ||
        statement.find(" >='2015-3-7' and ") == std::string::npos) {
      fuzz::Fail("report statement: " + statement);
    }
  } catch (const std::runtime_error&) {
  }

  const reports::ChartPlan plan = reports::PlanReportChart(definition, kRowsPerPage, Cell);
  if (plan.points.size() > kRowsPerPage) fuzz::Fail("chart of too many points");
  if (!plan.visible && !plan.points.empty()) fuzz::Fail("hidden chart with points");
  return 0;
}
