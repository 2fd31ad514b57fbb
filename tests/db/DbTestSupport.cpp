/*
 * Shared helpers for the database tests: names for backend instances, local dates, the day's log
 * without time stamps, and a T-SQL check run through an external node script. The DataModuleTest
 * fixture writes ODBC settings into the folder's ini when its parameter asks for them. It then
 * builds the data module and marks the log lines written so far as seen. After that, each
 * NewLogLines call returns only what the test itself logged.
 */
#include "DbTestSupport.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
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
  // mktime normalizes a day below 1. For example, the 3rd minus 5 gives -2, which becomes the 26th
  // of a 28-day February. Setting noon keeps a daylight-saving change from moving the date.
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
    // A trailing carriage return is removed, so lines written with CRLF compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The text after the first " -> " is the message, so "stamp -> message" gives "message". A
    // line without the marker is kept whole.
    const size_t stamp = line.find(" -> ");
    messages.push_back(stamp == std::string::npos ? line : line.substr(stamp + 4));
  }
  return messages;
}

namespace {

// Each ":name" marker becomes the literal '1'.
std::string WithLiterals(const std::string& statement) {
  const auto letter = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
  };
  const auto letterOrDigit = [&](char c) {
    return letter(c) || std::isdigit(static_cast<unsigned char>(c));
  };
  std::string out;
  for (size_t i = 0; i < statement.size(); ++i) {
    // A colon starts a marker only when a letter or underscore follows, so a time like '12:30'
    // stays as written. For example, "where id = :id2" becomes "where id = '1'".
    if (statement[i] == ':' && i + 1 < statement.size() && letter(statement[i + 1])) {
      out += "'1'";
      while (i + 1 < statement.size() && letterOrDigit(statement[i + 1])) ++i;
    } else {
      out += statement[i];
    }
  }
  return out;
}

}  // namespace

std::string TSqlProblems(const std::string& folder, const std::vector<std::string>& statements) {
  const std::string file = folder + "statements.sql";
  std::string joined;
  // Each statement is followed by a NUL byte, which keeps statements that span lines or contain
  // semicolons apart.
  for (const std::string& statement : statements) joined += WithLiterals(statement) + '\0';
  testsupport::WriteFile(file, joined);
  const std::string command =
      "node " BRIMCADE_SOURCE_DIR "/tests/db/check_tsql.js '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot start node";
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  // Any end other than a normal exit with status 0 returns the captured output as the report. This
  // includes the shell failing to run node.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : output;
}

void DataModuleTest::SetUp() {
  if (GetParam() == Backend::Odbc) {
    folder.SetIni("Server", "Driver", "odbc");
    folder.SetIni("Server", "OdbcDriver", "SQLite3");
    folder.SetIni("Server", "DatabaseName", folder.Database());
  }
  // The ini is written before the module is constructed, so the ODBC settings apply to its
  // connection.
  dm = std::make_unique<TFeaturesDM>();
  ASSERT_TRUE(dm->MSConnection1.Connected());
  // Marks the lines logged during construction as seen.
  NewLogLines();
}

std::vector<std::string> DataModuleTest::NewLogLines() {
  std::vector<std::string> all = LogMessages(folder);
  // min keeps the start inside the vector when the log now has fewer lines than were seen. With 5
  // seen and 3 present, the result is empty rather than a read past the end.
  std::vector<std::string> fresh(all.begin() + std::min(logLinesSeen_, all.size()), all.end());
  logLinesSeen_ = all.size();
  return fresh;
}

}  // namespace dbtest
