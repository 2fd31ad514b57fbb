/*
 * Reads report definitions under VR/rpt. It provides a report number's file path, range-checked
 * integers, and the Report section's filter keys, which FilterValueStatement joins into the select
 * that lists filter values.
 */
#include "reports/ReportDefinition.h"

#include <cstdint>

#include "base/ProgramFolder.h"

namespace reports {

std::string ReportFilePath(int number) {
  return base::ProgramFolder() + "VR/rpt/" + std::to_string(number) + ".txt";
}

int ReadDefinitionInt(const base::IniFile& definition, const std::string& section,
                      const std::string& key, int fallback) {
  const int64_t value = definition.ReadInteger(section, key, fallback);
  // A value such as 3000000000 lies outside int, so it reads as the fallback instead of wrapping.
  return value < INT32_MIN || value > INT32_MAX ? fallback : static_cast<int>(value);
}

FilterSource ReadFilterSource(const base::IniFile& definition) {
  // Without a Filter key, the expression is the text literal '...'.
  return {definition.ReadString("Report", "Filter", "'...'"),
          definition.ReadString("Report", "StrDistinct", ""),
          definition.ReadString("Report", "Table", "")};
}

std::string FilterValueStatement(const FilterSource& source) {
  return "select " + source.strDistinct + " " + source.filter + " as val, '1' as tic  from " +
         source.table;
}

}  // namespace reports
