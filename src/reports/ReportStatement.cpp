/*
 * Assembles a report's SQL statement from its definition file, one CR LF-ended line per part. The
 * parts are the select items, the from clause, the where items, a date range on DateField, the
 * filter condition, and optional grouping and ordering. FilterText turns ticked values into an
 * in-list with quotes doubled. ItemCount rejects counts above 4096 before any text is built.
 */
#include "reports/ReportStatement.h"

#include <stdexcept>

#include "reports/ReportDefinition.h"

namespace reports {
namespace {

// Doubling each single quote keeps a value one SQL literal: it's becomes it''s.
std::string QuotesDoubled(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// Each line ends with CR LF, even the last.
void AddLine(std::string& statement, const std::string& line) {
  statement += line;
  statement += "\r\n";
}

// No statement takes more items than this (SQL Server's longest select list); a larger count
// would only assemble gigabytes of empty lines.
constexpr int kMostItems = 4096;

// A missing or out-of-range tot reads as 0, and a zero or negative count adds no item lines.
int ItemCount(const base::IniFile& definition, const std::string& section) {
  const int count = ReadDefinitionInt(definition, section, "tot", 0);
  if (count > kMostItems) {
    throw std::runtime_error("The report definition " + definition.Path() + " asks for " +
                             std::to_string(count) + " " + section + " items; at most " +
                             std::to_string(kMostItems) + " are possible.");
  }
  return count;
}

}  // namespace

std::string FilterText(const std::string& filterField, const std::vector<std::string>& ticked) {
  // Example: field "ext" with ticked "12" and "a'b" gives "ext in ('0','12','a''b') ".
  std::string text = filterField + " in ('0'";
  for (const std::string& value : ticked) text += ",'" + QuotesDoubled(value) + "'";
  return text + ") ";
}

std::string BuildReportSql(const base::IniFile& definition, const std::string& startDate,
                           const std::string& endDate, const std::string& filterText) {
  const int selectCount = ItemCount(definition, "Select");
  const std::string dateField = definition.ReadString("Report", "DateField", "calldate");
  std::string statement;
  AddLine(statement, "select ");
  for (int n = 1; n <= selectCount; ++n) {
    const std::string item = definition.ReadString("Select", "f" + std::to_string(n), "");
    // Every item except the last gets a trailing comma.
    AddLine(statement, n < selectCount ? item + "," : item);
  }
  AddLine(statement, "from  " + definition.ReadString("from", "F", ""));
  const int whereCount = ItemCount(definition, "where");
  AddLine(statement, "where ");
  for (int n = 1; n <= whereCount; ++n) {
    // The last where key uses a capital W: three items read w1, w2 and W3.
    const std::string key = (n < whereCount ? "w" : "W") + std::to_string(n);
    AddLine(statement, definition.ReadString("where", key, ""));
  }
  // The date condition is appended with " and " right after the where items.
  AddLine(statement, " and " + dateField + " >='" + startDate + "' and " + dateField + " <= '" +
                         endDate + "' ");
  AddLine(statement, " and (" + filterText + ") ");
  const std::string groupBy = definition.ReadString("SQLMisc", "groupby", "");
  const std::string orderBy = definition.ReadString("SQLMisc", "orderby", "");
  // An empty groupby or orderby adds no clause.
  if (!groupBy.empty()) AddLine(statement, "group by " + groupBy);
  if (!orderBy.empty()) AddLine(statement, "order by " + orderBy);
  return statement;
}

}  // namespace reports
