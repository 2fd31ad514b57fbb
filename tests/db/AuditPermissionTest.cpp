/*
 * Tests TFeaturesDM's DDI permission check, its audit writing and its administrator check on both
 * database backends. The fixture seeds restricted DDIs and per-user grants, and each test sets
 * dm->UserId before calling into the data module. Failures are checked through the log lines that
 * each call adds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "DbTestSupport.h"

namespace {

using dbtest::DataModuleTest;
using ::testing::SizeIs;

// tbl_vrddi lists the restricted DDIs and tbl_userddi lists each user's grants; a DDI absent from
// tbl_vrddi is open to everyone.
class AuditPermission : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    // 500 granted to user 7, 600 not granted, 700 listed twice and granted, 800 stored padded
    // (as a CHAR column holds it) and granted unpadded.
    folder.Exec("insert into tbl_vrddi(ddi) values('500'), ('600'), ('700'), ('700'), ('800   ')");
    folder.Exec(
        "insert into tbl_userddi(id, ddi) values(7, '500'), (7, '700'), (7, '800'), (8, '600')");
  }
};

TEST_P(AuditPermission, IsDdiAllowed) {
  struct Case {
    const char* userId;
    const char* ddi;
    bool allowed;
  };
  // 100 is unlisted and so allowed even for user "" or the quote text, which is compared as a
  // value and matches nothing. The duplicate 700 stays allowed, 800 matches despite its stored
  // padding, and user -1, with no grants, is refused 500.
  for (const Case& c : {Case{"7", "100", true}, Case{"7", "500", true}, Case{"7", "600", false},
                        Case{"7", "700", true}, Case{"7", "800", true},
                        Case{"7", "600 ", false},  // trailing blanks do not slip past
                        Case{"8", "500", false}, Case{"8", "600", true}, Case{"-1", "500", false},
                        Case{"", "100", true}, Case{"7", "' or '1'='1", true}}) {
    dm->UserId = c.userId;
    EXPECT_EQ(dm->IsDdiAllowed(c.ddi), c.allowed) << "user " << c.userId << " ddi " << c.ddi;
  }
  EXPECT_THAT(NewLogLines(), ::testing::IsEmpty());
}

// A NULL grant would turn `not in` unknown and so open every restricted DDI.
TEST_P(AuditPermission, NullDdisOpenNothing) {
  // Adds null grants for users 9 and 7 and a null restricted DDI on top of the fixture's rows.
  folder.Exec("insert into tbl_userddi(id, ddi) values(9, null), (7, null)");
  folder.Exec("insert into tbl_vrddi(ddi) values(null)");
  struct Case {
    const char* userId;
    const char* ddi;
    bool allowed;
  };
  // User 9's only grant is null, so 600 stays closed while the unlisted 100 stays open; user 7's
  // real grants work as before.
  for (const Case& c : {Case{"9", "600", false}, Case{"9", "100", true}, Case{"7", "500", true},
                        Case{"7", "600", false}}) {
    dm->UserId = c.userId;
    EXPECT_EQ(dm->IsDdiAllowed(c.ddi), c.allowed) << "user " << c.userId << " ddi " << c.ddi;
  }
}

TEST_P(AuditPermission, IsDdiAllowedFailsWhenTheCountCannotBeRead) {
  // Without tbl_vrddi the count query fails; IsDdiAllowed throws and logs exactly one line.
  folder.Exec("drop table tbl_vrddi");
  dm->UserId = "7";
  EXPECT_THROW(dm->IsDdiAllowed("500"), std::exception);
  EXPECT_THAT(NewLogLines(), SizeIs(1));
}

TEST_P(AuditPermission, AddAuditWritesTheValuesAsData) {
  dm->UserId = "7";
  dm->AddAudit("1234", TFeaturesDM::AuditRefused);
  dm->AddAudit("99", TFeaturesDM::AuditPlayed);
  EXPECT_THAT(NewLogLines(), ::testing::IsEmpty());

  // Today's local date in the format of the first ten characters of auditdate.
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
  dm->q1.SetSQL(
      "select record_id, userid, audittype, substr(auditdate, 1, 10) as day, "
      "length(auditdate) as len from tbl_audit order by rowid");
  dm->q1.Open();
  ASSERT_EQ(dm->q1.RecordCount(), 2);
  EXPECT_EQ(dm->GetFieldInt("record_id", dm->q1), 1234);
  EXPECT_EQ(dm->GetFieldInt("userid", dm->q1), 7);
  // The text record id "1234" is stored as the integer 1234; AuditRefused is stored as 3 and
  // AuditPlayed as 1.
  EXPECT_EQ(dm->GetFieldInt("audittype", dm->q1), 3);
  EXPECT_EQ(dm->GetFieldText("day", dm->q1), today);
  EXPECT_EQ(dm->GetFieldInt("len", dm->q1), 19);  // date and time of day
  dm->q1.Next();
  EXPECT_EQ(dm->GetFieldInt("record_id", dm->q1), 99);
  EXPECT_EQ(dm->GetFieldInt("audittype", dm->q1), 1);
}

TEST_P(AuditPermission, AddAuditLogsAFailedInsertAndGoesOn) {
  // With tbl_audit gone the insert fails; AddAudit does not throw but logs one error line.
  folder.Exec("drop table tbl_audit");
  dm->UserId = "7";
  dm->AddAudit("1234", TFeaturesDM::AuditPlayed);
  const auto lines = NewLogLines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_TRUE(lines[0].starts_with(" Error ")) << lines[0];
  // The logged statement shows named parameters and not the value 1234, so the values are bound,
  // not written into the SQL text.
  EXPECT_NE(lines[0].find("VALUES (:record_id, :userid, "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("1234"), std::string::npos) << lines[0];
}

INSTANTIATE_ON_BOTH_BACKENDS(AuditPermission);

// For user types 1 to 3 it returns false and shows nothing; for type 0 it returns true and shows
// the message through the ShowMessage callback.
TEST(RequireAdministrator, RefusesOnlyUserTypeZero) {
  testsupport::TestProgramFolder folder("brimcade-admin");
  TFeaturesDM dm;
  std::vector<std::string> shown;
  dm.ShowMessage = [&](const std::string& message) { shown.push_back(message); };
  for (int type : {1, 2, 3}) {
    dm.UserType = type;
    EXPECT_FALSE(dm.RequireAdministrator()) << type;
  }
  EXPECT_TRUE(shown.empty());
  dm.UserType = 0;
  EXPECT_TRUE(dm.RequireAdministrator());
  EXPECT_THAT(shown, ::testing::ElementsAre("This feature can be used only by administrator."));
}

}  // namespace
