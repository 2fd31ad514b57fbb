/*
 * Checks how a report's SQL is assembled: the filter clause from the ticked values, and the whole
 * statement from the Select, from, where, Report and SQLMisc sections of a definition plus a date
 * range. The parameterized cases compare the exact text, so any change to spacing or CRLF line
 * ends shows up.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "reports/ReportStatement.h"

namespace {

// The value '0' always leads the list, so an empty tick list still gives a valid "in" clause. Each
// single quote is doubled: O'Brien becomes 'O''Brien' and a''b becomes 'a''''b'.
TEST(FilterText, TestsTheFilterAgainstZeroAndEveryTickedValue) {
  EXPECT_EQ(reports::FilterText("c.agent", {}), "c.agent in ('0') ");
  EXPECT_EQ(reports::FilterText("c.agent", {"201", "O'Brien", "a''b"}),
            "c.agent in ('0','201','O''Brien','a''''b') ");
}

// A named definition text and the exact statement it must produce.
struct StatementCase {
  const char* name;
  const char* definition;
  const char* statement;
};

// Lets googletest print a case by its name instead of dumping the whole struct.
void PrintTo(const StatementCase& c, std::ostream* out) {
  *out << c.name;
}

class BuildReportSql : public ::testing::TestWithParam<StatementCase> {};

// Each case gets a fresh program folder and file 1, and always uses the same dates and one ticked
// value, O'Brien.
TEST_P(BuildReportSql, ComposesTheLinesExactly) {
  testsupport::TestProgramFolder folder{"report-statement"};
  const std::string path = folder.Path() + "VR/rpt/1.txt";
  testsupport::WriteFile(path, GetParam().definition);
  EXPECT_EQ(reports::BuildReportSql(base::IniFile(path), "2015-3-7", "2015-11-1",
                                    reports::FilterText("c.agent", {"O'Brien"})),
            GetParam().statement);
}

// Section and key case does not matter ([select], TOT, F2, [FROM], w1). "tot" sets how many items
// are read. The date clause uses Report/DateField, else calldate. The "where" line and both date
// and filter clauses appear even with no where items. Group by and order by appear only when
// non-empty. The lambda makes each case's name the test name.
INSTANTIATE_TEST_SUITE_P(
    Definitions, BuildReportSql,
    ::testing::Values(
        StatementCase{"OneSelectItemOneWhereItem",
                      "[Select]\ntot=1\nf1=count(*) as calls\n[from]\nF=tblvrcalls c\n"
                      "[where]\ntot=1\nW1=c.direction = 'I'\n",
                      "select \r\n"
                      "count(*) as calls\r\n"
                      "from  tblvrcalls c\r\n"
                      "where \r\n"
                      "c.direction = 'I'\r\n"
                      " and calldate >='2015-3-7' and calldate <= '2015-11-1' \r\n"
                      " and (c.agent in ('0','O''Brien') ) \r\n"},
        StatementCase{"ItemsGroupingAndOrdering",
                      "[select]\nTOT=3\nf1=a\nF2=b as x\nf3=count(*) as n\n[FROM]\nf=t\n"
                      "[Where]\ntot=3\nw1=1=1\nW2=and a > 0\nw3=or b < 0\n"
                      "[Report]\nDateField=date(t.d)\n"
                      "[SQLMisc]\ngroupby=a, b\norderby=n desc\n",
                      "select \r\n"
                      "a,\r\n"
                      "b as x,\r\n"
                      "count(*) as n\r\n"
                      "from  t\r\n"
                      "where \r\n"
                      "1=1\r\n"
                      "and a > 0\r\n"
                      "or b < 0\r\n"
                      " and date(t.d) >='2015-3-7' and date(t.d) <= '2015-11-1' \r\n"
                      " and (c.agent in ('0','O''Brien') ) \r\n"
                      "group by a, b\r\n"
                      "order by n desc\r\n"},
        StatementCase{"NoWhereItemsOrderingOnly",
                      "[Select]\ntot=1\nf1=x\n[from]\nF=t\n[SQLMisc]\ngroupby=\norderby=x\n",
                      "select \r\n"
                      "x\r\n"
                      "from  t\r\n"
                      "where \r\n"
                      " and calldate >='2015-3-7' and calldate <= '2015-11-1' \r\n"
                      " and (c.agent in ('0','O''Brien') ) \r\n"
                      "order by x\r\n"},
        StatementCase{"EmptyFile", "",
                      "select \r\n"
                      "from  \r\n"
                      "where \r\n"
                      " and calldate >='2015-3-7' and calldate <= '2015-11-1' \r\n"
                      " and (c.agent in ('0','O''Brien') ) \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
