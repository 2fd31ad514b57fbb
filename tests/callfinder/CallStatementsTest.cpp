/*
 * Checks the SQL that CallSearchStatement builds. On the fixture databases, the ByDate and
 * NewestFirst forms must list the same record ids, in the same order, as the Joined form. They
 * must also return the same rows for every call except the last, whose rows the cap can split.
 * Rows runs a statement on the features data module's connection and turns each row into strings.
 * A separate T-SQL fixture compares the Joined statement with the installation's text and has
 * every statement form checked by the T-SQL checker.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "CallFinderFixture.h"
#include "pages/login/LoginPage.h"

namespace cftest {
namespace {

using callfinder::CallFilters;
using callfinder::SearchForm;

// Filters covering every day of 2020, with all other filters left at their defaults.
CallFilters Year2020() {
  CallFilters filters;
  filters.start = {2020, 1, 1};
  filters.end = {2020, 12, 31};
  return filters;
}

class CallStatementForms : public CallFinderTest {
 protected:
  // Every row of the search, field by field.
  std::vector<Strings> Rows(const CallFilters& filters, SearchForm form) {
    TFeaturesDM& dm = CurrentFeaturesDM();
    const callfinder::Statement statement =
        callfinder::CallSearchStatement(filters, dm.UserFilter, dm.Sql(), form);
    db::Query query(dm.MSConnection1);
    query.SetSQL(statement.sql);
    query.Open(statement.params);
    std::vector<Strings> rows;
    for (; !query.Eof(); query.Next()) {
      Strings row;
      for (const std::string& field : query.FieldNames()) {
        // A missing value becomes "NULL", so it compares unequal to an empty string.
        row.push_back(query.FieldValue(field).value_or("NULL"));
      }
      rows.push_back(row);
    }
    return rows;
  }
};

Strings RecordIdsOf(const std::vector<Strings>& rows) {
  Strings ids;
  for (const Strings& row : rows) ids.push_back(row.at(0));
  return ids;
}

// The rows of each call but the last, as a multiset: which of the last call's rows make up the
// 200 is the database's choice.
std::vector<Strings> WholeCalls(std::vector<Strings> rows) {
  // With no rows, `last` is "" and nothing is erased. Otherwise, all rows of the last call are
  // dropped.
  const std::string last = rows.empty() ? "" : rows.back().at(0);
  std::erase_if(rows, [&](const Strings& row) { return row.at(0) == last; });
  // Sorting makes the comparison ignore the order of rows within a call.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_P(CallStatementForms, IdsFirstListsTheRowsOfTheJoinedStatement) {
  ASSERT_THAT(LogIn("all"), ::testing::IsEmpty());
  CallFilters cap = Year2020();
  CallFilters cliName = Year2020();
  cliName.cliName = "Acme";
  CallFilters beta = Year2020();
  beta.cliName = "Beta";
  beta.callType = 2;
  CallFilters ddi = Year2020();
  ddi.ddiText = "0300";
  CallFilters nobody = Year2020();
  nobody.cliName = "Zed";
  const struct {
    const char* what;
    CallFilters filters;
    // The rows counts the Joined form must return; the other two forms must then match it.
    size_t rows;
  } cases[] = {
      {"the cap falls inside a call's rows", cap, 200},
      // The newest 200 calls hold only two of Acme's; the third is older.
      {"the customer name is tested before the cap", cliName, 6},
      {"one of two contacts of a number", beta, 7},
      {"a DDI listed twice", ddi, 12},
      {"no customer of that name", nobody, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto joined = Rows(c.filters, SearchForm::Joined);
    EXPECT_EQ(joined.size(), c.rows);
    for (SearchForm form : {SearchForm::ByDate, SearchForm::NewestFirst}) {
      const auto idsFirst = Rows(c.filters, form);
      EXPECT_EQ(RecordIdsOf(idsFirst), RecordIdsOf(joined));
      // Ids are compared in order first, then the rows of whole calls as sorted multisets.
      EXPECT_EQ(WholeCalls(idsFirst), WholeCalls(joined));
    }
  }
  // Two of Acme's calls, 1225 and 1034, fall within the newest 200, and call 40 is older, yet the
  // name is tested before the cap, so all three are listed.
  EXPECT_EQ(RecordIdsOf(Rows(cliName, SearchForm::NewestFirst)),
            (Strings{"1225", "1225", "1034", "1034", "40", "40"}));
}

INSTANTIATE_ON_BOTH_BACKENDS(CallStatementForms);

class TSqlCallStatements : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"callfinder-tsql"};
  const db::Dialect tsql{db::Dialect::Kind::TSql};
  const std::string userFilter = UserCallFilter("4");
};

TEST_F(TSqlCallStatements, KeepTheInstallationsTextAndParse) {
  CallFilters filters;
  filters.start = {2020, 4, 3};
  filters.end = {2020, 4, 3};
  const callfinder::Statement first =
      callfinder::CallSearchStatement(filters, userFilter, tsql, SearchForm::Joined);
  EXPECT_EQ(first.sql,
            "select top 200 tblvrcalls.record_id as rec_id, convert(varchar,calldate,103) as "
            "calldate, calltime, destcli, callercli, duration, direction, vrfilename, "
            "callrecordid, f1 as cliname, tbl_ddi.ddiname, calltag, agent_id, (select "
            "min(username) from tbl_extensions where tbl_extensions.extno = tblvrcalls.agent_id ) "
            "as agentname from tblvrcalls LEFT JOIN (select (company_name +': '+contactname) as "
            "f1, contact_number from tbl_customer_contact cc, tbl_customers c where "
            "cc.customer_id=c.customer_id) customers on "
            "tblvrcalls.callercli=customers.contact_number LEFT JOIN tbl_ddi ON "
            "tblvrcalls.destcli=tbl_ddi.ddi where calldate >= :startdate and calldate <= :enddate "
            "and duration <= :maxdur" +
                userFilter + " order by record_id desc");
  Strings params;
  for (const db::Param& p : first.params) params.push_back(p.name + "=" + p.value);
  // Dates are passed without zero padding. The default maximum duration is 86399 seconds, which is
  // 23:59:59.
  EXPECT_EQ(params, (Strings{"startdate=2020-4-3", "enddate=2020-4-3", "maxdur=86399"}));

  CallFilters all = filters;
  all.callTag = "t";
  all.cliName = "c";
  all.number = "n";
  all.extension = "e";
  all.agentName = "a";
  all.callType = 2;
  all.startSeconds = 1;
  all.endSeconds = 2;
  all.minSeconds = 3;
  all.maxSeconds = 4;
  all.ddiText = "d";
  CallFilters list = all;
  list.ddiListEntry = "Sales 0300";
  const callfinder::Statement allFilters =
      callfinder::CallSearchStatement(all, userFilter, tsql, SearchForm::ByDate);
  // The check returns an empty string when it finds no problem in any of the four statements.
  EXPECT_EQ(
      dbtest::TSqlProblems(
          folder.Path(),
          {first.sql, allFilters.sql,
           callfinder::CallSearchStatement(list, userFilter, tsql, SearchForm::NewestFirst).sql,
           callfinder::DdiListStatement(tsql)}),
      "");
  // The leading blank of ' No Selection' makes it sort before every DDI name under order by f1.
  EXPECT_EQ(callfinder::DdiListStatement(tsql),
            "select ' No Selection' as f1 union select (ddiname+' '+ddi) as f1 from tbl_ddi "
            "order by f1");
}

}  // namespace
}  // namespace cftest
