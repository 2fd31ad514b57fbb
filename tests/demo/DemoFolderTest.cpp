/*
 * Tests a demo installation that the make-demo-folder script or the brimcade-demo tool builds in a
 * temporary folder. The fixture builds one with 500 calls and makes it the program folder. Its
 * tests open TFeaturesDM on that folder's SQLite database and check three things: stored
 * recordings convert to WAV, calls name only recordings of the pool, and an audit row is written
 * while another session holds a read transaction. Two further tests build their own folders. One
 * compares menu visibility in the layout JSON files with the shipped layouts. The other checks
 * that, in a zone just after local midnight, the demo holds no call or audit row later than now.
 */
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingPool.h"
#include "TestProgramFolder.h"
#include "app/SessionData.h"
#include "base/ProgramFolder.h"
#include "db/Database.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWavHeaderBytes = 44;
constexpr size_t kBytesPerSecond = 16000;

class DemoFolder : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart, and removing the folder clears anything left
    // by an earlier run with the same id.
    folder_ = fs::temp_directory_path() / ("brimcade-demo-test-" + std::to_string(getpid()));
    fs::remove_all(folder_);
    const std::string command = std::string(SOURCE_DIR) + "/scripts/make-demo-folder " +
                                BINARY_DIR + " " + folder_.string() + " --calls 500 >/dev/null";
    // A failing script stops the test before the program folder is pointed at a half-built folder.
    ASSERT_EQ(std::system(command.c_str()), 0);
    base::SetProgramFolder(folder_.string());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// Every recording that the demo's calls name turns into a WAV file of its whole length.
TEST_F(DemoFolder, EveryStoredRecordingPlays) {
  TFeaturesDM dm;
  ASSERT_TRUE(dm.CodecAvailable());
  ASSERT_TRUE(dm.MSConnection1.Connected());
  for (const demo::StoredRecording& recording : demo::kRecordingPool) {
    const std::string stored = std::string(recording.folder) + "\\" + recording.file;
    const std::string source = base::ToLocalPath(dm.StoragePath + stored);
    const std::string target = base::ProgramFolder() + "Files/Recording" + recording.file + ".wav";
    // The converter is chosen from the extension of the stored name; archives take the stored name
    // itself, while the other two take the local path.
    if (stored.find(".KVX") != std::string::npos) {
      dm.ConvertContainerFile(source, target);
    } else if (stored.find(".vxq") != std::string::npos) {
      dm.ExtractArchivedRecording(stored, target);
    } else {
      dm.ConvertRecording(source, target);
    }
    ASSERT_TRUE(fs::exists(target)) << stored;
    // At least 19 seconds of sound: 44 + 19 × 16000 = 304044 bytes.
    EXPECT_GE(fs::file_size(target), kWavHeaderBytes + 19 * kBytesPerSecond) << stored;
  }
}

TEST_F(DemoFolder, CallsNameOnlyRecordingsOfThePool) {
  TFeaturesDM dm;
  // SQLite's || joins file name and record id, so d counts distinct pairs; a pair with a null part
  // is not counted.
  dm.qCalls.SetSQL(
      "select count(*) as n, count(distinct vrfilename || callrecordid) as d "
      "from tblvrcalls");
  dm.qCalls.Open();
  EXPECT_EQ(dm.GetFieldInt("n", dm.qCalls), 500);
  EXPECT_LE(dm.GetFieldInt("d", dm.qCalls), static_cast<int>(demo::kRecordingPool.size()));
}

// A session that is reading must not hold off another session's audit row until the row is lost.
TEST_F(DemoFolder, AnAuditRowIsWrittenWhileAnotherSessionReads) {
  db::Connection reader;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = (folder_ / "brimcade.db").string();
  reader.Open(settings);
  soci::session& reading = reader.Session();
  int before = 0;
  // The open transaction plus the read leave a reader in progress while AddAudit writes; after
  // commit the reader must see exactly one more row.
  reading << "begin";
  reading << "select count(*) from tbl_audit", soci::into(before);

  TFeaturesDM dm;
  dm.UserId = "1";
  dm.AddAudit("1", TFeaturesDM::AuditPlayed);

  reading << "commit";
  int after = 0;
  reading << "select count(*) from tbl_audit", soci::into(after);
  EXPECT_EQ(after, before + 1);
}

// Walks "components" and every nested "children" array depth-first with an explicit stack. Returns
// the first matching component's "visible", which defaults to true when absent. Throws when no
// component has the name, so a misspelled name fails instead of passing.
bool ShownInLayout(const fs::path& layoutFile, const std::string& name) {
  std::ifstream in(layoutFile);
  const auto layout = nlohmann::json::parse(in);
  std::vector<const nlohmann::json*> pending{&layout["components"]};
  while (!pending.empty()) {
    const nlohmann::json& components = *pending.back();
    pending.pop_back();
    for (const auto& component : components) {
      if (component.value("name", "") == name) return component.value("visible", true);
      if (component.contains("children")) pending.push_back(&component["children"]);
    }
  }
  throw std::logic_error(layoutFile.string() + " has no " + name);
}

