#pragma once
#include <string>
#include <vector>

#include "app/SessionData.h"
#include "base/Settings.h"

namespace reports {

// The field name of a select item: lower-cased, then the text after its last " as ", trimmed;
// an item without " as " is its own field name.
std::string FieldNameOf(const std::string& selectItem);

// How one result column is filled: a field's text, or its whole number of seconds as a duration.
struct ColumnRule {
  std::string field;
  bool duration = false;
};

// The rule of column `column` (counted from 1) from its Calculations entry: an entry of fewer than
// four characters names a select item; a longer one names the item in its first three characters
// and asks for a duration.
ColumnRule ReadColumnRule(const base::IniFile& definition, int column);
std::vector<ColumnRule> ReadColumnRules(const base::IniFile& definition, int columns);

// The cell of the current row of `result`. A field that the result lacks gives an empty cell or
// "00:00:00"; a duration field whose text is no whole number fails.
std::string ReportCellValue(const ColumnRule& rule, TFeaturesDM& dm, const db::Query& result);

}  // namespace reports
