/*
 * Tests how the login page runs its start link once a user logs in: "FindCalls=" fills the gCalls
 * grid with matching calls, and "Recordid=" plays one call in the single-call layout. LogIn starts
 * a session with the link and posts the login form. RunLink then posts the IWTimer1 event, which
 * is the step that runs the link. The LoginLinks fixture fills the database and stores one
 * recording of each kind, and GridPlay adds twenty calls for paging. The tests check number
 * parsing, the user's call filter, DDI permissions, the 60-day and 200-call limits, conversion to
 * cached WAV files, audit rows, downloads and the T-SQL text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "HalvornEncoder.h"
#include "TestArchives.h"
#include "app/UserSession.h"
#include "pages/login/LoginPage.h"
#include "recordings/WavFile.h"
#include "web/Grid.h"
#include "web/Media.h"
#include "web/Session.h"

namespace {

namespace fs = std::filesystem;
using Alerts = std::vector<std::string>;
using testing::ElementsAre;

// PlaysFile compares a cached file's sample count with this signal, so every stored format has to
// convert back to exactly this many samples.
const std::vector<int16_t> kSpeech = halvorn::SpeechLikeSignal(8000, 5);
constexpr const char* kRefused = "You do not have permission to play this call.";
constexpr const char* kNotConverted = "The recording could not be converted.";

// From these cases: only the first ten comma parts count, and only the digits of each part are
// kept. A part with fewer than eight digits is dropped, a longer one keeps its last nine, and at
// most three numbers come out. In the last case "07700900301" has eleven digits, so "700900301" is
// kept.
TEST(SearchNumbers, CutsTheValueIntoPartsOfDigits) {
  const struct {
    const char* value;
    std::vector<std::string> numbers;
  } cases[] = {
      {"07700900301", {"700900301"}},          // eleven digits: the last nine
      {"+44 (0)7700-900 301", {"700900301"}},  // only the digits count
      {"12345678", {"12345678"}},              // eight digits: all of them
      {"1234567", {}},                         // seven digits: nothing
      {"111111111,222222222,333333333,444444444", {"111111111", "222222222", "333333333"}},
      {",,123456789", {"123456789"}},  // empty parts count as parts
      {"123456789,1234567,87654321", {"123456789", "87654321"}},
      {",,,,,,,,,,123456789", {}},  // digits after the tenth comma are ignored
      {",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", {}},
      {"no number", {}},
      {"", {}},
      {"07700900301\r\n,0987654321", {"700900301", "987654321"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchNumbersOf(c.value), c.numbers) << c.value;
}

// Gives today's date in the grid's date format, dd/mm/yyyy, in local time, which matches AddCall's
// date('now','localtime') when daysBack is 0.
std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%d/%m/%Y", std::localtime(&now));
  return text;
}

// A recorder with three users, two extensions, restricted DDIs 500 (granted to admin and agent)
// and 600 (granted to admin), one stored recording of each kind and the calls named in each test.
class LoginLinks : public dbtest::DataModuleTest {
 protected:
  void SetUp() override {
    fs::copy_file(HALVORN_SO, folder.Path() + "Halvorn.so");
    fs::copy_file(CONVERT_FILE_PATH, folder.Path() + "VR/Player/ConvertFile");
    DataModuleTest::SetUp();
    // Users 1, 3 and 4 have user types 1, 2 and 3. Admin has extensions 201 and 202, while agent
    // and listener have only 201.
    folder.Exec(
        "insert into tbl_login(id, name, pass, usertype) values (1, 'admin', 'admin', 1), "
        "(3, 'agent', 'agent', 2), (4, 'listener', 'listener', 3)");
    folder.Exec(
        "insert into tbl_user_extensions(id, extno) values (1, '201'), (1, '202'), (3, '201'), "
        "(4, '201')");
    folder.Exec("insert into tbl_vrddi(ddi) values ('500'), ('600')");
    // tbl_vrddi lists the restricted DDIs and tbl_userddi grants them. Admin gets both 500 and
    // 600, agent gets only 500, and listener gets neither.
    folder.Exec("insert into tbl_userddi(id, ddi) values (1, '500'), (1, '600'), (3, '500')");
    folder.Exec("insert into tbl_ddi(ddi, ddiname) values ('100', 'Sales')");
    folder.Exec(
        "insert into tbl_extensions(extno, username) values ('201', 'Alice'), ('202', 'Ben')");
    folder.Exec("insert into tbl_customers(customer_id, company_name) values (1, 'Northgate')");
    // This number equals the callercli used in the tests, so matching calls show "Northgate:
    // Sarah" in the contact column.
    folder.Exec(
        "insert into tbl_customer_contact(customer_id, contactname, contact_number) values (1, "
        "'Sarah', '0447700900301')");
    StoreRecordings();
  }

  void TearDown() override {
    // The session is released before the scope that points at its user session, the same order
    // LogIn uses.
    session.reset();
    scope.reset();
  }

  // Stores the same speech three ways under VR/files/REC00001: 1.V64 is encoded with the codec
  // key, 2.KVX is made by ConvertFile from a PCM WAV, and 3.vxq is a password-protected zip
  // holding 3.wav. An ASSERT failure here returns only from this helper.
  void StoreRecordings() {
    const std::string stored = folder.Path() + "VR/files/REC00001/";
    fs::create_directories(stored);
    const auto key = halvorn::ParseKey(testsupport::TestProgramFolder::kCodecKey);
    halvorn::WriteFileBytes(stored + "1.V64", halvorn::EncodeRecording(kSpeech, ".V64", *key));
    halvorn::WritePcmWav(stored + "speech.wav", kSpeech);
    ASSERT_EQ(std::system(("'" CONVERT_FILE_PATH "' --make-kvx ulaw '" + stored + "speech.wav' '" +
                           stored + "2.KVX'")
                              .c_str()),
              0);
    testsupport::WriteZipWithLibarchive(
        stored + "3.vxq",
        {testsupport::File("3.wav", testsupport::ReadFile(stored + "speech.wav"))},
        testsupport::TestProgramFolder::kArchivePassword);
  }

  // A call `daysBack` days old whose recording is REC00001\ + file.
  void AddCall(int id, int daysBack, const std::string& direction, const std::string& callercli,
               const std::string& destcli, const std::string& agent,
               const std::string& file = "1.V64") {
    // The arguments go into the SQL text unescaped, so they must not hold a single quote. A
    // calltime of 3725 seconds shows in the grid as "01:02:05" and a duration of 65 as "00:01:05".
    folder.Exec(
        "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, "
        "duration, direction, vrfilename, callrecordid, calltag, agent_id) values (" +
        std::to_string(id) + ", date('now','localtime','-" + std::to_string(daysBack) +
        " days'), 3725, '" + destcli + "', '" + callercli + "', 65, '" + direction +
        "', 'REC00001', '" + file + "', 'Sale', '" + agent + "')");
  }

  // A new session started with the link, logged in as `user` (password the same).
  void LogIn(const std::string& link, const std::string& user = "admin") {
    session.reset();
    scope.reset();
    // The link is the session's only start argument, and the login page reads it back once the
    // login succeeds.
    session = std::make_unique<web::Session>("login", std::vector<std::string>{link},
                                             std::make_unique<TIWUserSession>());
    scope = std::make_unique<CurrentSessionScope>(&UserSessionOf(*session));
    session->ShowPage(std::make_unique<TIWfLogin>(*session));
    page = dynamic_cast<TIWfLogin*>(session->ActivePage());
    // A successful login gives no alert and keeps the login page active, because the link waits
    // for the timer tick that RunLink posts.
    ASSERT_EQ(Post({{"__event", "IWButton2"}, {"IWEdit1", user}, {"IWEdit2", user}}), Alerts{});
    ASSERT_EQ(session->ActivePage(), page);
  }
  Alerts RunLink() { return Post({{"__event", "IWTimer1"}}); }
  Alerts Open(const std::string& link, const std::string& user = "admin") {
    LogIn(link, user);
    return RunLink();
  }
  Alerts Post(web::FormValues values) {
    // TakeAlerts empties the session's alerts, so each call returns only the alerts of its own
    // request.
    session->ActivePage()->HandlePost(values);
    return session->TakeAlerts();
  }
  Alerts Play(int rowOnPage) {
    // The row number counts from the top of the grid's current page, not from the first call.
    return Post({{"__event", "gCalls.image:" + std::to_string(rowOnPage)}});
  }

  std::vector<std::string> Listed() const {
    // TotalRows counts one blank row after the last call. For example, four calls give TotalRows
    // 5, RecordIds[4] must be empty, and ids 0 to 3 are returned. The max keeps a grid with
    // TotalRows 0 from giving a negative size.
    const int calls = page->gCalls.TotalRows() - 1;
    EXPECT_EQ(page->RecordIds[static_cast<size_t>(std::max(calls, 0))], "");
    return {page->RecordIds.begin(), page->RecordIds.begin() + std::max(calls, 0)};
  }
  std::vector<std::string> Row(int row) const {
    std::vector<std::string> cells;
    for (int column = 0; column < 12; ++column) cells.push_back(page->gCalls.Cell(column, row));
    return cells;
  }
  // The audit rows as record id:user id:type, oldest first.
  std::string AuditRows() {
    // Concatenating over a subquery ordered by rowid keeps the rows in insertion order. Type 1 is
    // a play and type 3 a refused play, as the tests below show.
    return dm->GetQueryValue("", "r",
                             "select group_concat(record_id || ':' || userid || ':' || audittype, "
                             "',') as r from (select * from tbl_audit order by rowid)");
  }
  std::string Cache(const std::string& recordId) const {
    return folder.Path() + "Files/Recording" + recordId + ".wav";
  }
  bool PlaysFile(const web::MediaPlayer& player, const std::string& file) const {
    // The sample count check shows the cached WAV holds the whole recording, not just that a file
    // exists.
    return player.Visible && player.FileName() == file &&
           halvorn::ReadPcmWav(file).size() == kSpeech.size();
  }

  std::unique_ptr<web::Session> session;
  std::unique_ptr<CurrentSessionScope> scope;
  TIWfLogin* page = nullptr;
};

TEST_P(LoginLinks, RecentCallsListTheMatchingCallsNewestFirst) {
  // Digits "+44 7700 900301" give 447700900301, whose last nine, 700900301, match calls 10, 12, 13
  // and 14. Admin has extension 202 and DDI 600, so 13 and 14 stay in the list. Calls are listed
  // by descending record id.
  AddCall(10, 0, "I", "0447700900301", "100", "201");
  AddCall(11, 1, "O", "201", "0447700900301", "201");  // only the caller number is searched
  AddCall(12, 2, "O", "7700900301", "600", "201");
  AddCall(13, 3, "I", "07700900301", "600", "201");    // restricted, not granted to agent
  AddCall(14, 4, "I ", "07700900301", "100", "202");   // another extension than agent's
  AddCall(15, 5, "I", "0447700900999", "100", "201");  // another number

  EXPECT_EQ(Open("FindCalls=+44 7700 900301"), Alerts{});
  EXPECT_THAT(Listed(), ElementsAre("14", "13", "12", "10"));
  EXPECT_EQ(page->gCalls.TotalRows(), 5);
  EXPECT_THAT(Row(3),
              ElementsAre("Incoming", TodayText(), "01:02:05", "0447700900301", "Northgate: Sarah",
                          "100", "Sales", "00:01:05", "Sale", "201", "Alice", "REC00001\\1.V64"));
  // Call 12 is outgoing: its number column shows the dialled 600, the DDI column shows N/A and no
  // contact is found.
  EXPECT_THAT(Row(2), ElementsAre("Outgoing", testing::_, "01:02:05", "600", "", "N/A", "",
                                  "00:01:05", "Sale", "201", "Alice", "REC00001\\1.V64"));
  EXPECT_EQ(Row(0)[0], "Incoming");  // the direction is trimmed
  std::vector<bool> shown;
  for (const web::GridColumn& column : page->gCalls.Columns) shown.push_back(column.Visible);
  // Columns 4, 6 and 8 (contact, DDI name and tag) are filled but hidden.
  EXPECT_THAT(shown, ElementsAre(true, true, true, true, false, true, false, true, false, true,
                                 true, true));

  // The user's call filter applies: agent sees only what the call finder would show.
  Open("FindCalls=07700900301", "agent");
  // Agent has only extension 201 and DDI 500. Call 14 is on 202 and incoming call 13 is on 600, so
  // both go. Outgoing call 12 stays, because its destination 600 does not hide it.
  EXPECT_THAT(Listed(), ElementsAre("12", "10"));
}

TEST_P(LoginLinks, SixtyDaysBackAndTwoHundredNewestCalls) {
  // Adds 250 calls with ids 1000 to 1249, all today.
  folder.Exec(
      "with recursive n(i) as (select 1000 union all select i + 1 from n where i < 1249) "
      "insert into tblvrcalls(record_id, calldate, calltime, destcli, callercli, duration, "
      "direction, vrfilename, callrecordid, agent_id) select i, date('now','localtime'), 0, "
      "'100', '12345678', 1, 'I', 'REC00001', '1.V64', '201' from n");
  AddCall(5000, 60, "I", "12345678", "100", "201");
  AddCall(5001, 59, "I", "12345678", "100", "201");
  // Call 5000, sixty days old, falls outside the window, while 5001 at 59 days stays in. With
  // descending ids the 200 listed are 5001 and then 1249 down to 1051, which is 1 + 199 calls.
  Open("FindCalls=12345678");
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed[0], "5001");
  EXPECT_EQ(listed[1], "1249");
  EXPECT_EQ(listed[199], "1051");
  EXPECT_EQ(page->gCalls.TotalRows(), 201);
}

TEST_P(LoginLinks, LogsTheValueEscapedAndBindsEveryNumber) {
  AddCall(10, 0, "I", "0447700900301", "100", "201");
  AddCall(11, 0, "I", "12345678", "100", "201");
  // The first part's digits are 07700900301, 010126 and 000000, giving 23 digits whose last nine
  // are 126000000. "12345678" is the second number. The quote part has only the digits "11", too
  // few to count. The log shows \r\n escaped, so the log line cannot be split, and both numbers
  // are bound as parameters.
  Open("FindCalls=07700900301\r\n01/01/26 00:00:00 -> forged,12345678,' or 1=1 --");
  EXPECT_THAT(NewLogLines(),
              ElementsAre("07700900301\\r\\n01/01/26 00:00:00 -> forged,12345678,' or 1=1 --",
                          " and (callercli like :number1 or callercli like :number2 or "
                          "tblvrcalls.record_id = -1) number1=%126000000% number2=%12345678%"));
  // The forged text's digits joined the first number, so only the second matches.
  EXPECT_THAT(Listed(), ElementsAre("11"));
}

TEST_P(LoginLinks, NoUsableNumberListsNoCall) {
  AddCall(10, 0, "I", "0447700900301", "100", "201");
  // The second link's number sits in the eleventh comma part, which is ignored. Either way only
  // the blank row is left.
  for (const char* link : {"FindCalls=no number here", "FindCalls=,,,,,,,,,,07700900301"}) {
    Open(link);
    EXPECT_EQ(page->gCalls.TotalRows(), 1) << link;
    EXPECT_THAT(Listed(), testing::IsEmpty()) << link;
  }
}

TEST_P(LoginLinks, RefusedStatementIsAnAlertAndChangesNothing) {
  AddCall(10, 0, "I", "0447700900301", "100", "201");
  // Without tbl_ddi the list statement fails. RunLink throws, the grid is left with no rows at
  // all, RecordIds keeps its 201 empty slots and the timer stops, so the link is not run again.
  folder.Exec("drop table tbl_ddi");
  LogIn("FindCalls=07700900301");
  EXPECT_THROW(RunLink(), std::exception);
  EXPECT_EQ(page->gCalls.TotalRows(), 0);
  EXPECT_EQ(page->RecordIds, std::vector<std::string>(201));
  EXPECT_FALSE(page->IWTimer1.Enabled);
}

// Twenty calls over two pages, each kind of recording in turn.
class GridPlay : public LoginLinks {
 protected:
  void SetUp() override {
    LoginLinks::SetUp();
    const char* files[] = {"1.V64", "2.KVX", "3.vxq"};
    // Ids 100 to 119 take the three files by id % 3. With the newest first, row 0 is call 119.
    for (int id = 100; id < 120; ++id)
      AddCall(id, 0, "I", "07700900301", "100", "201", files[id % 3]);
  }
};

TEST_P(GridPlay, PlaysEveryKindFromPageTwoAndDownloads) {
  Open("FindCalls=07700900301");
  ASSERT_EQ(Listed().size(), 20u);
  Post({{"__event", "gCalls.next"}});
  ASSERT_EQ(page->gCalls.CurrentPage, 1);
  std::string audit;
  for (const int rowOnPage : {2, 0, 1}) {
    // The second page starts at row 15, and ids fall by one per row from 119. Rows 17, 15 and 16
    // are calls 102 (1.V64), 104 (3.vxq) and 103 (2.KVX), one of each kind.
    const int row = 15 + rowOnPage;
    const std::string recordId = std::to_string(119 - row);
    EXPECT_EQ(Play(rowOnPage), Alerts{}) << recordId;
    EXPECT_EQ(page->gCalls.ActiveRow, row);
    EXPECT_TRUE(PlaysFile(page->IWMPEG2, Cache(recordId))) << recordId;
    EXPECT_TRUE(page->TIWFadeImage2.Visible);
    audit += (audit.empty() ? "" : ",") + recordId + ":1:1";
  }
  EXPECT_EQ(AuditRows(), audit);

  Post({{"__event", "TIWFadeImage2"}});
  const web::Session::Outcome sent = session->TakeOutcome();
  EXPECT_EQ(sent.kind, web::Session::Outcome::Kind::File);
  // The download sends the cached file of the last call played, 103.
  EXPECT_EQ(sent.path, Cache("103"));

  // The blank row after the last call plays nothing and writes no audit row.
  EXPECT_EQ(Play(5), Alerts{});
  EXPECT_EQ(page->gCalls.ActiveRow, 16);
  EXPECT_EQ(AuditRows(), audit);
}

TEST_P(GridPlay, ListenerPlaysButNeverDownloads) {
  Open("FindCalls=07700900301", "listener");
  Play(0);
  EXPECT_TRUE(PlaysFile(page->IWMPEG2, Cache("119")));
  // Listener is user type 3: the call plays, but the download image stays hidden and the player
  // allows no download.
  EXPECT_FALSE(page->TIWFadeImage2.Visible);
  EXPECT_FALSE(page->IWMPEG2.AllowDownload);
  // Neither a posted click nor a forged call of the handler sends anything.
  Post({{"__event", "TIWFadeImage2"}});
  page->TIWFadeImage1Click(web::Event{"TIWFadeImage2", "OnClick"});
  // An outcome of kind Page means no file was sent.
  EXPECT_EQ(session->TakeOutcome().kind, web::Session::Outcome::Kind::Page);
}

TEST_P(GridPlay, PermissionIsCheckedBeforeEveryPlay) {
  // Agent now sees the twenty calls plus 200 and 201, and 201 is listed first as the highest id.
  AddCall(200, 0, "I", "07700900301", "500", "201");  // restricted, granted to agent
  AddCall(201, 0, "O", "07700900301", "600", "201");  // to a restricted number, outgoing
  Open("FindCalls=07700900301", "agent");
  ASSERT_THAT(Listed(), testing::SizeIs(22));
  EXPECT_EQ(Row(0)[5], "N/A");
  EXPECT_EQ(Play(0), Alerts{});
  EXPECT_TRUE(PlaysFile(page->IWMPEG2, Cache("201")));

  folder.Exec("delete from tbl_userddi where id = 3");
  // With agent's grants deleted, call 200 on DDI 500 is refused. The refusal is audited as type 3
  // after the earlier play of 201, and nothing is cached for 200.
  EXPECT_EQ(Play(1), Alerts{kRefused});
  EXPECT_EQ(AuditRows(), "201:3:1,200:3:3");
  EXPECT_EQ(page->IWMPEG2.FileName(), Cache("201"));  // the earlier play stays
  EXPECT_FALSE(fs::exists(Cache("200")));

  // A check that cannot be answered plays nothing and audits nothing.
  folder.Exec("drop table tbl_vrddi");
  // Row 2 is call 119 on unrestricted DDI 100, yet the failed permission query still throws before
  // any play, audit or cache file.
  EXPECT_THROW(Play(2), std::exception);
  EXPECT_EQ(AuditRows(), "201:3:1,200:3:3");
  EXPECT_FALSE(fs::exists(Cache("119")));
}

TEST_P(GridPlay, RecordingThatCannotBeConvertedSaysSo) {
  AddCall(300, 0, "I", "07700900301", "100", "201", "missing.V64");
  Open("FindCalls=07700900301");
  // The file is missing, so the alert is shown and the player and download stay hidden. The audit
  // row of type 1 is written anyway.
  EXPECT_EQ(Play(0), Alerts{kNotConverted});
  EXPECT_FALSE(page->IWMPEG2.Visible);
  EXPECT_FALSE(page->TIWFadeImage2.Visible);
  EXPECT_FALSE(fs::exists(Cache("300")));
  EXPECT_EQ(AuditRows(), "300:1:1");
}

TEST_P(LoginLinks, RecordIdPlaysEveryKindInTheSingleCallLayout) {
  AddCall(10, 0, "I", "07700900301", "100", "201", "1.V64");
  AddCall(11, 0, "I", "07700900301", "100", "201", "2.KVX");
  AddCall(12, 0, "I", "07700900301", "100", "201", "3.vxq");
  for (const char* id : {"10", "11", "12"}) {
    // Each Open is a new session, and all three kinds show in IWRegion4 with IWMPEG1 and download
    // image TIWFadeImage1.
    EXPECT_EQ(Open(std::string("Recordid=") + id), Alerts{}) << id;
    EXPECT_TRUE(page->IWRegion4.Visible);
    EXPECT_TRUE(PlaysFile(page->IWMPEG1, Cache(id))) << id;
    EXPECT_TRUE(page->TIWFadeImage1.Visible);
  }
  EXPECT_EQ(AuditRows(), "10:1:1,11:1:1,12:1:1");
  Post({{"__event", "TIWFadeImage1"}});
  // The download after the last Open sends call 12's cache.
  EXPECT_EQ(session->TakeOutcome().path, Cache("12"));
}

TEST_P(LoginLinks, RecordIdOfDigitsOnly) {
  AddCall(10, 0, "I", "07700900301", "100", "201");
  for (const char* id :
       {"", "abc", "10 ", " 10", "-10", "+10", "10;", "1e1", "0x0A", "10 or 1=1", "999"}) {
    // An id that is empty, holds anything but digits, or names no call shows no alert, plays
    // nothing and writes no audit.
    EXPECT_EQ(Open(std::string("Recordid=") + id), Alerts{}) << id;
    EXPECT_EQ(page->IWMPEG1.FileName(), "") << id;
    EXPECT_FALSE(page->TIWFadeImage1.Visible) << id;
  }
  EXPECT_EQ(AuditRows(), "");
  Open("Recordid=010");  // the database's own record id names the cache file
  // "010" is digits only, so it finds call 10. The cache file takes the id the database returns,
  // "10", not the text of the link.
  EXPECT_TRUE(PlaysFile(page->IWMPEG1, Cache("10")));
}

// A direct link never plays a call that the same user could not find and play in the call finder.
TEST_P(LoginLinks, RecordIdPlaysOnlyWhatTheCallFinderWould) {
  AddCall(10, 0, "I", "07700900301", "100", "202");  // another extension than agent's
  AddCall(11, 0, "I", "07700900301", "600", "201");  // restricted, not granted to agent
  AddCall(12, 0, "O", "07700900301", "600", "201");  // outgoing to a restricted number
  for (const char* id : {"10", "11"}) {
    // Call 10 is on an extension agent lacks, and call 11 is incoming on DDI 600, which agent is
    // not granted. Unlike the grid's refusal, a refused link writes no audit row.
    EXPECT_EQ(Open(std::string("Recordid=") + id, "agent"), Alerts{}) << id;
    EXPECT_EQ(page->IWMPEG1.FileName(), "") << id;
  }
  EXPECT_EQ(AuditRows(), "");
  // Outgoing to restricted 600 is not restricted, just as in the grid, so agent plays call 12.
  Open("Recordid=12", "agent");
  EXPECT_TRUE(PlaysFile(page->IWMPEG1, Cache("12")));
  EXPECT_EQ(AuditRows(), "12:3:1");
  Open("Recordid=11", "admin");
  EXPECT_TRUE(PlaysFile(page->IWMPEG1, Cache("11")));
}

TEST_P(LoginLinks, RecordIdThatCannotBeConvertedSaysSo) {
  AddCall(10, 0, "I", "07700900301", "100", "201", "missing.vxq");
  EXPECT_EQ(Open("Recordid=10"), Alerts{kNotConverted});
  EXPECT_FALSE(page->IWMPEG1.Visible);
  EXPECT_FALSE(page->TIWFadeImage1.Visible);
  EXPECT_FALSE(fs::exists(Cache("10")));
}

// Each test of both fixtures runs once per backend.
INSTANTIATE_ON_BOTH_BACKENDS(LoginLinks);
INSTANTIATE_ON_BOTH_BACKENDS(GridPlay);

// What goes to SQL Server: the list and the single-call look-up, with the call filter of a login.
TEST(LoginLinksTSql, StatementsAreTSql) {
  testsupport::TestProgramFolder folder("login-tsql");
  folder.Exec("insert into tbl_login(id, name, pass, usertype) values (1, 'admin', 'admin', 1)");
  std::string userFilter;
  {
    // A real login on the sqlite backend makes the user filter that the T-SQL session then reuses.
    // The block ends that session and its scope before the second one starts.
    web::Session session("sqlite", {"Recordid=1"}, std::make_unique<TIWUserSession>());
    CurrentSessionScope scope(&UserSessionOf(session));
    session.ShowPage(std::make_unique<TIWfLogin>(session));
    session.ActivePage()->HandlePost(
        {{"__event", "IWButton2"}, {"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
    userFilter = UserSessionOf(session).FeaturesDM->UserFilter;
  }
  ASSERT_FALSE(userFilter.empty());

  folder.SetIni("Server", "Driver", "odbc");
  // The ODBC settings make the data module build T-SQL, while the named driver makes running
  // statements fail. That is why FindCallsByNumbers throws after qCalls already holds its text.
  folder.SetIni("Server", "OdbcDriver", "No Such Driver");
  web::Session session("tsql", {}, std::make_unique<TIWUserSession>());
  CurrentSessionScope scope(&UserSessionOf(session));
  TFeaturesDM& dm = *UserSessionOf(session).FeaturesDM;
  ASSERT_EQ(dm.Sql().kind(), db::Dialect::Kind::TSql);
  dm.UserId = "1";
  dm.UserFilter = userFilter;
  session.ShowPage(std::make_unique<TIWfLogin>(session));
  auto& page = dynamic_cast<TIWfLogin&>(*session.ActivePage());

  EXPECT_THROW(page.FindCallsByNumbers("07700900301,12345678"), std::exception);
  const std::string list = dm.qCalls.SQL();
  for (const char* part :
       {"select top 200 ", "convert(varchar,calldate,103) as calldate",
        "(company_name +': '+contactname)", " calldate >=dateadd(day,-60,getdate())",
        "tblvrcalls.record_id = -1)", " order by record_id desc"})
    EXPECT_NE(list.find(part), std::string::npos) << part;

  page.PlayRecord("1");
  const std::vector<std::string> log = dbtest::LogMessages(folder);
  ASSERT_FALSE(log.empty());
  // The look-up statement is read from the last log line, after its "  --" marker. TSqlProblems
  // returns "" when neither statement has a T-SQL problem.
  const std::string lookUp = log.back().substr(log.back().find("  --") + 4);
  EXPECT_NE(lookUp.find("where record_id = :recordid"), std::string::npos) << lookUp;
  EXPECT_EQ(dbtest::TSqlProblems(folder.Path(), {list, lookUp}), "");
}

}  // namespace
