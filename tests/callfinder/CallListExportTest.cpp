/*
 * Tests the CSV export behind the IWImage8 icon. Export posts the click, checks that the answer is
 * a file in Temp/Reports with a time-stamped download name, and returns its bytes. Lines splits
 * those bytes at CR LF. The cases cover an empty result, quoting and formula escaping, hidden
 * columns, rows from every grid page, a distinct file for each export, and a missing reports
 * folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "CallFinderFixture.h"

namespace cftest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kHeader =
    "Direction,Date,Time,Number,CLI Name,DDI,DDI Name,Duration,Call TAG,Extension,Agent Name,";

// "CallFinder", the time stamp "DDMMYY HHMMSS" and ".csv".
bool IsDownloadName(const std::string& name) {
  // "CallFinder" takes 10 characters, "DDMMYY HHMMSS" 13 (positions 10 to 22, with the space at
  // 16) and ".csv" 4, giving 27.
  if (name.size() != 27 || !name.starts_with("CallFinder") || !name.ends_with(".csv")) return false;
  for (size_t i = 10; i < 23; ++i) {
    if (i == 16 ? name[i] != ' ' : !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

class CallListExportTest : public CallFinderTest {
 protected:
  // Clicks the CSV icon; gives the exported file's bytes.
  std::string Export() {
    const Strings alerts = Post({{"__event", "IWImage8"}});
    EXPECT_THAT(alerts, IsEmpty());
    EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::File);
    if (outcome.kind != web::Session::Outcome::Kind::File) return "";
    EXPECT_EQ(fs::path(outcome.path).parent_path(), fs::path(folder.Path() + "Temp/Reports"));
    // The first header is taken to be the disposition. The name lies between `filename="` (10
    // characters, hence the +10) and the next quote.
    const std::string& disposition = outcome.headers.at(0).second;
    const size_t name = disposition.find("filename=\"");
    EXPECT_TRUE(
        name != std::string::npos &&
        IsDownloadName(disposition.substr(name + 10, disposition.find('"', name + 10) - name - 10)))
        << disposition;
    return testsupport::ReadFile(outcome.path);
  }

  static Strings Lines(const std::string& bytes) {
    Strings lines;
    size_t start = 0;
    // A CR LF at the very end yields an empty last line. For example, "a\r\n\r\n" gives {"a", ""}.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the last line ends with CR LF";
    return lines;
  }
};

TEST_P(CallListExportTest, EmptyResultGivesTheHeaderAndTheBlankRow) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  // 1 January 2019 has no calls. The file still holds the title block, the header and one row of
  // twelve empty fields.
  ASSERT_THAT(Apply(Day(1, 1, 2019)), IsEmpty());
  EXPECT_EQ(Export(),
            std::string("CallFinder\r\nStart Date: 1-1-2019\r\nEnd Date: 1-1-2019\r\n\r\n") +
                kHeader + "\r\n,,,,,,,,,,,\r\n\r\n");
}

// Fields that would break the list or run as a formula are written safely; text is windows-1252.
TEST_P(CallListExportTest, WritesTheShownColumnsOfEveryRowAsASpreadsheetReadsThem) {
  // The comma in "Beta, Inc" makes that field double-quoted. The tag "=1+2" is written with a
  // leading apostrophe.
  folder.Exec("update tbl_customers set company_name = 'Beta, Inc' where customer_id = 2");
  folder.Exec("update tblvrcalls set calltag = '=1+2' where record_id = 45");
  // The expected line carries this name as the export encodes it, not as the bytes stored.
  folder.Exec("update tbl_extensions set username = 'B\xC3\xB6\xE2\x84\xA6' where extno = '202'");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply([] {
                web::FormValues filters = DateRange(3, 4, 4, 4);
                filters["IWEdit5"] = "202";
                // A minimum of 61 seconds drops the 60-second calls and keeps 45 and 41. Call 45's
                // time 3723 prints as 01:02:03 and its duration 7384 as 02:03:04; call 41's 65
                // seconds print as 00:01:05.
                filters["minDur"] = "00:01:01";
                return filters;
              }()),
              IsEmpty());
  EXPECT_EQ(Lines(Export()),
            (Strings{"CallFinder", "Start Date: 3-4-2020", "End Date: 4-4-2020", "", kHeader,
                     "Outgoing,03/04/2020,01:02:03,777,,N/A,,02:03:04,'=1+2,202,B\xF6?,",
                     "Incoming,03/04/2020,10:00:00,555222,\"Beta, Inc: Cy\",0400,Support,00:01:"
                     "05,Sale,202,B\xF6?,",
                     ",,,,,,,,,,,", ""}));
}

TEST_P(CallListExportTest, HiddenColumnsAreLeftOut) {
  // Hiding DDI Name and Agent Name drops them from the header and every row, so the blank row
  // shrinks to nine empty fields.
  folder.SetIni("Column", "N41", "0");
  folder.SetIni("Column", "N21", "0");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply([] {
                web::FormValues filters = Day(3, 4);
                filters["IWEdit5"] = "202";
                filters["IWEdit3"] = "Sale";
                return filters;
              }()),
              IsEmpty());
  const Strings lines = Lines(Export());
  EXPECT_THAT(lines,
              ElementsAre("CallFinder", "Start Date: 3-4-2020", "End Date: 3-4-2020", "",
                          "Direction,Date,Time,Number,CLI Name,DDI,Duration,Call TAG,Extension,",
                          "Incoming,03/04/2020,10:00:00,555222,Beta: Cy,0400,00:01:05,Sale,202,",
                          ",,,,,,,,,", ""));
}

// Every page, whatever page is shown; the list ends with the blank row after the last call.
TEST_P(CallListExportTest, ExportsTheRowsOfAllPages) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(1, 5)), IsEmpty());
  ASSERT_THAT(Post({{"__event", "gCalls.next"}}), IsEmpty());
  const TfCallDetails& page = Page();
  ASSERT_EQ(page.gCalls.TotalRows(), 201);
  const Strings lines = Lines(Export());
  ASSERT_EQ(lines.size(), 5u + 201u + 1u);
  for (int row = 0; row < 200; ++row) {
    const std::string& line = lines[5 + row];
    EXPECT_TRUE(line == "Outgoing,01/05/2020,10:00:00,777,,N/A,,00:00:30,,201,Alice," ||
                line.starts_with("Incoming,01/05/2020,10:00:00,555111,"))
        << row << ": " << line;
  }
  EXPECT_THAT(lines[10], StartsWith("Incoming"));  // call 1225, listed four times from row 5
  EXPECT_EQ(lines[205], ",,,,,,,,,,,");

  // Each export is a file of its own, also within one second.
  const std::string first = outcome.path;
  Export();
  EXPECT_NE(outcome.path, first);
  EXPECT_TRUE(fs::exists(first));
}

TEST_P(CallListExportTest, MissingReportsFolderSendsNothing) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  // Without Temp/Reports the file cannot be created. The alert names the attempted path and the
  // answer stays a page, so no file is sent.
  fs::remove_all(folder.Path() + "Temp/Reports");
  const Strings alerts = Post({{"__event", "IWImage8"}});
  EXPECT_THAT(alerts, ElementsAre(StartsWith("Cannot create file " + folder.Path() +
                                             "Temp/Reports/CallFinder")));
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::Page);
}

// Only the Sqlite backend is instantiated for this suite.
INSTANTIATE_TEST_SUITE_P(Sqlite, CallListExportTest, ::testing::Values(dbtest::Backend::Sqlite),
                         dbtest::BackendName);

}  // namespace
}  // namespace cftest
