/*
 * Checks the SQL text that db::Dialect produces for T-SQL and for SQLite, then runs the SQLite
 * forms on both backends. The second test builds one statement from every form over three known
 * rows. A wrong piece therefore shows up either as a failing statement or as a wrong value.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "DbTestSupport.h"
#include "db/Database.h"

namespace {

using Kind = db::Dialect::Kind;

TEST(Dialect, Forms) {
  const db::Dialect tsql(Kind::TSql);
  const db::Dialect sqlite(Kind::Sqlite);
  // Row limits have two places: T-SQL puts "top n" after select, and SQLite adds "limit n" at the
  // end. Each dialect gives an empty string for the other's place, so one statement can use both.
  EXPECT_EQ(tsql.Top(200), "top 200 ");
  EXPECT_EQ(sqlite.Top(200), "");
  EXPECT_EQ(tsql.Limit(5), "");
  EXPECT_EQ(sqlite.Limit(5), " limit 5");
  EXPECT_EQ(tsql.DateText103("calldate"), "convert(varchar,calldate,103)");
  EXPECT_EQ(sqlite.DateText103("calldate"), "strftime('%d/%m/%Y',calldate)");
  EXPECT_EQ(tsql.Now(), "getdate()");
  EXPECT_EQ(sqlite.Now(), "datetime('now','localtime')");
  EXPECT_EQ(tsql.Today(), "convert(date,getdate())");
  EXPECT_EQ(sqlite.Today(), "date('now','localtime')");
  EXPECT_EQ(tsql.Concat("a", "b"), "a+b");
  EXPECT_EQ(sqlite.Concat("a", "b"), "a||b");
  // T-SQL date text is not zero-padded, and the opening statement's SET DATEFORMAT ymd makes SQL
  // Server read it as year-month-day.
  EXPECT_EQ(tsql.DateText(2015, 3, 7), "2015-3-7");
  EXPECT_EQ(tsql.DateText(2015, 11, 13), "2015-11-13");
  EXPECT_EQ(sqlite.DateText(2015, 3, 7), "2015-03-07");
  EXPECT_EQ(sqlite.DateText(2015, 11, 13), "2015-11-13");
  EXPECT_EQ(tsql.OpeningStatement(), "SET DATEFORMAT ymd");
  EXPECT_EQ(sqlite.OpeningStatement(), "");
}

class SqliteDialect : public dbtest::DataModuleTest {};

// The SQLite forms give on both backends what their T-SQL forms give on SQL Server.
TEST_P(SqliteDialect, FormsRunAsIntended) {
  const db::Dialect& sql = dm->Sql();
  ASSERT_EQ(sql.kind(), Kind::Sqlite);
  // The third row falls outside the date range, and Limit(2) is also in the statement, so exactly
  // two rows come back.
  folder.Exec(
      "insert into tblvrcalls(record_id, calldate) values(1, '2015-03-07'), (2, '2015-11-13'), "
      "(3, '2015-11-14')");
  const std::string statement =
      "select " + sql.Top(2) + sql.DateText103("calldate") + " as d, " +
      sql.Concat("calldate", "'!'") + " as c, " + sql.Today() + " as today, " + sql.Now() +
      " as now from tblvrcalls where calldate >= '" + sql.DateText(2015, 3, 7) +
      "' and calldate <= '" + sql.DateText(2015, 11, 13) + "' order by record_id" + sql.Limit(2);
  dm->q.SetSQL(statement);
  dm->q.Open();
  ASSERT_EQ(dm->q.RecordCount(), 2);
  char today[16];
  const std::time_t now = std::time(nullptr);
  // Today's date is computed locally, to match the localtime modifier in the SQLite forms.
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  EXPECT_EQ(dm->GetFieldText("d", dm->q), "07/03/2015");
  EXPECT_EQ(dm->GetFieldText("c", dm->q), "2015-03-07!");
  EXPECT_EQ(dm->GetFieldText("today", dm->q), today);
  // Now includes a time of day, so only its date prefix is compared.
  EXPECT_TRUE(dm->GetFieldText("now", dm->q).starts_with(today));
  dm->q.Next();
  EXPECT_EQ(dm->GetFieldText("d", dm->q), "13/11/2015");
}

INSTANTIATE_ON_BOTH_BACKENDS(SqliteDialect);

}  // namespace
