/*
 * Builds the few SQL fragments whose spelling differs between SQL Server and SQLite, each chosen
 * by the dialect's kind. Callers splice the returned text straight into statement text, so every
 * fragment arrives ready to use, with its own spaces and commas.
 */
#include <cstdio>

#include "db/Database.h"

namespace db {

std::string Dialect::Top(int rows) const {
  // Top and Limit work as a pair: for 10 rows, T-SQL gives "top 10 " and "", while SQLite gives ""
  // and " limit 10".
  return kind_ == Kind::TSql ? "top " + std::to_string(rows) + " " : std::string();
}

std::string Dialect::Limit(int rows) const {
  return kind_ == Kind::TSql ? std::string() : " limit " + std::to_string(rows);
}

std::string Dialect::DateText103(const std::string& expr) const {
  return kind_ == Kind::TSql ? "convert(varchar," + expr + ",103)"
                             : "strftime('%d/%m/%Y'," + expr + ")";
}

std::string Dialect::Now() const {
  return kind_ == Kind::TSql ? "getdate()" : "datetime('now','localtime')";
}

std::string Dialect::Today() const {
  return kind_ == Kind::TSql ? "convert(date,getdate())" : "date('now','localtime')";
}

std::string Dialect::NowLessDays(int days) const {
  return kind_ == Kind::TSql ? "dateadd(day,-" + std::to_string(days) + ",getdate())"
                             : "datetime('now','localtime','-" + std::to_string(days) + " days')";
}

std::string Dialect::Concat(const std::string& a, const std::string& b) const {
  return a + (kind_ == Kind::TSql ? "+" : "||") + b;
}

// SQL Server reads the unpadded form as a date; SQLite compares dates as ISO text, which needs
// the padding.
std::string Dialect::DateText(int year, int month, int day) const {
  char text[40];
  // Month 3 and day 5 become "3" and "5" on T-SQL but "03" and "05" on SQLite. Forty bytes hold
  // three ints of any size with their dashes.
  std::snprintf(text, sizeof text, kind_ == Kind::TSql ? "%d-%d-%d" : "%04d-%02d-%02d", year, month,
                day);
  return text;
}

std::string Dialect::OpeningStatement() const {
  return kind_ == Kind::TSql ? "SET DATEFORMAT ymd" : std::string();
}

std::string Dialect::DateDaysAgo(int days) const {
  // For 3 days, T-SQL gets "convert(date, getdate()-3)" and SQLite gets
  // "date('now','localtime','-3 days')". With 0 days, both drop the offset.
  const std::string back = days == 0 ? std::string() : "-" + std::to_string(days);
  if (kind_ == Kind::TSql) return "convert(date, getdate()" + back + ")";
  return "date('now','localtime'" + (days == 0 ? std::string() : ",'" + back + " days'") + ")";
}

}  // namespace db
