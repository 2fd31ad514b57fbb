/*
 * Tests how the data module's query helpers read values, fall back to defaults, log failures and
 * fill lists, on both backends. SetUp adds tbl_system rows with padded, blank, null and duplicate
 * values. After each call, NewLogLines shows exactly what that call logged. The rule checked
 * throughout is that a failed read or statement logs the field and the statement with its markers,
 * never a bound value. FormatDuration is tested at the end without a database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "DbTestSupport.h"

namespace {

using dbtest::DataModuleTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class QueryHelpers : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    // 'twice' has two rows, so which one a look-up reads can be seen. 'blank' is all spaces, so it
    // trims to nothing.
    folder.Exec(
        "insert into tbl_system(field, value) values('padded', ' 42 '), ('blank', '   '), "
        "('empty', null), ('twice', 'first'), ('twice', 'second')");
  }

  // Opens q1 on a statement, the way the pages open their datasets.
  db::Query& Opened(const std::string& statement) {
    dm->q1.Close();
    dm->q1.SetSQL(statement);
    dm->q1.Open();
    return dm->q1;
  }
};

constexpr const char* kValueOf = "select value as r from tbl_system where field = :field";

TEST_P(QueryHelpers, GetQueryValueTrimsAndFallsBackToTheDefault) {
  // ' 42 ' is trimmed to "42", the first of the 'twice' rows wins, and 'blank' trims to empty and
  // so gives the default.
  EXPECT_EQ(dm->GetQueryValue("-1", "r", kValueOf, {{"field", "padded"}}), "42");
  EXPECT_EQ(dm->GetQueryValue("-1", "r", kValueOf, {{"field", "twice"}}), "first");
  EXPECT_EQ(dm->GetQueryValue("d", "r", kValueOf, {{"field", "blank"}}), "d");
  EXPECT_THAT(NewLogLines(), IsEmpty());
  EXPECT_FALSE(dm->pgVal.Active());
}

// A missing row and a null value are failed reads: one line naming the field and the statement
// with its markers, never the bound value.
TEST_P(QueryHelpers, GetQueryValueLogsAFailedRead) {
  for (const char* field : {"no-such-field-value", "empty"}) {
    EXPECT_EQ(dm->GetQueryValue("-1", "r", kValueOf, {{"field", field}}), "-1");
    const auto lines = NewLogLines();
    ASSERT_THAT(lines, SizeIs(1)) << field;
    EXPECT_TRUE(lines[0].starts_with("r Error ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(std::string("  --") + kValueOf)) << lines[0];
    // The line must be longer than "r Error ", the two spaces, "--" and the statement together.
    // That leaves room for some error text before the statement.
    EXPECT_GT(lines[0].size(), std::string("r Error   --").size() + std::strlen(kValueOf));
    // The bound value must not appear in the logged line.
    EXPECT_EQ(lines[0].find(field), std::string::npos);
  }
}

TEST_P(QueryHelpers, GetQueryValueLogsAFailingStatementTwice) {
  const std::string statement = "select value as r from no_such_table where field = :field";
  EXPECT_EQ(dm->GetQueryValue("-1", "r", statement, {{"field", "secret"}}), "-1");
  const auto lines = NewLogLines();
  // A failing statement logs twice: first its bare text, then the error line that ends with it.
  ASSERT_THAT(lines, SizeIs(2));
  EXPECT_EQ(lines[0], statement);
  EXPECT_TRUE(lines[1].starts_with("r Error ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("  --" + statement)) << lines[1];
  EXPECT_EQ(lines[1].find("secret"), std::string::npos);
}

TEST_P(QueryHelpers, GetQueryValueWithAnUnknownFieldGivesTheDefault) {
  // An unknown field name gives the default and an error line that begins with that name.
  EXPECT_EQ(dm->GetQueryValue("x", "nosuch", kValueOf, {{"field", "padded"}}), "x");
  const auto lines = NewLogLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_TRUE(lines[0].starts_with("nosuch Error ")) << lines[0];
}

TEST_P(QueryHelpers, QueryFieldTextLogsOnlyAFailingStatement) {
  EXPECT_EQ(dm->QueryFieldText(kValueOf, "r", {{"field", "padded"}}), "42");
  // Unlike GetQueryValue, QueryFieldText does not log a missing row. Only a failing statement is
  // logged, as its bare text.
  EXPECT_EQ(dm->QueryFieldText(kValueOf, "r", {{"field", "none"}}), "");
  EXPECT_THAT(NewLogLines(), IsEmpty());
  EXPECT_EQ(dm->QueryFieldText("select nonsense from nowhere", "r"), "");
  EXPECT_THAT(NewLogLines(), ElementsAre("select nonsense from nowhere"));
  EXPECT_FALSE(dm->pgVal.Active());
}

TEST_P(QueryHelpers, ExecQueryRunsWithBoundValues) {
  dm->ExecQuery("insert into tbl_system(field, value) values(:field, :value)",
                {{"field", "quoted"}, {"value", "it's ' or 1=1 --"}});
  EXPECT_EQ(dm->GetQueryValue("-1", "r", kValueOf, {{"field", "quoted"}}), "it's ' or 1=1 --");
  EXPECT_THAT(NewLogLines(), IsEmpty());
}

TEST_P(QueryHelpers, ExecQueryLogsAFailureAndReturns) {
  const std::string statement = "update no_such_table set value = :value";
  dm->ExecQuery(statement, {{"value", "secret"}});
  const auto lines = NewLogLines();
  ASSERT_THAT(lines, SizeIs(1));
  // With no field name, the error line begins with a space before "Error".
  EXPECT_TRUE(lines[0].starts_with(" Error ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("  --" + statement)) << lines[0];
  EXPECT_EQ(lines[0].find("secret"), std::string::npos);
}

TEST_P(QueryHelpers, FieldReaders) {
  const db::Query& row = Opened(
      "select '  text ' as t, null as n, '' as e, '7' as seven, '7.5' as frac, 'abc' as word, "
      "'-12' as negative");
  EXPECT_EQ(dm->GetFieldText("t", row), "text");
  EXPECT_EQ(dm->GetFieldText("n", row), "");
  EXPECT_EQ(dm->GetFieldText("missing", row), "");
  // Empty and null read as 0. A fraction or a word throws instead of being truncated or read as 0.
  EXPECT_EQ(dm->GetFieldInt("e", row), 0);
  EXPECT_EQ(dm->GetFieldInt("n", row), 0);
  EXPECT_EQ(dm->GetFieldInt("seven", row), 7);
  EXPECT_EQ(dm->GetFieldInt("negative", row), -12);
  EXPECT_THROW(dm->GetFieldInt("frac", row), std::exception);
  EXPECT_THROW(dm->GetFieldInt("word", row), std::exception);
  EXPECT_EQ(dm->GetFieldTextOr0("seven", row), "7");
  EXPECT_EQ(dm->GetFieldTextOr0("e", row), "0");
  EXPECT_THAT(NewLogLines(), IsEmpty());
  dm->q1.Close();
  // A closed dataset reads as empty text rather than throwing.
  EXPECT_EQ(dm->GetFieldText("t", dm->q1), "");
}

// SQLite keeps what a column is given whatever its declared type; the readers see the value as
// stored. (Through ODBC the driver converts it to the column's type, as SQL Server's int column
// holds only whole numbers.)
TEST_P(QueryHelpers, AnIntegerColumnHoldingAnotherValueIsNoWholeNumber) {
  if (GetParam() == dbtest::Backend::Odbc) GTEST_SKIP() << "the driver converts the value";
  folder.Exec(
      "insert into tblvrcalls(record_id, calltime, duration) values (1, 3600.5, 'abc'), "
      "(2, 3600, 60)");
  db::Query& calls = dm->q1;
  // Ordering by calltime puts the whole 3600 first, so the row holding 3600.5 and 'abc' is read
  // after Next.
  calls.SetSQL("select calltime, duration from tblvrcalls where record_id > :none order by 1");
  calls.Open({{"none", "0"}});
  EXPECT_EQ(dm->GetFieldInt("calltime", calls), 3600);
  EXPECT_EQ(dm->GetFieldInt("duration", calls), 60);
  calls.Next();
  // 3600.5 is kept as stored: its text is read unchanged, and GetFieldInt refuses it.
  EXPECT_EQ(dm->GetFieldText("calltime", calls), "3600.5");
  EXPECT_THROW(dm->GetFieldInt("calltime", calls), std::exception);
  EXPECT_THROW(dm->GetFieldInt("duration", calls), std::exception);
}

TEST_P(QueryHelpers, GetFieldTextOr0LogsANullSumAlone) {
  const db::Query& sums = Opened("select sum(duration) as d from tblvrcalls");
  // With no calls in the table, sum gives null. That null reads as "0" and logs one line that is
  // not an error line.
  EXPECT_EQ(dm->GetFieldTextOr0("d", sums), "0");
  const auto lines = NewLogLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_FALSE(lines[0].empty());
  EXPECT_EQ(lines[0].find(" Error "), std::string::npos);
}

TEST_P(QueryHelpers, FillComboFromQuerySkipsZeroAndKeepsEmptyValues) {
  std::vector<std::string> items{"stale"};
  // Rows of '0' are skipped, a null becomes an empty item, and the old contents are replaced.
  EXPECT_TRUE(dm->FillComboFromQuery(
      "select '0' as f1 union all select 'Sales 2001' union all select null", items));
  EXPECT_THAT(items, ElementsAre("Sales 2001", ""));
  EXPECT_TRUE(dm->FillComboFromQuery("select '0' as f1", items));
  EXPECT_THAT(items, IsEmpty());
  items = {"stale"};
  // A result with only skipped rows still returns true, but no rows at all returns false. Either
  // way the list is cleared and q1 is left closed with no statement. A failing statement throws
  // instead.
  EXPECT_FALSE(dm->FillComboFromQuery("select ddi as f1 from tbl_ddi", items));
  EXPECT_THAT(items, IsEmpty());
  EXPECT_FALSE(dm->q1.Active());
  EXPECT_EQ(dm->q1.SQL(), "");
  EXPECT_THROW(dm->FillComboFromQuery("select f1 from nowhere", items), std::exception);
}

TEST_P(QueryHelpers, FillCheckListFromQueryTicksAndListsShortValues) {
  folder.Exec(
      "insert into tbl_ddi(ddi, ddiname) values('100', 'Sales'), ('', 'blank'), ('I', 'one'), "
      "('300', 'Support')");
  const std::string statement =
      "select ddi as val, case ddiname when 'Sales' then 1 when 'one' then 0 else 2 end as tic "
      "from tbl_ddi order by rowid";
  std::vector<web::CheckListItem> items{{"stale", true}};
  // With ticking on, an item is checked when its tic is nonzero (1 and 2 here) and unchecked when
  // it is 0. The empty ddi is left out, while the one-letter 'I' is kept.
  dm->FillCheckListFromQuery(statement, items, "tic", true);
  ASSERT_THAT(items, SizeIs(3));
  EXPECT_EQ(items[0].text, "100");
  EXPECT_TRUE(items[0].checked);
  EXPECT_EQ(items[1].text, "I");
  EXPECT_FALSE(items[1].checked);
  EXPECT_EQ(items[2].text, "300");
  EXPECT_TRUE(items[2].checked);

  // With ticking off, every item is unchecked whatever its tic.
  dm->FillCheckListFromQuery(statement, items, "tic", false);
  ASSERT_THAT(items, SizeIs(3));
  for (const web::CheckListItem& item : items) EXPECT_FALSE(item.checked) << item.text;
  EXPECT_FALSE(dm->q1.Active());

  // A tic that is not a number throws.
  EXPECT_THROW(dm->FillCheckListFromQuery("select 'x1' as val, 'abc' as tic", items, "tic", true),
               std::exception);
}

INSTANTIATE_ON_BOTH_BACKENDS(QueryHelpers);

TEST(FormatDuration, Modes) {
  struct Case {
    int32_t seconds;
    int mode;
    const char* text;
  };
  // Mode 0 gives hours:minutes:seconds, with hours going past 24 and past two digits. Mode 1 gives
  // hours:minutes, and any other mode gives empty text. Negative values take a leading minus.
  // INT32_MIN, whose negation does not fit in int32, still gives 2147483648 seconds: 596523 hours,
  // 14 minutes, 8 seconds.
  for (const Case& c :
       {Case{0, 0, "00:00:00"}, Case{5, 0, "00:00:05"}, Case{65, 0, "00:01:05"},
        Case{3600, 0, "01:00:00"}, Case{86399, 0, "23:59:59"}, Case{360000, 0, "100:00:00"},
        Case{3725, 1, "01:02"}, Case{3725, 2, ""}, Case{3725, -1, ""}, Case{-65, 0, "-00:01:05"},
        Case{INT32_MIN, 0, "-596523:14:08"}}) {
    EXPECT_EQ(TFeaturesDM::FormatDuration(c.seconds, c.mode), c.text)
        << c.seconds << " mode " << c.mode;
  }
}

}  // namespace
