#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "CallFinderFixture.h"
#include "HalvornEncoder.h"
#include "TestArchives.h"
#include "app/ConversionGuard.h"
#include "base/Settings.h"
#include "web/Media.h"
#include "web/Selectors.h"

namespace cftest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kRefused = "You do not have permission to play this call.";
constexpr const char* kNotConverted = "The recording could not be converted.";
const std::vector<int16_t> kSpeech = halvorn::SpeechLikeSignal(4000, 7);

// On 3 April agent (user 2) lists calls 45, 44, 42, 41 and 40 in ten rows (a DDI listed twice, a
// number of two contacts); 45 is an outgoing call whose direction is empty, 40 (rows 6 to 9) an
// incoming call to DDI 0300.
class CallPlaybackTest : public CallFinderTest {
 protected:
  void SetUp() override {
    fs::copy_file(HALVORN_SO, folder.Path() + "Halvorn.so");
    CallFinderTest::SetUp();
    ConversionGuard::SetPollInterval(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    ConversionGuard::SetPollInterval(std::chrono::seconds(1));
    CallFinderTest::TearDown();
  }

  // The codec recording of `stored` ("folder\file" as column 11 holds it).
  void Store(const std::string& stored) {
    std::string path = folder.Path() + "VR/files/" + stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    fs::create_directories(fs::path(path).parent_path());
    const auto key = halvorn::ParseKey(testsupport::TestProgramFolder::kCodecKey);
    halvorn::WriteFileBytes(path, halvorn::EncodeRecording(kSpeech, ".WAV", *key));
  }

  // Clicks Play in `rowOnPage`, the date selectors posted as 3 April.
  Strings Play(int rowOnPage) {
    web::FormValues values = Day(3, 4);
    values["__event"] = "gCalls.image:" + std::to_string(rowOnPage);
    return Post(values);
  }

  // The audit rows as record id:user id:type, oldest first.
  std::string AuditRows() {
    return CurrentFeaturesDM().GetQueryValue(
        "", "r",
        "select ifnull(group_concat(record_id || ':' || userid || ':' || audittype, ','), '') as r "
        "from (select * from tbl_audit order by rowid)");
  }

  bool DatesAreToday() {
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const web::DateSelector& start = Page().TIWDateSelector1;
    const web::DateSelector& end = Page().TIWDateSelector2;
    return start.Day() == today.tm_mday && end.Day() == today.tm_mday &&
           start.Month() == today.tm_mon + 1 && end.Month() == today.tm_mon + 1 &&
           start.Year() == today.tm_year + 1900 && end.Year() == today.tm_year + 1900;
  }

  std::string Cache(const std::string& user, const std::string& recordId) {
    return folder.Path() + "Files/Recording_" + user + "_" + recordId + ".wav";
  }

  bool Plays(const std::string& file) {
    const web::MediaPlayer& player = Page().IWMPEG1;
    return player.Visible && player.FileName() == file &&
           halvorn::ReadPcmWav(file).size() == kSpeech.size();
  }
};

TEST_P(CallPlaybackTest, PermittedPlayShowsThePlayerAuditsAndResetsTheDates) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());
  ASSERT_EQ(ListedIds(), (Strings{"45", "44", "44", "42", "42", "41", "40", "40", "40", "40"}));
  Store("f\\r45.wav");
  Page().IWLabel10.Visible = true;

  EXPECT_THAT(Play(0), IsEmpty());
  TfCallDetails& page = Page();
  EXPECT_TRUE(Plays(Cache("2", "45")));
  EXPECT_TRUE(page.TIWFadeImage1.Visible);
  EXPECT_TRUE(page.IWMPEG1.AllowDownload);
  EXPECT_FALSE(page.IWLabel10.Visible);
  EXPECT_EQ(page.gCalls.ActiveRow, 0);
  EXPECT_EQ(AuditRows(), "45:2:1");
  EXPECT_TRUE(DatesAreToday());
  EXPECT_EQ(base::ReadSettings().ReadString("SYSTEM", "IsDecrypting", ""), "0");
  // The player starts by itself on the file it references, which only its token serves.
  const std::string html = page.Render({});
  EXPECT_THAT(html, HasSubstr("src=\"/media/" + page.Owner().MediaHandle() +
                              page.IWMPEG1.MediaToken() + "\""));
  EXPECT_THAT(html, HasSubstr("autoplay"));
  EXPECT_THAT(html, ::testing::Not(HasSubstr("Recording_2_45")));

  EXPECT_THAT(Post({{"__event", "TIWFadeImage1"}}), IsEmpty());
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::File);
  EXPECT_EQ(outcome.path, Cache("2", "45"));
  ASSERT_FALSE(outcome.headers.empty());
  EXPECT_THAT(outcome.headers[0].second, HasSubstr("Recording_2_45.wav"));

  // A download whose file went away says so.
  fs::remove(Cache("2", "45"));
  EXPECT_THAT(Post({{"__event", "TIWFadeImage1"}}), ElementsAre(HasSubstr("Cannot open file")));
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::Page);
}

