#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestProgramFolder.h"
#include "app/SessionData.h"

namespace dbtest {

// The two ways the data module reaches the database: SOCI's own SQLite backend, and ODBC through
// the SQLite ODBC driver, which takes the production path of the connection.
enum class Backend { Sqlite, Odbc };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

// The local date `daysBack` days before today, written with strftime's `format`.
std::string LocalDate(int daysBack, const char* format = "%Y-%m-%d");

// The messages of today's log lines, without their time stamps.
std::vector<std::string> LogMessages(const testsupport::TestProgramFolder& folder);

// Parses the statements as T-SQL (markers replaced by literals, which the parser needs), since no
// SQL Server runs here. The parser's report, empty when every statement parsed.
std::string TSqlProblems(const std::string& folder, const std::vector<std::string>& statements);

// A program folder and a data module connected to its database through the test's backend.
class DataModuleTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  // The log lines written since the previous call (or since the module was created).
  std::vector<std::string> NewLogLines();

  testsupport::TestProgramFolder folder{"brimcade-db"};
  std::unique_ptr<TFeaturesDM> dm;

 private:
  size_t logLinesSeen_ = 0;
};

#define INSTANTIATE_ON_BOTH_BACKENDS(Suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                   \
                           ::testing::Values(dbtest::Backend::Sqlite, dbtest::Backend::Odbc), \
                           dbtest::BackendName)

}  // namespace dbtest
