#pragma once
#include <string>
#include <vector>

#include "base/Settings.h"

namespace reports {

// The filter condition's text: the Filter expression tested against '0' and each ticked value,
// in list order, as SQL text literals with their quotes doubled. The '0' keeps the list valid
// when nothing is ticked.
std::string FilterText(const std::string& filterField, const std::vector<std::string>& ticked);

// The report statement of a definition, one line per select item, where item, date condition,
// filter condition, grouping and ordering, each line ended by CR LF. The date texts are the
// database's form of the chosen dates; the filter text comes from FilterText. Throws
// std::runtime_error for a count of select or where items that no statement can hold.
std::string BuildReportSql(const base::IniFile& definition, const std::string& startDate,
                           const std::string& endDate, const std::string& filterText);

}  // namespace reports
