// What a SQLite connection of a session sets up.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "TestProgramFolder.h"
#include "db/Database.h"

namespace {

// With a connection per session, SQLite's count of allocated memory would put every allocation
// of every session behind one process-wide mutex (a load of 200 users queued on it).
TEST(SqliteConnection, LeavesAllocationsUncounted) {
  testsupport::TestProgramFolder folder;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = folder.Database();
  db::Connection connection;
  connection.Open(settings);
  int logins = -1;
  connection.Session() << "select count(*) from tbl_login", soci::into(logins);
  ASSERT_GE(logins, 0);

  sqlite_api::sqlite3_int64 used = -1;
  sqlite_api::sqlite3_int64 highest = -1;
  ASSERT_EQ(sqlite_api::sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
  EXPECT_EQ(used, 0);
}

}  // namespace
