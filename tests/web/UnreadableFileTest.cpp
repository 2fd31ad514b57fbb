#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "base/TextFile.h"

namespace {

using webtest::Browser;

// The test page, whose Fail button needs a definition that cannot be read.
class DefinitionPage : public webtest::TestPage {
 public:
  explicit DefinitionPage(web::Session& owner) : TestPage(owner) {
    Bind("FailClick", [](const web::Event&) { throw base::FileReadError(kDefinition, EACCES); });
  }
  static constexpr const char* kDefinition = "/installation/VR/rpt/3.txt";
};

// Sessions whose start reads the settings, which cannot be read while `unreadable` holds.
class UnreadableFileTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"web-unreadable"};
  std::atomic<bool> unreadable = true;
  std::unique_ptr<web::Server> server;
  int port = 0;

  void SetUp() override {
    web::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    options.sessions.startPage = [](web::Session& session) {
      return std::make_unique<DefinitionPage>(session);
    };
    options.sessions.newState = [this](web::Session&) -> std::unique_ptr<web::SessionState> {
      if (unreadable) throw base::FileReadError(folder.SettingsFile(), EMFILE);
      return nullptr;
    };
    server = std::make_unique<web::Server>(options);
    port = server->StartInBackground();
  }

  bool Logged(const std::string& line) const {
    return testsupport::ReadFile(folder.Path() + "BrimcadeQV.log").find(line) != std::string::npos;
  }
};

// A start that cannot read the settings keeps no session and shows the start page with the
// alert; the tab's next event starts afresh. An event that cannot read its file shows the alert
// too. The server log names each cause.
TEST_F(UnreadableFileTest, StartAndEventShowTheAlertAndTheNextEventTriesAgain) {
  const std::vector<std::string> alert = {base::FileReadError::kAlert};
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "whole page");
    unreadable = true;
    Browser browser(port);
    browser.SetInPlace(inPlace);
    browser.Get("/");
    const auto refused = browser.Post("Button1");
    ASSERT_TRUE(refused);
    EXPECT_EQ(webtest::PageAlerts(refused->body), alert);
    EXPECT_EQ(server->Sessions().Count(), 0u);
    EXPECT_TRUE(browser.SessionId().empty());
    EXPECT_TRUE(Logged("Cannot read " + folder.SettingsFile() + ": Too many open files"));

    unreadable = false;
    EXPECT_EQ(webtest::PageAlerts(browser.Post("Button1")->body), std::vector<std::string>{});
    EXPECT_FALSE(browser.SessionId().empty());
    EXPECT_EQ(webtest::PageAlerts(browser.Post("Fail")->body), alert);
    EXPECT_TRUE(
        Logged(std::string("Cannot read ") + DefinitionPage::kDefinition + ": Permission denied"));
    if (const auto session = server->Sessions().Find(browser.SessionId(), browser.Key())) {
      server->Sessions().End(*session);
    }
  }
}

}  // namespace
