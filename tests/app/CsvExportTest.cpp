/*
 * Tests how single CSV fields are quoted and guarded against being read as formulas, how an export
 * lays out its lines, how Save names and writes files and fails, and the time stamp that goes into
 * download names.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestProgramFolder.h"
#include "app/CsvExport.h"

namespace {

using app::CsvExport;

TEST(CsvFieldTest, Quotes) {
  // A field holding a comma, a double quote or a line break is wrapped in double quotes, with
  // inner quotes doubled; "=a,b" needs both the apostrophe guard and the quotes, and the
  // apostrophe goes inside the quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"Smith, John", "\"Smith, John\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=a,b", "\"'=a,b\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(app::CsvField(text), expected) << text;
}

// A cell that is wholly a number keeps its sign; any other that a spreadsheet could take for a
// formula is written as text.
TEST(CsvFieldTest, FormulaGuard) {
  // A sign is kept only when the rest is a plain decimal number, so "+.5" stays while "+1e5",
  // "-1.2.3", "+." and the spaced phone number get an apostrophe; "\r=1" gets the apostrophe for
  // its leading control character and quotes for the carriage return; "1+1" starts with a digit
  // and is left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"+441234567890", "+441234567890"},
      {"-5", "-5"},
      {"12.50", "12.50"},
      {"-0.5", "-0.5"},
      {"+.5", "+.5"},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"@cmd", "'@cmd"},
      {"+x", "'+x"},
      {"-cmd", "'-cmd"},
      {"-1+cmd|' /C calc'!A0", "'-1+cmd|' /C calc'!A0"},
      {"+44 20 7946 0000", "'+44 20 7946 0000"},
      {"-1.2.3", "'-1.2.3"},
      {"+1e5", "'+1e5"},
      {"-", "'-"},
      {"+.", "'+."},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "\"'\r=1\""},
      {"1+1", "1+1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(app::CsvField(text), expected) << text;
}

TEST(CsvExportTest, LayoutOfLines) {
  // Dates print day-month-year without leading zeros, a blank line follows the header, every row
  // ends with an extra comma and CRLF (an all-empty row gives ",,"), and the whole ends with one
  // more CRLF.
  CsvExport csv("CallFinder", {5, 3, 2015}, {7, 4, 2016});
  csv.AddFields({"Direction", "Date"});
  csv.AddFields({"Incoming", "05/03/2015"});
  csv.AddFields({"", ""});
  EXPECT_EQ(csv.Bytes(),
            "CallFinder\r\nStart Date: 5-3-2015\r\nEnd Date: 7-4-2016\r\n\r\n"
            "Direction,Date,\r\nIncoming,05/03/2015,\r\n,,\r\n\r\n");
}

TEST(CsvExportTest, SavesEachExportInItsOwnFile) {
  testsupport::TestProgramFolder folder;
  CsvExport first("A", {1, 1, 2020}, {1, 1, 2020});
  CsvExport second("B", {1, 1, 2020}, {1, 1, 2020});
  // Both saves share one time, so their download names are equal and only the paths tell them
  // apart: the second Save must not overwrite the first.
  const std::time_t now = std::time(nullptr);
  const auto one = first.Save("CallFinder", now);
  const auto two = second.Save("CallFinder", now);
  EXPECT_EQ(one.downloadName, "CallFinder" + app::ExportTimeStamp(now) + ".csv");
  EXPECT_EQ(two.downloadName, one.downloadName);
  EXPECT_NE(one.path, two.path);
  EXPECT_EQ(testsupport::ReadFile(one.path), first.Bytes());
  EXPECT_EQ(testsupport::ReadFile(two.path), second.Bytes());
}

TEST(CsvExportTest, CannotCreateFile) {
  testsupport::TestProgramFolder folder;
  CsvExport csv("x", {1, 1, 2020}, {1, 1, 2020});
  // Names with path separators or characters that file names cannot hold make Save throw.
  for (const std::string name : {"a/b", "a:b", "what?", "a|b", "a\\b"}) {
    EXPECT_THROW(csv.Save(name, 0), std::runtime_error) << name;
  }
  // With its folder removed Save does not recreate it; rfind at position 0 checks that the message
  // starts with "Cannot create file " and the program folder path.
  std::filesystem::remove_all(folder.Path() + "Temp/Reports");
  try {
    csv.Save("CallFinder", 0);
    FAIL() << "saved without its folder";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create file " + folder.Path(), 0), 0u);
  }
}

TEST(CsvExportTest, TimeStamp) {
  std::tm local{};
  // Year 116 is 2016 and month 3 is April, so the DDMMYY HHMMSS stamp reads 070416 090503;
  // tm_isdst -1 lets mktime decide on daylight time.
  local.tm_year = 116, local.tm_mon = 3, local.tm_mday = 7;
  local.tm_hour = 9, local.tm_min = 5, local.tm_sec = 3, local.tm_isdst = -1;
  EXPECT_EQ(app::ExportTimeStamp(std::mktime(&local)), "070416 090503");
}

}  // namespace
