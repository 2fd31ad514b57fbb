#include "DbTestSupport.h"

#include <ctime>
#include <sstream>

namespace dbtest {

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Odbc";
}

std::string LocalDate(int daysBack, const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= daysBack;
  day.tm_hour = 12;  // clear of daylight-saving shifts
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, format, &day);
  return text;
}

std::vector<std::string> LogMessages(const testsupport::TestProgramFolder& folder) {
  std::vector<std::string> messages;
  std::istringstream lines(folder.TodayLog());
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t stamp = line.find(" -> ");
    messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 4));
  }
  return messages;
}

void DataModuleTest::SetUp() {
  if (GetParam() == Backend::Odbc) {
    folder.SetIni("Server", "Driver", "odbc");
    folder.SetIni("Server", "OdbcDriver", "SQLite3");
    folder.SetIni("Server", "DatabaseName", folder.Database());
  }
  dm = std::make_unique<TFeaturesDM>();
  ASSERT_TRUE(dm->MSConnection1.Connected());
  NewLogLines();
}

std::vector<std::string> DataModuleTest::NewLogLines() {
  std::vector<std::string> all = LogMessages(folder);
  std::vector<std::string> fresh(all.begin() + std::min(logLinesSeen_, all.size()), all.end());
  logLinesSeen_ = all.size();
  return fresh;
}

}  // namespace dbtest
