#pragma once
#include <string>

#include "db/Database.h"
#include "web/Html.h"

namespace pages {

constexpr web::Color kOrdinaryBar = 0xD2EBF7;
constexpr web::Color kHighlightedBar = 0x468DC1;

// The dashboard's statements, their lines joined by line breaks. The user's call filter is
// statement text built at login from the program's own state, appended as it is.
std::string TodaySummarySql(const db::Dialect& sql, const std::string& userFilter);
std::string WeekChartSql(const db::Dialect& sql, const std::string& userFilter);
std::string TopDdisSql(const db::Dialect& sql);

}  // namespace pages
