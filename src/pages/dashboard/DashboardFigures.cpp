/*
 * Builds the dashboard's three statements for the database's dialect and loads their results into
 * the page's captions, its week chart and its DDI table. Each loader runs its statement through
 * OpenFigures on the one shared query qDash1, which is closed and reopened each time, so the
 * loaders must run one after another. SQLite gets statements of its own shape for the week chart
 * and the busiest DDIs. Figures read as text go through WholeNumber, which throws on text that is
 * no whole number.
 */
#include "pages/dashboard/DashboardFigures.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "app/UserSession.h"
#include "base/Settings.h"
#include "pages/dashboard/DashboardPage.h"

namespace pages {

// One row of four sums for calls dated today: a outgoing calls, b incoming calls, c outgoing
// seconds, d incoming seconds. With no calls today, SQL sums are NULL, which the loader reads
// through GetFieldTextOr0.
std::string TodaySummarySql(const db::Dialect& sql, const std::string& userFilter) {
  return "select (sum(case when direction='O' then 1 else 0 end)) as a,\n"
         "(sum(case when direction='I' then 1 else 0 end)) as b, \n"
         "(sum(case when direction='O' then duration else 0 end)) as c,\n"
         "(sum(case when direction='I' then duration else 0 end)) as d \n"
         "from tblvrcalls where calldate=" +
         sql.DateDaysAgo(0) + " " + userFilter;
}

namespace {

// SQLite walks a range of days index entry by index entry, testing each call's extension; a list
// of single days lets it seek each extension's calls of each day in the dashboard's index.
std::string SqliteWeekChartSql(const db::Dialect& sql, const std::string& userFilter) {
  std::string days;
  // Lists the seven days oldest first, a comma after each but today's (back 0): six commas in all.
  for (int back = 6; back >= 0; --back) days += sql.DateDaysAgo(back) + (back ? "," : "");
  return "select calldate," + sql.DateText103("calldate") +
         " as chcalldate,count(*) as a from tblvrcalls where calldate in (" + days + ") " +
         userFilter + "\ngroup by calldate order by calldate";
}

// The day's calls are counted per DDI first, so that SQLite looks up the few DDIs' names instead
// of one name per call.
std::string SqliteTopDdisSql(const db::Dialect& sql) {
  // Limit(5) matches the five rows of the page's DDI table.
  return "select c.destcli as ddi,tbl_ddi.ddiname AS n,sum(c.calls) as l from (select "
         "destcli,count(*) as calls from tblvrcalls where direction='I' and calldate=" +
         sql.DateDaysAgo(0) +
         " group by destcli) c LEFT JOIN tbl_ddi ON c.destcli=tbl_ddi.ddi\n"
         "group by c.destcli,tbl_ddi.ddiname order by l desc" +
         sql.Limit(5);
}

bool IsSqlite(const db::Dialect& sql) {
  return sql.kind() == db::Dialect::Kind::Sqlite;
}

}  // namespace

std::string WeekChartSql(const db::Dialect& sql, const std::string& userFilter) {
  // The other dialects take the seven days as a range from six days ago to today.
  if (IsSqlite(sql)) return SqliteWeekChartSql(sql, userFilter);
  return "select calldate," + sql.DateText103("calldate") +
         " as chcalldate,sum(1) as a from tblvrcalls where calldate >=" + sql.DateDaysAgo(6) +
         " and calldate <= " + sql.DateDaysAgo(0) + " " + userFilter +
         "\ngroup by calldate  order by calldate";
}

std::string TopDdisSql(const db::Dialect& sql) {
  // Top(5) sits right after select, where the other dialects put their row limit.
  if (IsSqlite(sql)) return SqliteTopDdisSql(sql);
  return "select " + sql.Top(5) +
         "destcli as ddi,tbl_ddi.ddiname AS n,sum(1) as l from  tblvrcalls LEFT JOIN tbl_ddi ON "
         "tblvrcalls.destcli=tbl_ddi.ddi\n"
         "where direction='I' and calldate =" +
         sql.DateDaysAgo(0) + "  group by destcli,tbl_ddi.ddiname order by l desc ";
}

}  // namespace pages

