// What a SQLite connection of a session sets up.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <string>

#include "TestProgramFolder.h"
#include "app/UserSession.h"
#include "db/Database.h"

namespace {

sqlite_api::sqlite3* Handle(db::Connection& connection) {
  return static_cast<soci::sqlite3_session_backend*>(connection.Session().get_backend())->conn_;
}

int CacheBytes(db::Connection& connection) {
  int used = -1;
  int highest = -1;
  EXPECT_EQ(sqlite_api::sqlite3_db_status(Handle(connection), SQLITE_DBSTATUS_CACHE_USED, &used,
                                          &highest, 0),
            SQLITE_OK);
  return used;
}

// A connection to a fresh program folder's database, through SOCI's SQLite backend or ODBC.
class SqliteConnection : public ::testing::Test {
 protected:
  void Open(db::Engine engine = db::Engine::Sqlite) {
    db::ConnectionSettings settings;
    settings.engine = engine;
    settings.odbcDriver = "SQLite3";
    settings.database = folder.Database();
    connection.Open(settings);
  }

  testsupport::TestProgramFolder folder;
  db::Connection connection;
};

// With a connection per session, SQLite's count of allocated memory would put every allocation
// of every session behind one process-wide mutex (a load of 200 users queued on it).
TEST_F(SqliteConnection, LeavesAllocationsUncounted) {
  Open();
  int logins = -1;
  connection.Session() << "select count(*) from tbl_login", soci::into(logins);
  ASSERT_GE(logins, 0);

  sqlite_api::sqlite3_int64 used = -1;
  sqlite_api::sqlite3_int64 highest = -1;
  ASSERT_EQ(sqlite_api::sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
  EXPECT_EQ(used, 0);
}

// Every session maps the file, so that its pages are held once, in the kernel's page cache.
TEST_F(SqliteConnection, ReadsTheFileThroughAMapping) {
  Open();
  long long mapped = 0;
  connection.Session() << "pragma mmap_size", soci::into(mapped);
  EXPECT_GE(mapped, 1LL << 30);
}

// Pages that a session wrote stay in its connection's cache until the session rests; then the
// connection closes, and the session's next statement finds a fresh one with what it wrote.
TEST_F(SqliteConnection, ASessionAtRestClosesItsConnectionUntilItsNextStatement) {
  TIWUserSession session;
  db::Connection& sessionConnection = session.FeaturesDM->MSConnection1;
  soci::session& sql = sessionConnection.Session();
  sql << "create table filler (text varchar(2000))";
  {
    soci::transaction transaction(sql);
    const std::string text(2000, 'x');  // outlives each statement, which runs at its end
    for (int i = 0; i < 1000; ++i) sql << "insert into filler values (:text)", soci::use(text);
    transaction.commit();
  }
  ASSERT_GT(CacheBytes(sessionConnection), 1 << 20);

  session.Enter();
  session.Rest();
  session.Leave();
  EXPECT_FALSE(sessionConnection.Connected());

  int rows = 0;
  sessionConnection.Session() << "select count(*) from filler", soci::into(rows);
  EXPECT_EQ(rows, 1000);
  EXPECT_LT(CacheBytes(sessionConnection), 1 << 18);
  long long mapped = 0;
  sessionConnection.Session() << "pragma mmap_size", soci::into(mapped);
  EXPECT_GE(mapped, 1LL << 30);
}

// An ODBC connection, and one that never connected, have nothing to give back.
TEST_F(SqliteConnection, ReleasingMemoryElsewhereDoesNothing) {
  Open(db::Engine::Odbc);
  connection.ReleaseMemory();
  db::Connection unopened;
  unopened.ReleaseMemory();
  EXPECT_TRUE(connection.Connected());
}

}  // namespace