TEST_P(CallPlaybackTest, RefusedPlayAuditsOnceAndKeepsTheEarlierPlayer) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());
  Store("f\\r45.wav");
  ASSERT_THAT(Play(0), IsEmpty());
  // DDI 0300 becomes restricted after the search listed its call.
  folder.Exec("insert into tbl_vrddi(ddi) values ('0300')");

  EXPECT_EQ(Play(6), Strings{kRefused});
  TfCallDetails& page = Page();
  EXPECT_TRUE(page.IWLabel10.Visible);
  EXPECT_EQ(page.IWLabel10.Caption, kRefused);
  EXPECT_TRUE(Plays(Cache("2", "45")));
  EXPECT_TRUE(page.TIWFadeImage1.Visible);
  EXPECT_EQ(page.gCalls.ActiveRow, 6);
  EXPECT_EQ(AuditRows(), "45:2:1,40:2:3");
  EXPECT_TRUE(DatesAreToday());
  EXPECT_FALSE(fs::exists(Cache("2", "40")));

  // A check that cannot be answered is no permission: nothing is audited or changed.
  page.IWLabel10.Visible = false;
  folder.Exec("alter table tbl_vrddi rename to gone");
  EXPECT_THAT(Play(5), ::testing::SizeIs(1));
  EXPECT_EQ(AuditRows(), "45:2:1,40:2:3");
  EXPECT_FALSE(page.IWLabel10.Visible);
  EXPECT_EQ(page.TIWDateSelector1.Day(), 3);
  EXPECT_EQ(page.gCalls.ActiveRow, 5);
  EXPECT_FALSE(fs::exists(Cache("2", "41")));
}

TEST_P(CallPlaybackTest, PlaysTheAbsoluteRowOfTheShownPage) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(1, 5)), IsEmpty());
  for (int i = 0; i < 2; ++i) ASSERT_THAT(Post({{"__event", "gCalls.next"}}), IsEmpty());
  const std::string id = Page().RecordIds[33];
  ASSERT_FALSE(id.empty());
  Store("cap\\r" + id + ".wav");
  EXPECT_THAT(Play(3), IsEmpty());
  EXPECT_EQ(Page().gCalls.ActiveRow, 33);
  EXPECT_TRUE(Plays(Cache("2", id)));
  EXPECT_EQ(AuditRows(), id + ":2:1");
}

// Only a call of the last search with a record id plays: the blank last row, rows past it and
// a row whose id could not be read do nothing at all.
TEST_P(CallPlaybackTest, RowsWithoutACallOfTheLastSearchDoNothing) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(1, 5)), IsEmpty());
  ASSERT_THAT(Post({{"__event", "gCalls.next"}}), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());  // ten rows: row 10 is the blank row
  Page().RecordIds[1].clear();
  for (int row : {10, 11, 14, 15, 1}) {
    SCOPED_TRACE(row);
    EXPECT_THAT(Play(row), IsEmpty());
    EXPECT_EQ(Page().gCalls.ActiveRow, -1);
    EXPECT_FALSE(Page().IWMPEG1.Visible);
    EXPECT_EQ(Page().TIWDateSelector1.Day(), 3);
  }
  EXPECT_EQ(AuditRows(), "");
}

TEST_P(CallPlaybackTest, PlayThatLeavesNothingToPlaySaysSo) {
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());
  Store("f\\r45.wav");
  ASSERT_THAT(Play(0), IsEmpty());
  // Call 44's recording is missing.
  EXPECT_EQ(Play(1), Strings{kNotConverted});
  TfCallDetails& page = Page();
  EXPECT_FALSE(page.IWMPEG1.Visible);
  EXPECT_FALSE(page.TIWFadeImage1.Visible);
  EXPECT_FALSE(fs::exists(Cache("2", "44")));
  EXPECT_EQ(AuditRows(), "45:2:1,44:2:1");
  EXPECT_TRUE(DatesAreToday());
}

TEST_P(CallPlaybackTest, ConversionErrorReleasesTheFlagWithoutAuditOrDates) {
  folder.Exec("update tblvrcalls set callrecordid = 'r44.vxq' where record_id = 44");
  fs::create_directories(folder.Path() + "VR/files/f");
  testsupport::WriteZipWithLibarchive(folder.Path() + "VR/files/f/r44.vxq",
                                      {testsupport::File("r44.wav", "RIFF")}, "another password");
  ASSERT_THAT(LogIn("agent"), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());
  Store("f\\r45.wav");
  ASSERT_THAT(Play(0), IsEmpty());
  Page().IWLabel10.Visible = true;

  EXPECT_THAT(Play(1), ::testing::SizeIs(1));
  TfCallDetails& page = Page();
  EXPECT_EQ(base::ReadSettings().ReadString("SYSTEM", "IsDecrypting", ""), "0");
  EXPECT_FALSE(page.IWLabel10.Visible);
  EXPECT_TRUE(Plays(Cache("2", "45")));
  EXPECT_TRUE(page.TIWFadeImage1.Visible);
  EXPECT_EQ(AuditRows(), "45:2:1");
  EXPECT_EQ(page.TIWDateSelector1.Day(), 3);
}

// A listener plays but never downloads, also when the download event reaches the server.
TEST_P(CallPlaybackTest, ListenerPlaysWithoutDownload) {
  ASSERT_THAT(LogIn("listener"), IsEmpty());
  ASSERT_THAT(Apply(Day(3, 4)), IsEmpty());
  ASSERT_EQ(ListedIds(), Strings{"47"});
  Store("f\\r47.wav");
  EXPECT_THAT(Play(0), IsEmpty());
  EXPECT_TRUE(Plays(Cache("3", "47")));
  EXPECT_FALSE(Page().TIWFadeImage1.Visible);
  EXPECT_FALSE(Page().IWMPEG1.AllowDownload);
  EXPECT_EQ(AuditRows(), "47:3:1");

  Page().TIWFadeImage1.Visible = true;
  EXPECT_THAT(Post({{"__event", "TIWFadeImage1"}}), IsEmpty());
  EXPECT_EQ(outcome.kind, web::Session::Outcome::Kind::Page);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, CallPlaybackTest, ::testing::Values(dbtest::Backend::Sqlite),
                         dbtest::BackendName);

}  // namespace
}  // namespace cftest
