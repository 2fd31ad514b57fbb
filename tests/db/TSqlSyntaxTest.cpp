/*
 * Checks that a module set up for SQL Server, whose ODBC connection cannot open, still produces
 * T-SQL. The fixture leaves the module unconnected, so each statement it tries to run fails and is
 * written to the log. Tests either trigger statements and read them back from the new log lines,
 * or build them straight from the dialect and page builders. Each statement then goes to
 * TSqlProblems, where an empty result means no problem was found. A final test confirms that
 * TSqlProblems does report a broken statement.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "pages/dashboard/DashboardFigures.h"

namespace {

using dbtest::TSqlProblems;

// The statement at the end of an ExecQuery or GetQueryValue failure line.
std::string LoggedStatement(const std::string& line) {
  // The statement follows two spaces and "--", so skipping four characters leaves only the
  // statement: "failed  --select 1" gives "select 1". A line without the marker is returned whole.
  const size_t separator = line.find("  --");
  return separator == std::string::npos ? line : line.substr(separator + 4);
}

// A module on SQL Server whose server is out of reach: its statements keep their T-SQL form and
// reach the log as they would have reached the server.
class TSqlStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.SetIni("Server", "Driver", "odbc");
    // A driver name that no system has keeps the connection closed, so statements fail and reach
    // the log instead of a server.
    folder.SetIni("Server", "OdbcDriver", "No Such Driver");
    dm = std::make_unique<TFeaturesDM>();
    ASSERT_FALSE(dm->MSConnection1.Connected());
    ASSERT_EQ(dm->Sql().kind(), db::Dialect::Kind::TSql);
    // Counting the messages already logged makes NewLogLines return only what the test itself
    // causes.
    seen = dbtest::LogMessages(folder).size();
  }

  // Returns the messages after `seen` and moves `seen` to the end, so each call yields only the
  // lines since the previous call; the log must not have shrunk in between.
  std::vector<std::string> NewLogLines() {
    auto all = dbtest::LogMessages(folder);
    std::vector<std::string> fresh(all.begin() + seen, all.end());
    seen = all.size();
    return fresh;
  }

  testsupport::TestProgramFolder folder{"brimcade-tsql"};
  std::unique_ptr<TFeaturesDM> dm;
  size_t seen = 0;
};

TEST_F(TSqlStatements, AuditAndPermissionStatementsAreTSql) {
  dm->UserId = "7";
  dm->AddAudit("1234", TFeaturesDM::AuditRefused);
  auto lines = NewLogLines();
  ASSERT_THAT(lines, ::testing::SizeIs(1));
  const std::string audit = LoggedStatement(lines[0]);
  EXPECT_EQ(audit,
            "INSERT INTO tbl_audit(record_id, userid,  auditdate,audittype)VALUES (:record_id, "
            ":userid, getdate(),3);");

  // Without a connection the permission check throws, but its statement is still logged; the whole
  // line is kept and must mention the :ddi parameter.
  EXPECT_THROW(dm->IsDdiAllowed("100"), std::exception);
  lines = NewLogLines();
  ASSERT_THAT(lines, ::testing::SizeIs(1));
  const std::string permission = lines[0];
  EXPECT_NE(permission.find(":ddi"), std::string::npos) << permission;

  EXPECT_EQ(TSqlProblems(folder.Path(), {audit, permission}), "");
}

TEST_F(TSqlStatements, DialectFormsAreTSql) {
  const db::Dialect& sql = dm->Sql();
  // One statement uses every dialect helper, so each form is checked together with the dialect's
  // opening statement.
  const std::string statement = "select " + sql.Top(200) + sql.DateText103("calldate") +
                                " as calldate, " + sql.Concat("company_name", "': '") +
                                " as f1 from tblvrcalls where calldate >='" +
                                sql.DateText(2015, 3, 7) + "' and calldate <= " + sql.Today() +
                                " and auditdate < " + sql.Now() + sql.Limit(200);
  EXPECT_EQ(TSqlProblems(folder.Path(), {statement, sql.OpeningStatement()}), "");
}

TEST_F(TSqlStatements, DashboardStatementsAreTheInstallationsOwn) {
  const std::string filter =
      "  and agent_id in (select extno from tbl_user_extensions where id= 1)  and (destcli not in "
      "(select ddi from tbl_vrddi where  ddi not in (select ddi from tbl_userddi where id=1))or "
      "direction ='O') ";
  const db::Dialect& sql = dm->Sql();
  const std::string summary = pages::TodaySummarySql(sql, filter);
  const std::string week = pages::WeekChartSql(sql, filter);
  const std::string ddis = pages::TopDdisSql(sql);
  // The expected texts match exactly, spacing and newlines included, so any change to the page
  // builders fails here even if it is still valid T-SQL.
  EXPECT_EQ(summary,
            "select (sum(case when direction='O' then 1 else 0 end)) as a,\n"
            "(sum(case when direction='I' then 1 else 0 end)) as b, \n"
            "(sum(case when direction='O' then duration else 0 end)) as c,\n"
            "(sum(case when direction='I' then duration else 0 end)) as d \n"
            "from tblvrcalls where calldate=convert(date, getdate()) " +
                filter);
  EXPECT_EQ(week,
            "select calldate,convert(varchar,calldate,103) as chcalldate,sum(1) as a from "
            "tblvrcalls where calldate >=convert(date, getdate()-6) and calldate <= convert(date, "
            "getdate()) " +
                filter + "\ngroup by calldate  order by calldate");
  EXPECT_EQ(ddis,
            "select top 5 destcli as ddi,tbl_ddi.ddiname AS n,sum(1) as l from  tblvrcalls LEFT "
            "JOIN tbl_ddi ON tblvrcalls.destcli=tbl_ddi.ddi\nwhere direction='I' and calldate "
            "=convert(date, getdate())  group by destcli,tbl_ddi.ddiname order by l desc ");
  EXPECT_EQ(TSqlProblems(folder.Path(), {summary, week, ddis}), "");
}

// The check itself must refuse a broken statement, or it proves nothing.
TEST_F(TSqlStatements, TheCheckRefusesBrokenStatements) {
  // The parenthesis of the subquery is never closed, so a non-empty result shows the check can
  // fail.
  EXPECT_NE(
      TSqlProblems(folder.Path(), {"select count(*) as a from tbl_vrddi where ddi=:ddi and "
                                   "ddi not in (select ddi from tbl_userddi where id=:userid"}),
      "");
}

}  // namespace