namespace {

constexpr const char* kNoAverage = "00:00:00";

// The error message quotes the text that failed.
int64_t WholeNumber(const std::string& text) {
  const auto number = base::ParseWholeNumber(text);
  if (!number) throw std::runtime_error("'" + text + "' is not a valid integer value");
  return *number;
}

// Integer division truncates: 125 seconds over 2 calls gives 62. Callers must check that `count`
// is above zero.
std::string Average(int64_t seconds, int64_t count) {
  return TFeaturesDM::FormatDuration(static_cast<int32_t>(seconds / count), 0);
}

// The system's local date as the database writes calldate: YYYY-MM-DD.
std::string LocalDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // Sixteen bytes hold the ten characters of YYYY-MM-DD and the closing null.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Runs a figure statement on qDash1, leaving its first row current.
db::Query& OpenFigures(TFeaturesDM& dm, const std::string& statement) {
  // Closing first releases the last figure statement's result before the new one is set.
  dm.qDash1.Close();
  dm.qDash1.SetSQL(statement);
  dm.qDash1.Open();
  dm.qDash1.First();
  return dm.qDash1;
}

}  // namespace

// Each value is written as soon as it is known, so a failure keeps those before it.
void TIWMain::LoadTodaySummary() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  db::Query& query = OpenFigures(dm, pages::TodaySummarySql(dm.Sql(), dm.UserFilter));
  for (; !query.Eof(); query.Next()) {
    const std::string a = dm.GetFieldTextOr0("a", query);
    const std::string b = dm.GetFieldTextOr0("b", query);
    const std::string c = dm.GetFieldTextOr0("c", query);
    const std::string d = dm.GetFieldTextOr0("d", query);
    IWLink3.Caption = b;
    IWLink5.Caption = a;
    // The incoming average is shown only when there is an incoming call, so the division never
    // takes a zero count.
    IWLink4.Caption = WholeNumber(b) > 0 ? Average(WholeNumber(d), WholeNumber(b)) : kNoAverage;
    // Outgoing seconds above 0 imply an outgoing call.
    IWLink6.Caption = WholeNumber(c) > 0 ? Average(WholeNumber(c), WholeNumber(a)) : kNoAverage;
    const int64_t calls = WholeNumber(a) + WholeNumber(b);
    IWLink1.Caption = std::to_string(calls);
    // Guarded by the total count, so the average over all calls never divides by zero.
    IWLink2.Caption = calls > 0 ? Average(WholeNumber(c) + WholeNumber(d), calls) : kNoAverage;
  }
  query.Close();
}

void TIWMain::LoadWeekChart() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  db::Query& query = OpenFigures(dm, pages::WeekChartSql(dm.Sql(), dm.UserFilter));
  Series1.Clear();
  const std::string today = LocalDate();
  for (; !query.Eof(); query.Next()) {
    const int32_t calls = dm.GetFieldInt("a", query);
    // calldate may carry more than the date, so only its first ten characters are compared with
    // LocalDate's YYYY-MM-DD; the match colours today's bar.
    const bool isToday = dm.GetFieldText("calldate", query).substr(0, 10) == today;
    Series1.Add(calls, dm.GetFieldText("chcalldate", query),
                isToday ? pages::kHighlightedBar : pages::kOrdinaryBar);
  }
  query.Close();
}

void TIWMain::LoadTopDdis() {
  TFeaturesDM& dm = CurrentFeaturesDM();
  db::Query& query = OpenFigures(dm, pages::TopDdisSql(dm.Sql()));
  BarSeries1.Clear();
  // All five rows are cleared first, so a day with fewer than five DDIs leaves no cells from the
  // last refresh.
  for (DdiRow& row : DdiRows) {
    row.ddi.Caption.clear();
    row.name.Caption.clear();
    row.count.Caption.clear();
  }
  // Stops at the table's five rows even if more come back; the first row, the busiest by the
  // descending count, gets the highlighted bar.
  for (size_t k = 0; !query.Eof() && k < DdiRows.size(); query.Next(), ++k) {
    DdiRow& row = DdiRows[k];
    row.ddi.Caption = dm.GetFieldText("ddi", query);
    row.name.Caption = dm.GetFieldText("n", query);
    row.count.Caption = dm.GetFieldText("l", query);
    BarSeries1.Add(dm.GetFieldInt("l", query), row.ddi.Caption,
                   k == 0 ? pages::kHighlightedBar : pages::kOrdinaryBar);
  }
  query.Close();
}
