// The database unreachable, lost and back: what a session sees, and that it goes on.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "DbTestSupport.h"

namespace {

using dbtest::DataModuleTest;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::TestProgramFolder;

constexpr const char* kLoginLookup = "select id from tbl_login where name = :name";

// With a SQL login the user name and password go into the string as UID and PWD. With integrated
// login neither those keys nor their values may appear anywhere, while the server and database
// pairs stay.
TEST(OdbcConnectionString, AnIntegratedLoginSendsNoUserNameOrPassword) {
  db::ConnectionSettings settings;
  settings.host = "127.0.0.1,1433";
  settings.database = "brimcade";
  settings.userName = "operator";
  settings.password = "secret";

  settings.windowsAuth = false;
  const std::string sqlLogin = db::OdbcConnectionString(settings);
  EXPECT_THAT(sqlLogin, HasSubstr("UID=operator;PWD=secret;"));
  EXPECT_THAT(sqlLogin, Not(HasSubstr("Trusted_Connection")));

  settings.windowsAuth = true;
  const std::string integrated = db::OdbcConnectionString(settings);
  EXPECT_THAT(integrated, HasSubstr("Trusted_Connection=Yes;"));
  for (const char* absent : {"UID", "PWD", "operator", "secret"})
    EXPECT_THAT(integrated, Not(HasSubstr(absent)));
  EXPECT_THAT(integrated, HasSubstr("SERVER=127.0.0.1,1433;DATABASE=brimcade;"));
}

// A password containing a semicolon is wrapped in braces, so the driver does not read the
// semicolon as the end of the pair. The UTF-8 client charset is added only for FreeTDS; naming
// another driver leaves it out.
TEST(OdbcConnectionString, AsksFreeTdsForUtf8) {
  db::ConnectionSettings settings;
  settings.host = "127.0.0.1\\BRIMCADESQL";
  settings.database = "brimcade";
  settings.userName = "sa";
  settings.password = "pw;x";
  EXPECT_EQ(db::OdbcConnectionString(settings),
            "DRIVER=FreeTDS;SERVER=127.0.0.1\\BRIMCADESQL;DATABASE=brimcade;ClientCharset=UTF-8;"
            "UID=sa;PWD={pw;x};");
  settings.odbcDriver = "ODBC Driver 18 for SQL Server";
  EXPECT_EQ(db::OdbcConnectionString(settings).find("ClientCharset"), std::string::npos);
}

TEST(UnreachableDatabase, AMissingSqliteFileIsNotCreatedAndTheSessionConnectsOnceItIsThere) {
  TestProgramFolder folder;
  folder.Exec("insert into tbl_login(id, name, pass, usertype) values (7, 'admin', 'admin', 1)");
  const std::string stored = folder.Path() + "stored.db";
  // Moving the file away before the data module is built makes its first connection fail.
  std::filesystem::rename(folder.Database(), stored);

  testing::internal::CaptureStderr();
  TFeaturesDM dm;
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Database connection failed"));
  EXPECT_FALSE(dm.NoLogs);
  // With no database the look-up gives its default, and logging stays on, so the statement still
  // reaches the day's log.
  EXPECT_EQ(dm.GetQueryValue("-1", "id", kLoginLookup, {{"name", "admin"}}), "-1");
  // The failed connect must leave no file at the database's path, so putting the stored file back
  // is all that recovery needs.
  EXPECT_FALSE(std::filesystem::exists(folder.Database()));
  EXPECT_THAT(folder.TodayLog(), HasSubstr(kLoginLookup));

  // The same module, not a new one, connects on its next statement once the file is back.
  std::filesystem::rename(stored, folder.Database());
  EXPECT_EQ(dm.GetQueryValue("-1", "id", kLoginLookup, {{"name", "admin"}}), "7");
  EXPECT_TRUE(dm.MSConnection1.Connected());
}

// A port on the loopback address that nothing listens on.
int ClosedPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. Once the
  // socket is closed nothing listens there, so a connect to it is refused at once.
  bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

TEST(UnreachableDatabase, SqlServerAtAClosedPortFailsAtOnceWithALoggedMessage) {
  TestProgramFolder folder;
  folder.SetIni("Server", "Driver", "odbc");
  folder.SetIni("Server", "OdbcDriver", "FreeTDS");
  // The host takes the "address,port" form that goes into the connection string's SERVER pair.
  folder.SetIni("Server", "HOST", "127.0.0.1," + std::to_string(ClosedPort()));

  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  TFeaturesDM dm;
  const std::string debug = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dm.GetQueryValue("-1", "id", kLoginLookup, {{"name", "admin"}}), "-1");
  // A refused connection takes milliseconds; the bound only catches waiting for a time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // Both the module's own message and the driver's message reach stderr.
  EXPECT_THAT(debug, HasSubstr("Database connection failed"));
  EXPECT_THAT(debug, HasSubstr("Unable to connect"));
  EXPECT_FALSE(dm.NoLogs);
  EXPECT_THAT(folder.TodayLog(), HasSubstr(kLoginLookup));
}

class LostDatabase : public DataModuleTest {};

TEST_P(LostDatabase, StatementsFailWhileItIsGoneAndTheSessionGoesOnOnceItIsBack) {
  folder.Exec("insert into tbl_system(field, value) values('answer', '42')");
  const std::string lookup = "select value as r from tbl_system where field = 'answer'";
  const std::string list = "select value as f1 from tbl_system";
  std::vector<std::string> items;
  {
    // The checks inside this block expect statements to fail. Those after it run with the outage
    // object destroyed and expect the same module to read again.
    testsupport::DatabaseOutage outage(folder.Database());
    // The list fillers fail to the page, which shows the alert; the look-ups log and fall back.
    EXPECT_THROW(dm->FillComboFromQuery(list, items), db::Error);
    EXPECT_EQ(dm->GetQueryValue("-1", "r", lookup), "-1");
    EXPECT_THAT(NewLogLines(), testing::Contains(lookup));
  }
  // The test makes no reconnect call; the module itself recovers on this statement.
  EXPECT_TRUE(dm->FillComboFromQuery(list, items));
  EXPECT_THAT(items, testing::Contains("42"));
  EXPECT_EQ(dm->GetQueryValue("-1", "r", lookup), "42");
}

INSTANTIATE_ON_BOTH_BACKENDS(LostDatabase);

}  // namespace
