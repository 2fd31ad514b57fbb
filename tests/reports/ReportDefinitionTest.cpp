/*
 * Checks how report definition files are located and read: the file path by report number, the
 * filter source of the [Report] section, integer reads with fallbacks, and the statement that
 * lists a filter's values. Reads follow profile-file rules: sections and keys match in any case,
 * and the first '=' splits key from value.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "reports/ReportDefinition.h"

namespace {

using testsupport::WriteFile;

// The file uses CRLF line ends and blanks around values to check that both are stripped.
TEST(ReportDefinition, ReadsKeysByTheProfileFileRules) {
  testsupport::TestProgramFolder folder{"report-definition"};
  // The path is built under the program folder that the TestProgramFolder sets up, as
  // VR/rpt/<number>.txt.
  const std::string path = reports::ReportFilePath(7);
  EXPECT_EQ(path, folder.Path() + "VR/rpt/7.txt");
  WriteFile(path,
            "[REPORT]\r\n"
            "filter = 'c.agent_id'  \r\n"
            "StrDistinct=\"'distinct'\"\r\n"
            "Table=tbl 'x\"\r\n"
            "[SELECT]\r\n"
            "TOT=0X11\r\n"
            "f1=cast(x as int) as total = 3\r\n"
            "[where]\r\n"
            "tot=12abc\r\n"
            "w2=first\r\n"
            "[Chart]\r\n"
            "Type=99999999999\r\n"
            "X=-2\r\n"
            "Title=" +
                std::string(3000, 'x') + "\r\n");
  const base::IniFile definition(path);
  const reports::FilterSource source = reports::ReadFilterSource(definition);
  EXPECT_EQ(source.filter, "c.agent_id");       // blanks and one pair of quotes removed
  EXPECT_EQ(source.strDistinct, "'distinct'");  // only one pair
  EXPECT_EQ(source.table, "tbl 'x\"");          // quotes that do not match stay

  // Integers accept hex (0X11 is 17). Text after the digits ("12abc") or a value past int range
  // reads as 0 here. A missing key or section gives the fallback, and negative values such as X=-2
  // are kept.
  const struct {
    const char* section;
    const char* key;
    int fallback;
    int value;
  } integers[] = {
      {"Select", "tot", 0, 17},   {"select", "TOT", 0, 17}, {"where", "tot", 0, 0},
      {"Chart", "Type", 0, 0},    {"Chart", "X", 0, -2},    {"Chart", "Y", 5, 5},
      {"Missing", "tot", -1, -1},
  };
  for (const auto& c : integers) {
    EXPECT_EQ(reports::ReadDefinitionInt(definition, c.section, c.key, c.fallback), c.value)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(definition.ReadString("Select", "f1", ""), "cast(x as int) as total = 3");
  EXPECT_EQ(definition.ReadString("where", "W2", ""), "first");
  // Long values are cut, so the 3000-character Title reads back as 2047 characters.
  EXPECT_EQ(definition.ReadString("Chart", "Title", "Chart").size(), 2047u);
}

// With no file every string reads empty and every integer reads as its fallback. The filter then
// defaults to '...', which leaves a statement with nothing after "from".
TEST(ReportDefinition, MissingFileReadsAsDefaults) {
  testsupport::TestProgramFolder folder{"report-definition"};
  const base::IniFile definition(reports::ReportFilePath(3));
  const reports::FilterSource source = reports::ReadFilterSource(definition);
  EXPECT_EQ(reports::FilterValueStatement(source), "select  '...' as val, '1' as tic  from ");
  EXPECT_EQ(reports::ReadDefinitionInt(definition, "Select", "tot", 0), 0);
}

// The statement joins StrDistinct, the filter and the table in that order, with fixed " as val,
// '1' as tic " text between them.
TEST(ReportDefinition, FilterValueStatementJoinsTheDefinitionsText) {
  EXPECT_EQ(reports::FilterValueStatement({"e.username", "distinct", "tbl_extensions e"}),
            "select distinct e.username as val, '1' as tic  from tbl_extensions e");
}

}  // namespace