// The shipped layouts hide Reports, Settings and Help where the pages' menus give them hidden;
// the demo's installation shows them, as the README tells an installation to.
TEST(DemoLayouts, TheDemoShowsTheMenuEntriesThatTheShippedLayoutsHide) {
  testsupport::TestProgramFolder folder{"demo-layouts"};
  const std::string command = std::string(SOURCE_DIR) + "/scripts/make-demo-folder " + BINARY_DIR +
                              " " + folder.Path() + " --calls 0 --show-menus >/dev/null";
  // With --show-menus and no calls, the copied forms are expected to show the entries the source
  // forms hide.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const struct {
    const char* layout;
    std::vector<const char*> hidden;  // entries with their icons
  } pages[] = {
      {"DashboardPage.json",
       {"IWLink15", "IWImage5", "IWLink16", "IWImage9", "IWLink18", "IWImage6"}},
      {"CallFinderPage.json",
       {"IWLink15", "IWImage5", "IWLink16", "IWImage6", "IWLink18", "IWImage7"}},
      {"ReportsPage.json", {"IWLink16", "IWImage6"}},
  };
  // Each listed entry must be hidden in the source forms and shown in the demo's copy of the same
  // form.
  for (const auto& page : pages) {
    for (const char* name : page.hidden) {
      EXPECT_FALSE(ShownInLayout(fs::path(SOURCE_DIR) / "forms" / page.layout, name))
          << page.layout << " " << name;
      EXPECT_TRUE(ShownInLayout(fs::path(folder.Path()) / "forms" / page.layout, name))
          << page.layout << " " << name;
    }
  }
  EXPECT_TRUE(ShownInLayout(fs::path(folder.Path()) / "forms/ReportsPage.json", "IWLink13"));
  // Showing the menus must not also show this region.
  EXPECT_FALSE(ShownInLayout(fs::path(folder.Path()) / "forms/ReportsPage.json", "IWRegion4"));
}

// The local time zone of this process and of the programs it starts, while it lives.
class LocalTimeZone {
 public:
  // Setting TZ and calling tzset changes local time for this process and for the programs that
  // std::system starts; the destructor restores the old value, or unsets it if there was none.
  explicit LocalTimeZone(const std::string& zone) {
    if (const char* current = std::getenv("TZ")) saved_ = current;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~LocalTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// A zone in which it is now between 01:00 and 02:00.
std::string ZoneJustAfterMidnight() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Gives the zone offset that makes local time one o'clock: UTC 23:xx gives (25 − 23) % 24 = 2,
  // so local 01:xx; UTC 10:xx gives 15, which becomes −9, so local 01:xx.
  int hoursEast = (25 - utc.tm_hour) % 24;
  if (hoursEast > 12) hoursEast -= 24;
  // A zone two hours east is therefore written "DEMO-2".
  return "DEMO" + std::to_string(-hoursEast);  // POSIX zones count hours west
}

// Shortly after midnight most of a day's calls are yet to come: the demo has none of them, and
// no play of a call after now either.
TEST(DemoCalls, NoneLiesAfterNow) {
  const LocalTimeZone zone(ZoneJustAfterMidnight());
  testsupport::TestProgramFolder folder{"demo-now"};
  // With 90000 calls, the first hour of today is expected to hold some calls.
  const std::string command =
      std::string(BINARY_DIR) + "/tools/demo/brimcade-demo " + folder.Path() + " --calls 90000";
  ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0);

  db::Connection connection;
  db::ConnectionSettings settings;
  settings.engine = db::Engine::Sqlite;
  settings.database = folder.Path() + "brimcade.db";
  connection.Open(settings);
  soci::session& session = connection.Session();
  const std::string today = "date('now', 'localtime')";
  // Seconds since local midnight, compared with calltime + duration, so that any call ending after
  // now counts as later.
  const std::string secondsToday =
      "(strftime('%s', 'now', 'localtime') - strftime('%s', " + today + "))";
  int todayCalls = 0, laterCalls = 0, laterPlays = 0;
  session << "select count(*) from tblvrcalls where calldate = " + today, soci::into(todayCalls);
  session << "select count(*) from tblvrcalls where calldate > " + today +
                 " or (calldate = " + today + " and calltime + duration > " + secondsToday + ")",
      soci::into(laterCalls);
  session << "select count(*) from tbl_audit where auditdate > datetime('now', 'localtime')",
      soci::into(laterPlays);
  EXPECT_GT(todayCalls, 0);
  EXPECT_EQ(laterCalls, 0);
  EXPECT_EQ(laterPlays, 0);
}

}  // namespace
