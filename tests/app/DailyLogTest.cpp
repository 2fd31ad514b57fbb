/*
 * Tests the daily log: one file per local day named after its date, lines prefixed with "DD/MM/YY
 * HH:MM:SS -> " and ended by CRLF, escaping of control characters and of bytes that are not UTF-8,
 * rate limiting of repeated lines, silent loss when the folder is missing, whole lines under
 * concurrent writers, and WriteLog's NoLogs switch.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "TestProgramFolder.h"
#include "app/SessionData.h"
#include "base/DailyLog.h"
#include "base/RepeatedLines.h"

namespace {

using testsupport::ReadFile;
using testsupport::TestProgramFolder;

// The minutes and seconds are not zero, so the expected prefixes show every field of the time;
// tm_isdst -1 lets mktime pick daylight time for the date.
base::Clock::time_point LocalNoon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_min = 3;
  tm.tm_sec = 4;
  tm.tm_isdst = -1;
  return base::Clock::from_time_t(std::mktime(&tm));
}

TEST(DailyLog, AppendsLinesInOrderToTheFileOfTheDay) {
  TestProgramFolder folder;
  const auto day = LocalNoon(2015, 12, 13);
  base::AppendLogLine("first", day);
  // An empty message still writes its prefix and line end.
  base::AppendLogLine("", day);
  base::AppendLogLine("second", day);
  // The file takes its name from the day: 13 December 2015 gives 131215.
  EXPECT_EQ(base::LogFilePath(day), folder.Path() + "Log/Tazmo131215.log");
  EXPECT_EQ(ReadFile(folder.Path() + "Log/Tazmo131215.log"),
            "13/12/15 12:03:04 -> first\r\n13/12/15 12:03:04 -> \r\n"
            "13/12/15 12:03:04 -> second\r\n");
}

// No text in a message can start a line of its own.
TEST(DailyLog, WritesControlCharactersEscaped) {
  TestProgramFolder folder;
  const auto day = LocalNoon(2015, 12, 13);
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in the string; CR, LF, tab, ESC, NUL and DEL become
  // escapes with upper-case hex, a backslash already in the text stays single, and the valid
  // multi-byte sequence at the end passes through.
  base::AppendLogLine("name\r\n13/12/15 12:00:00 -> forged\tx\x1b[2J\0\x7f \\n\xc3\xa9"s, day);
  EXPECT_EQ(ReadFile(folder.Path() + "Log/Tazmo131215.log"),
            "13/12/15 12:03:04 -> name\\r\\n13/12/15 12:00:00 -> forged\\tx\\x1B[2J\\x00\\x7F "
            "\\n\xc3\xa9\r\n");
}

// What terminals and viewers take for line breaks or commands, and bytes that are not UTF-8,
// never reach a log raw; other text stays as it is.
TEST(DailyLog, EscapesC1ControlsLineSeparatorsAndBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC2\x9B"
       "31m red",
       "\\u009B31m red"},  // C1 control sequence introducer
      {"a\xC2\x85"
       "b",
       "a\\u0085b"},  // next line
      {"\xC2\x80 \xC2\x9F", "\\u0080 \\u009F"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a\\u2028b\\u2029c"},
      {"\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\",
       "\xC2\xA0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\"},
      {"Invalid\xC3\x28\xFF\xFE", "Invalid\\xC3(\\xFF\\xFE"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"\xC0\x8A \xED\xA0\x80", "\\xC0\\x8A \\xED\\xA0\\x80"},  // overlong LF, surrogate
      {"\xC2\n", "\\xC2\\n"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(base::EscapeControls(text), logged) << text;

  TestProgramFolder folder;
  testing::internal::CaptureStderr();
  // The file line and the standard error record are escaped alike; only the file line ends with
  // CRLF, the error record with a plain newline.
  base::AppendLogLine("x\xC2\x85y\xFF", LocalNoon(2015, 12, 13));
  base::DebugOutput("x\xC2\x85y\xFF");
  EXPECT_EQ(ReadFile(folder.Path() + "Log/Tazmo131215.log"),
            "13/12/15 12:03:04 -> x\\u0085y\\xFF\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Brimcade-LOG-Marrowfin:x\\u0085y\\xFF\n");
}

// A flood of one kind of line leaves one line a second (or a minute) with the count left out.
TEST(RepeatedLines, AKindIsWrittenAtMostOncePerIntervalWithTheCountLeftOut) {
  using namespace std::chrono_literals;
  base::RepeatedLines lines;
  const base::RepeatedLines::Clock::time_point start{};
  const auto admit = [&lines, start](const char* kind, std::chrono::milliseconds at,
                                     std::chrono::seconds interval = 1s) {
    return lines.Admit(kind, "busy", interval, start + at).value_or("-");
  };
  // value_or("-") marks a suppressed line, since Admit returns no text for it.
  EXPECT_EQ(admit("503", 0ms), "busy");
  EXPECT_EQ(admit("503", 10ms), "-");
  EXPECT_EQ(admit("slowed a", 20ms, 60s), "busy");  // each kind apart
  EXPECT_EQ(admit("503", 999ms), "-");
  // The interval of 1s since the admitted line at 0ms has passed, so this one is written with the
  // two lines suppressed at 10ms and 999ms counted.
  EXPECT_EQ(admit("503", 1000ms), "busy (2 more like this)");
  EXPECT_EQ(admit("503", 1500ms), "-");
  EXPECT_EQ(admit("503", 5000ms), "busy (1 more like this)");
  // Nothing was suppressed since 5000ms, so no count is added.
  EXPECT_EQ(admit("503", 7000ms), "busy");
  EXPECT_EQ(admit("slowed a", 59s, 60s), "-");
  EXPECT_EQ(admit("slowed b", 59s, 60s), "busy");
  // "slowed a" was admitted at 20ms with a 60s interval, so it comes back at 60020ms, counting the
  // one at 59s.
  EXPECT_EQ(admit("slowed a", 60020ms, 60s), "busy (1 more like this)");
}

TEST(DailyLog, ANewDayOpensANewFileAndKeepsTheOld) {
  TestProgramFolder folder;
  // Crossing the year end starts a second file and leaves the first one as it was.
  base::AppendLogLine("old", LocalNoon(2015, 12, 31));
  base::AppendLogLine("new", LocalNoon(2016, 1, 1));
  EXPECT_EQ(ReadFile(folder.Path() + "Log/Tazmo311215.log"), "31/12/15 12:03:04 -> old\r\n");
  EXPECT_EQ(ReadFile(folder.Path() + "Log/Tazmo010116.log"), "01/01/16 12:03:04 -> new\r\n");
}

TEST(DailyLog, AMissingFolderLosesTheLineQuietly) {
  TestProgramFolder folder;
  // AppendLogLine without a time neither recreates the folder nor throws.
  std::filesystem::remove_all(folder.Path() + "Log");
  base::AppendLogLine("lost");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "Log"));
}

TEST(DailyLog, ConcurrentLinesNeverMix) {
  TestProgramFolder folder;
  const auto day = LocalNoon(2015, 12, 13);
  // The 200 dots make each line long, so that interleaved writes would show up as mixed lines.
  const auto lineOf = [](int thread, int n) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(n) +
           std::string(200, '.');
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 100; ++n) base::AppendLogLine(lineOf(t, n), day);
    });
  }
  for (auto& thread : threads) thread.join();

  // Multisets compare the lines regardless of the order in which the threads wrote them.
  std::multiset<std::string> expected, written;
  for (int t = 0; t < 8; ++t)
    for (int n = 0; n < 100; ++n) expected.insert("13/12/15 12:03:04 -> " + lineOf(t, n));
  std::istringstream lines(ReadFile(base::LogFilePath(day)));
  for (std::string line; std::getline(lines, line, '\n');) {
    // getline splits at the newline only, so each line must still end with the carriage return of
    // its CRLF.
    EXPECT_EQ(line.back(), '\r');
    written.insert(line.substr(0, line.size() - 1));
  }
  EXPECT_EQ(written, expected);
}

TEST(WriteLog, SendsTheDebugRecordAlwaysAndTheFileLineUnlessSwitchedOff) {
  TestProgramFolder folder;
  TFeaturesDM dm;
  // NoLogs starts off, so the first lines reach the file.
  ASSERT_FALSE(dm.NoLogs);

  testing::internal::CaptureStderr();
  dm.WriteLog("on");
  dm.WriteLog("user\r\nforged");
  dm.NoLogs = true;
  // With NoLogs on, the debug record is still sent to standard error but no file line is written.
  dm.WriteLog("off");
  const std::string debug = testing::internal::GetCapturedStderr();

  EXPECT_NE(debug.find("Brimcade-LOG-Marrowfin:on\n"), std::string::npos);
  EXPECT_NE(debug.find("Brimcade-LOG-Marrowfin:off\n"), std::string::npos);
  // Standard error is the service's journal: a request value cannot forge a line there either.
  EXPECT_NE(debug.find("Brimcade-LOG-Marrowfin:user\\r\\nforged\n"), std::string::npos);
  const std::string log = folder.TodayLog();
  EXPECT_NE(log.find(" -> on\r\n"), std::string::npos);
  EXPECT_NE(log.find(" -> user\\r\\nforged\r\n"), std::string::npos);
  // Only the "off" line is missing from the file, while both earlier lines are there with the
  // user's line escaped.
  EXPECT_EQ(log.find("off"), std::string::npos);
}

}  // namespace
