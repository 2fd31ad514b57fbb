/*
 * Checks how TFeaturesDM sets itself up when constructed. It opens its database connection, starts
 * with empty session fields, reads the brand, storage path and column switches from the settings
 * file, and reads NoLogs from the tbl_system row named blNoLogs. Each parameterised test builds a
 * fresh TestProgramFolder and may change its settings or database before constructing the data
 * module, because the constructor reads everything at that moment. The same cases run against
 * SQLite directly and through ODBC. Further tests cover an unreachable database, a missing codec
 * library, and how CurrentSessionScope makes a session's data module current.
 */
#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "app/SessionData.h"
#include "app/UserSession.h"

namespace {

using testsupport::TestProgramFolder;

// The data module's statements run through both engines: SQLite directly and through ODBC.
class DataModuleCreate : public testing::TestWithParam<const char*> {
 protected:
  // For the odbc parameter, the settings name the ODBC driver with SQLite3 underneath and the
  // folder's own database file, so both engines read the same data. The sqlite parameter keeps the
  // folder's defaults.
  DataModuleCreate() {
    if (std::string(GetParam()) == "odbc") {
      folder.SetIni("Server", "Driver", "odbc");
      folder.SetIni("Server", "OdbcDriver", "SQLite3");
      folder.SetIni("Server", "DatabaseName", folder.Database());
    }
  }
  // Takes raw SQL rather than a value, so callers pass quoted text such as '0' or the bare word
  // null. The text is pasted into the statement unchanged.
  void SetNoLogs(const std::string& valueSql) {
    folder.Exec("update tbl_system set value = " + valueSql + " where field = 'blNoLogs'");
  }
  TestProgramFolder folder;
};

TEST_P(DataModuleCreate, StartsWithEmptySessionStateAndDefaults) {
  TFeaturesDM dm;
  EXPECT_TRUE(dm.MSConnection1.Connected());
  EXPECT_EQ(dm.UserId, "");
  EXPECT_EQ(dm.UserFilter, "");
  EXPECT_EQ(dm.UserType, 0);
  EXPECT_EQ(dm.StoragePath, folder.Path() + "VR/files/");
  EXPECT_EQ(dm.BrandString, "Welcome to Brimcade Call Recorder");
  EXPECT_EQ(dm.BrandColour, "0x00FEAD1D");
  EXPECT_TRUE(dm.N11 && dm.N21 && dm.N31 && dm.N41);
  EXPECT_FALSE(dm.NoLogs);
}

TEST_P(DataModuleCreate, ReadsColumnSwitchesAndBrand) {
  folder.SetIni("Column", "N21", "0");
  folder.SetIni("SYSTEM", "BrandString", "Hello");
  folder.SetIni("Server", "StoragePath", "/srv/rec");
  TFeaturesDM dm;
  EXPECT_TRUE(dm.N11);
  EXPECT_FALSE(dm.N21);
  EXPECT_TRUE(dm.N31);
  EXPECT_TRUE(dm.N41);
  EXPECT_EQ(dm.BrandString, "Hello");
  EXPECT_EQ(dm.StoragePath, "/srv/rec");  // joined as given, no separator added
}

// Only values that read as the whole number zero, in decimal or hex, keep the log on. Any other
// number, text that is no number, and null all switch it off. A new data module is built for each
// case because the value is read at construction.
TEST_P(DataModuleCreate, LogSwitchIsOnOnlyForZero) {
  const struct {
    const char* value;
    bool noLogs;
  } cases[] = {{"'0'", false}, {"'0x0'", false}, {"'1'", true},
               {"'7'", true},  {"'abc'", true},  {"null", true}};
  for (const auto& c : cases) {
    SetNoLogs(c.value);
    TFeaturesDM dm;
    EXPECT_EQ(dm.NoLogs, c.noLogs) << c.value;
  }
}

// With no row the read fails. The test expects an error line in the day's log even though NoLogs
// then ends up true.
TEST_P(DataModuleCreate, AMissingRowSwitchesTheLogOffAfterLoggingTheFailedRead) {
  folder.Exec("delete from tbl_system");
  TFeaturesDM dm;
  EXPECT_TRUE(dm.NoLogs);
  EXPECT_NE(folder.TodayLog().find("r Error "), std::string::npos);
}

TEST_P(DataModuleCreate, AMissingTableSwitchesTheLogOff) {
  folder.Exec("drop table tbl_system");
  TFeaturesDM dm;
  EXPECT_TRUE(dm.NoLogs);
}

INSTANTIATE_TEST_SUITE_P(Engines, DataModuleCreate, testing::Values("sqlite", "odbc"));

// The database path names a folder that does not exist, so the connection cannot open.
// Construction still completes with the default brand, and unlike a missing row, NoLogs stays
// false. The failure text goes to standard error, which is captured around the constructor.
TEST(DataModule, AnUnreachableDatabaseLeavesTheSessionUsableWithTheLogOn) {
  TestProgramFolder folder;
  folder.SetIni("Server", "DatabaseName", "no-such-folder/brimcade.db");
  testing::internal::CaptureStderr();
  TFeaturesDM dm;
  const std::string debug = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dm.MSConnection1.Connected());
  EXPECT_FALSE(dm.NoLogs);
  EXPECT_EQ(dm.BrandString, "Welcome to Brimcade Call Recorder");
  EXPECT_NE(debug.find("Database connection failed"), std::string::npos);
}

TEST(DataModule, WithoutTheCodecLibraryTheModuleIsCreatedWithoutCodec) {
  TestProgramFolder folder;
  TFeaturesDM dm;
  EXPECT_FALSE(dm.CodecAvailable());
  EXPECT_TRUE(dm.MSConnection1.Connected());
}

// Outside any CurrentSessionScope there is no current session, and asking for the current data
// module throws logic_error instead of returning null. The scope makes the session current only
// until the scope is destroyed.
TEST(UserSession, OwnsItsDataModuleAndIsCurrentOnlyInsideItsScope) {
  TestProgramFolder folder;
  TIWUserSession session;
  ASSERT_NE(session.FeaturesDM, nullptr);
  EXPECT_EQ(CurrentUserSession(), nullptr);
  EXPECT_THROW(CurrentFeaturesDM(), std::logic_error);
  {
    CurrentSessionScope scope(&session);
    EXPECT_EQ(&CurrentFeaturesDM(), session.FeaturesDM.get());
  }
  EXPECT_EQ(CurrentUserSession(), nullptr);
}

}  // namespace
