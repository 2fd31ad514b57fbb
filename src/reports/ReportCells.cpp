/*
 * Turns a report definition's Calculations entries into per-column rules and fills cells from the
 * current query row by them. ReadColumnRules reads one rule per column, and ReportCellValue shows
 * a field's text or its seconds as a duration.
 */
#include "reports/ReportCells.h"

#include <algorithm>

#include "base/Text.h"

namespace reports {
namespace {

constexpr size_t kDurationEntryLength = 4;
constexpr size_t kKeyLength = 3;

}  // namespace

std::string FieldNameOf(const std::string& selectItem) {
  std::string name = base::AsciiLowered(selectItem);
  // Each pass drops everything up to and including the next " as ". "Sum(x) AS Total" lowers to
  // "sum(x) as total" and leaves "total".
  for (size_t as = name.find(" as "); as != std::string::npos; as = name.find(" as ")) {
    name.erase(0, as + 4);
  }
  return base::Trimmed(name);
}

ColumnRule ReadColumnRule(const base::IniFile& definition, int column) {
  const std::string entry = definition.ReadString("Calculations", "C" + std::to_string(column), "");
  // Four or more characters ask for a duration, and the first three are the Select key: "f12d"
  // reads Select key "f12".
  const bool duration = entry.size() >= kDurationEntryLength;
  const std::string key = base::Trimmed(duration ? entry.substr(0, kKeyLength) : entry);
  // An empty or blank entry gives a rule with no field name.
  if (key.empty()) return {"", duration};
  return {FieldNameOf(definition.ReadString("Select", key, "")), duration};
}

std::vector<ColumnRule> ReadColumnRules(const base::IniFile& definition, int columns) {
  std::vector<ColumnRule> rules;
  for (int n = 1; n <= columns; ++n) rules.push_back(ReadColumnRule(definition, n));
  return rules;
}

std::string ReportCellValue(const ColumnRule& rule, TFeaturesDM& dm, const db::Query& result) {
  if (!rule.duration) return dm.GetFieldText(rule.field, result);
  // Negative seconds are shown as zero.
  return TFeaturesDM::FormatDuration(std::max(0, dm.GetFieldInt(rule.field, result)), 0);
}

}  // namespace reports
