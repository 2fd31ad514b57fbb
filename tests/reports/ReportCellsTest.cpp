/*
 * Checks the helpers that turn report definition entries into column rules, and a rule plus the
 * current query row into the text of a cell. Each test runs a table of cases through one function
 * and tags each expectation with its input, so a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "reports/ReportCells.h"

namespace {

// The text after the last " as " is taken and lowercased, with blanks trimmed: "COUNT(*) AS Calls"
// gives "calls". A tab does not count as the blank before or after "as", so "x as\ty" comes back
// whole. Brackets stay, and empty input gives empty output.
TEST(FieldNameOf, TakesTheTextAfterTheLastAs) {
  const std::pair<const char*, const char*> cases[] = {
      {"cast(x as int) as total", "total"},
      {"a as b as c", "c"},
      {"calldate", "calldate"},
      {"COUNT(*) AS Calls", "calls"},
      {"  sum(d)  as   talk  ", "talk"},
      {"sum(d) as [calls]", "[calls]"},
      {"x as\ty", "x as\ty"},
      {"", ""},
  };
  for (const auto& [item, field] : cases) EXPECT_EQ(reports::FieldNameOf(item), field) << item;
}

// A Calculations entry "fK" names Select item K. Any text left after the number marks a duration.
// "f100" reads as item 10 followed by "0", so it is a duration of item10. An item with no Select
// entry (f99) or a column with no entry (9) gives an empty field. Keys, the letter f and one pair
// of quotes are handled as in C8 and C6.
TEST(ReadColumnRule, ShortEntriesNameTextLongerOnesDurations) {
  testsupport::TestProgramFolder folder{"report-cells"};
  const std::string path = folder.Path() + "VR/rpt/1.txt";
  std::string select = "[Select]\n";
  for (int n = 1; n <= 12; ++n)
    select += "f" + std::to_string(n) + "=x as item" + std::to_string(n) + "\n";
  testsupport::WriteFile(path, select +
                                   "[Calculations]\nC1=f3\nC2=f3 d\nC3=f12\nC4=f12x\nC5=f100\n"
                                   "C6=\"f3 d\"\nC7=f99\nc8=F2\n");
  const base::IniFile definition(path);
  const struct {
    int column;
    const char* field;
    bool duration;
  } cases[] = {{1, "item3", false}, {2, "item3", true},  {3, "item12", false},
               {4, "item12", true}, {5, "item10", true}, {6, "item3", true},
               {7, "", false},      {8, "item2", false}, {9, "", false}};
  for (const auto& c : cases) {
    const reports::ColumnRule rule = reports::ReadColumnRule(definition, c.column);
    EXPECT_EQ(rule.field, c.field) << "C" << c.column;
    EXPECT_EQ(rule.duration, c.duration) << "C" << c.column;
  }
  // ReadColumnRules returns one rule per column up to the count given, here exactly 3.
  EXPECT_EQ(reports::ReadColumnRules(definition, 3).size(), 3u);
}

// Durations print as hh:mm:ss, so 3725 gives 01:02:05 (3600 + 2*60 + 5). Negative and null values
// print as 00:00:00. Text is trimmed. A field name that matches no column gives "" or 00:00:00. A
// duration whose value is not a whole number ('12.5') throws.
TEST(ReportCellValue, ShowsTextOrDurationOfTheCurrentRow) {
  testsupport::TestProgramFolder folder{"report-cells"};
  TFeaturesDM dm;
  // One query row holding every kind of value the cases read, opened before any cell is read.
  dm.q.SetSQL("select 5 as a, 3725 as secs, -3 as neg, null as n, '12.5' as dec, ' text ' as t");
  dm.q.Open();
  const struct {
    const char* field;
    bool duration;
    const char* value;
  } cases[] = {{"a", false, "5"},          {"A", false, "5"},
               {"secs", true, "01:02:05"}, {"neg", true, "00:00:00"},
               {"n", true, "00:00:00"},    {"n", false, ""},
               {"t", false, "text"},       {"[a]", false, ""},
               {"[a]", true, "00:00:00"},  {"", false, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(reports::ReportCellValue({c.field, c.duration}, dm, dm.q), c.value) << c.field;
  }
  EXPECT_THROW(reports::ReportCellValue({"dec", true}, dm, dm.q), std::exception);
}

}  // namespace
