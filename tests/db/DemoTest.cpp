/*
 * Runs the demo program as a separate process to build a program folder with a SQLite database of
 * generated calls. The tests then open a data module on that database and check logins, the
 * per-user call filter, call data, recording files, repeatability and argument checking. For each
 * fixture test, SetUp generates a fresh folder, points the process's program folder at it and
 * connects a module. Single values come through GetQueryValue, and whole result sets through the
 * module's q dataset. The demo's exit code is compared directly: 0 for a good run, 2 for refused
 * arguments.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "DbTestSupport.h"
#include "RecordingPool.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"

namespace {

namespace fs = std::filesystem;
using dbtest::LocalDate;

// The command runs through the shell with all output discarded. A normal exit gives the program's
// exit code; anything else gives -1.
int RunDemo(const std::string& arguments) {
  const int status =
      std::system((std::string(DEMO_PROGRAM) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The call filter that a login builds for a user id.
std::string UserFilterOf(const std::string& id) {
  // Keeps calls on the user's extensions and drops inbound calls to any DDI listed in tbl_vrddi
  // unless tbl_userddi grants it to the user. Outbound calls pass whatever their destination. The
  // "is not null" tests matter because a null in a NOT IN list would make it match no row.
  return "  and agent_id in (select extno from tbl_user_extensions where id= " + id + ") " +
         " and (destcli not in (select ddi from tbl_vrddi where  ddi not in (select ddi from "
         "tbl_userddi where id=" +
         id + " and ddi is not null) and ddi is not null)or direction ='O') ";
}

class Demo : public ::testing::Test {
 protected:
  static constexpr int kCalls = 3000;

  void SetUp() override {
    demo = scratch.Path() + "demo/";
    // The demo writes into demo/ under the scratch folder. The module is built only after
    // SetProgramFolder, so it connects to that folder's database.
    ASSERT_EQ(RunDemo(demo + " --calls " + std::to_string(kCalls)), 0);
    base::SetProgramFolder(demo);
    dm = std::make_unique<TFeaturesDM>();
    ASSERT_TRUE(dm->MSConnection1.Connected());
  }

  std::string Value(const std::string& statement, const db::Params& params = {}) {
    // The default is empty, so a missing row reads as "" in these tests.
    return dm->GetQueryValue("", "r", statement, params);
  }

  std::string Login(const std::string& name) {
    // Each demo user's password is its own name.
    return Value("select id as r from tbl_login where name = :name and pass = :pass",
                 {{"name", name}, {"pass", name}});
  }

  // The rows of a statement, each row's fields joined with '|'.
  std::vector<std::string> Rows(const std::string& statement) {
    // Closing first drops any earlier dataset on q. Closing again at the end leaves q inactive for
    // the next call.
    dm->q.Close();
    dm->q.SetSQL(statement);
    dm->q.Open();
    std::vector<std::string> rows;
    for (; !dm->q.Eof(); dm->q.Next()) {
      std::string row;
      for (const std::string& field : dm->q.FieldNames())
        row += dm->GetFieldText(field, dm->q) + "|";
      rows.push_back(row);
    }
    dm->q.Close();
    return rows;
  }

  testsupport::TestProgramFolder scratch{"brimcade-demo"};
  std::string demo;
  std::unique_ptr<TFeaturesDM> dm;
};

TEST_F(Demo, WritesTheProgramFolder) {
  for (const char* folder :
       {"Log", "Files", "Temp/Reports", "VR/files", "VR/Player", "VR/rpt", "Img"}) {
    EXPECT_TRUE(fs::is_directory(demo + folder)) << folder;
  }
  const base::IniFile ini(demo + "Brimcade.ini");
  EXPECT_EQ(ini.ReadString("Server", "Driver", ""), "sqlite");
  EXPECT_TRUE(fs::is_regular_file(demo + ini.ReadString("Server", "DatabaseName", "")));
  EXPECT_EQ(ini.ReadInteger("SERVER", "port", 0), 8080);
  EXPECT_TRUE(ini.ReadBool("SERVER", "bound", false));
  EXPECT_EQ(ini.ReadString("SERVER", "ip", ""), "127.0.0.1");
  // The codec key must be four non-empty parts separated by commas.
  EXPECT_THAT(ini.ReadString("SYSTEM", "CodecKey", ""),
              ::testing::MatchesRegex("[^,]+,[^,]+,[^,]+,[^,]+"));
  EXPECT_NE(ini.ReadString("SYSTEM", "ArchivePassword", ""), "");
  EXPECT_FALSE(dm->NoLogs);
}

TEST_F(Demo, UsersLogInWithTheirTypes) {
  struct Case {
    const char* name;
    int type;
  };
  for (const Case& c :
       {Case{"admin", 1}, Case{"manager", 0}, Case{"agent", 2}, Case{"listener", 3}}) {
    const std::string id = Login(c.name);
    ASSERT_NE(id, "") << c.name;
    EXPECT_EQ(Value("select usertype as r from tbl_login where id = :id", {{"id", id}}),
              std::to_string(c.type))
        << c.name;
  }
  // Passwords are compared with case, so 'Admin' must not log in the admin user.
  EXPECT_EQ(Value("select id as r from tbl_login where name = 'admin' and pass = 'Admin'"), "");
}

TEST_F(Demo, UsersSeeTheirExtensionsAndGrantedDdis) {
  const auto extensionsSeen = [&](const std::string& user) {
    return Rows("select distinct agent_id from tblvrcalls where 1=1 " + UserFilterOf(Login(user)) +
                " order by agent_id");
  };
  // The agent sees extensions 201 and 202 and the listener 203. Admin and manager see one row per
  // extension in tbl_extensions.
  EXPECT_THAT(extensionsSeen("agent"), ::testing::ElementsAre("201|", "202|"));
  EXPECT_THAT(extensionsSeen("listener"), ::testing::ElementsAre("203|"));
  const std::string extensions = Value("select count(*) as r from tbl_extensions");
  EXPECT_EQ(extensionsSeen("admin").size(), std::stoul(extensions));
  EXPECT_EQ(extensionsSeen("manager").size(), std::stoul(extensions));
  EXPECT_EQ(Value("select count(distinct ddi) as r from tbl_vrddi"), "2");

  std::vector<std::string> restricted = Rows("select ddi from tbl_vrddi order by ddi");
  // The demo restricts exactly two DDIs. The agent is granted one of them, and each has inbound
  // calls, so the filter has something to hide.
  ASSERT_THAT(restricted, ::testing::SizeIs(2));
  int allowedForAgent = 0;
  dm->UserId = Login("agent");
  for (std::string& ddi : restricted) {
    // Drops the trailing '|' that Rows adds.
    ddi.pop_back();
    allowedForAgent += dm->IsDdiAllowed(ddi);
    EXPECT_NE(Value("select count(*) as r from tblvrcalls where direction = 'I' and destcli = :d",
                    {{"d", ddi}}),
              "0")
        << ddi;
  }
  EXPECT_EQ(allowedForAgent, 1);
  dm->UserId = Login("admin");
  // Admin sees every extension but is granted neither restricted DDI.
  for (const std::string& ddi : restricted) EXPECT_FALSE(dm->IsDdiAllowed(ddi)) << ddi;
}

TEST_F(Demo, CallsCoverNinetyDaysAndEveryRecordingKind) {
  EXPECT_EQ(Value("select count(*) as r from tblvrcalls"), std::to_string(kCalls));
  // LocalDate(89) through LocalDate(0) spans 90 days, today included.
  EXPECT_EQ(Value("select min(calldate) as r from tblvrcalls"), LocalDate(89));
  EXPECT_EQ(Value("select max(calldate) as r from tblvrcalls"), LocalDate(0));
  // calltime is seconds into the day, so it must lie between 0 and 86399.
  EXPECT_EQ(Value("select count(*) as r from tblvrcalls where calltime < 0 or calltime > 86399 "
                  "or duration < 0 or direction not in ('I', 'O') or agent_id is null"),
            "0");
  EXPECT_THAT(Rows("select direction from tblvrcalls group by direction"),
              ::testing::ElementsAre("I|", "O|"));
  EXPECT_NE(Value("select count(*) as r from tblvrcalls where calltag <> ''"), "0");
  EXPECT_NE(Value("select count(*) as r from tblvrcalls c join tbl_customer_contact cc on "
                  "c.callercli = cc.contact_number"),
            "0");
  // Record ids follow the time of the call.
  EXPECT_EQ(Value("select count(*) as r from tblvrcalls a join tblvrcalls b on b.record_id = "
                  "a.record_id + 1 where b.calldate < a.calldate or (b.calldate = a.calldate and "
                  "b.calltime < a.calltime)"),
            "0");

  std::set<std::string> pool;
  for (const demo::StoredRecording& recording : demo::kRecordingPool) {
    EXPECT_EQ(std::string(recording.folder).size(), 8u) << recording.folder;
    // The pool is built in the same form as the rows below, folder backslash file followed by '|',
    // so the two sets compare directly.
    pool.insert(std::string(recording.folder) + "\\" + recording.file + "|");
  }
  const std::vector<std::string> used =
      Rows("select vrfilename || '\\' || callrecordid from tblvrcalls group by 1");
  EXPECT_EQ(std::set<std::string>(used.begin(), used.end()), pool);
  std::set<std::string> kinds;
  // The kind is four characters from the last dot, so "x.V64" gives ".V64".
  for (const std::string& name : pool) kinds.insert(name.substr(name.rfind('.'), 4));
  EXPECT_EQ(kinds, (std::set<std::string>{".V64", ".V36", ".C10", ".C11", ".C12", ".C20", ".C30",
                                          ".729", ".WAV", ".KVX", ".vxq"}));
}

// Today's calls end by the time of the run, so only the days before it repeat.
TEST_F(Demo, RunsAreRepeatableAndReplaceTheDatabase) {
  const std::string calls =
      "select * from tblvrcalls where calldate < date('now', 'localtime') order by record_id";
  const std::vector<std::string> first = Rows(calls);
  // The module is released before the demo runs again, so the run can replace the database file
  // the module holds open.
  dm.reset();
  ASSERT_EQ(RunDemo(demo + " --calls " + std::to_string(kCalls)), 0);
  dm = std::make_unique<TFeaturesDM>();
  EXPECT_EQ(Rows(calls), first);
  dm.reset();
  // A run with 10 calls replaces the data rather than adding to it: the call count drops to 10
  // while the four users stay.
  ASSERT_EQ(RunDemo(demo + " --calls 10"), 0);
  dm = std::make_unique<TFeaturesDM>();
  EXPECT_EQ(Value("select count(*) as r from tblvrcalls"), "10");
  EXPECT_EQ(Value("select count(*) as r from tbl_login"), "4");
}

TEST(DemoArguments, BadArgumentsAreRefused) {
  // Each set of arguments must be refused with exit code 2. The cases are no folder, a count that
  // is missing, non-numeric or negative, a second folder, and an unknown option.
  for (const char* arguments : {"", "--calls 5", "/tmp/x --calls", "/tmp/x --calls abc",
                                "/tmp/x --calls -3", "/tmp/x /tmp/y", "/tmp/x --bogus"}) {
    EXPECT_EQ(RunDemo(arguments), 2) << arguments;
  }
}

}  // namespace
