// A session that starts while its settings cannot be read keeps nothing of that start.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProgramServer.h"
#include "base/TextFile.h"

namespace badinput {
namespace {

class UnreadableSettings : public ProgramServerTest {};

// The tab is told, the server log names the cause, and the tab's next event starts a session
// afresh once the file reads again.
TEST_P(UnreadableSettings, SessionStartAlertsAndTheNextEventStartsAfresh) {
  webtest::Browser browser(port);
  ASSERT_EQ(browser.Get("/")->status, 200);
  const std::string settings = testsupport::ReadFile(folder.SettingsFile());
  std::filesystem::remove(folder.SettingsFile());
  std::filesystem::create_directory(folder.SettingsFile());  // unreadable even for root

  const auto refused = browser.Post("IWButton2", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->body.find(base::FileReadError::kAlert), std::string::npos) << refused->body;
  EXPECT_EQ(server->Sessions().Count(), 0u);
  EXPECT_TRUE(browser.SessionId().empty());
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("Cannot read " + folder.SettingsFile() + ": Is a directory"),
            std::string::npos);

  std::filesystem::remove(folder.SettingsFile());
  testsupport::WriteFile(folder.SettingsFile(), settings);
  browser.Post("IWButton2", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
  EXPECT_EQ(PageOf(browser), "TIWMain");
}

// A login whose next page's layout cannot be read says so; it is not a wrong password, and it
// logs nobody in.
TEST_P(UnreadableSettings, LoginWhoseNextPageCannotBeReadAlertsSo) {
  const std::string forms = folder.Path() + "forms/";
  std::filesystem::copy(BRIMCADE_SOURCE_DIR "/forms", forms,
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove(forms + "DashboardPage.json");
  std::filesystem::create_directory(forms + "DashboardPage.json");
  webtest::Browser browser(port);
  ASSERT_EQ(browser.Get("/")->status, 200);

  const auto refused = browser.Post("IWButton2", {{"IWEdit1", "admin"}, {"IWEdit2", "admin"}});
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->body.find(base::FileReadError::kAlert), std::string::npos) << refused->body;
  EXPECT_EQ(refused->body.find("Invalid Login Details"), std::string::npos);
  EXPECT_EQ(PageOf(browser), "TIWfLogin");
  EXPECT_FALSE(SessionOf(browser)->Authenticated());
}

INSTANTIATE_ON_BOTH_BACKENDS(UnreadableSettings);

}  // namespace
}  // namespace badinput
