// Password guessing over HTTP against the login page: the login and the password change share
// one count per user name, an early attempt is answered at once and reserves nothing, and a
// browser that signed in as the name keeps a lane of its own that strangers cannot slow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "ProgramServer.h"
#include "app/LoginThrottle.h"
#include "app/SignInCookies.h"

namespace badinput {
namespace {

using namespace std::chrono_literals;
using webtest::Browser;

const std::regex kWaitMessage(
    "Too many failed attempts for this user name\\. Please try again in ([0-9]+) seconds\\.");
constexpr const char* kInvalid = "Invalid Login Details";

class Guessing : public ProgramServerTest {
 protected:
  void SetUp() override {
    ProgramServerTest::SetUp();
    folder.Exec(
        "insert into tbl_login(id, name, pass, usertype) values (20, 'owner', 'secret', 2), "
        "(21, '\u0141ukasz', 'secret', 2), (22, 'changer', 'secret', 2)");
    folder.Exec(
        "insert into tbl_user_extensions(id, extno) values (20, '201'), (21, '201'), (22, '201')");
  }
  // The process's throttle outlives the test.
  void TearDown() override {
    for (const char* name : {"owner", "\u0142ukasz", "changer"}) {
      LoginThrottle::Shared().Succeeded({name, ""});
    }
    ProgramServerTest::TearDown();
  }

  // The one alert of a login attempt in a new tab of `browser`.
  std::string LogIn(Browser& browser, const std::string& name, const std::string& password) {
    browser.SetSessionId({});
    browser.Get("/");
    return OnlyAlert(browser.Post("IWButton2", {{"IWEdit1", name}, {"IWEdit2", password}}));
  }
  // The one alert of a current-password check on the login page's password change.
  std::string ChangePassword(Browser& browser, const std::string& name,
                             const std::string& current) {
    browser.SetSessionId({});
    browser.Get("/");
    browser.Post("IWLink15", {{"IWEdit1", name}});
    return OnlyAlert(browser.Post("IWButton1", {{"IWEdit4", current}}));
  }
  static std::string OnlyAlert(const webtest::Result& answer) {
    if (!answer) return "no answer";
    const auto alerts = webtest::PageAlerts(answer->body);
    return alerts.size() == 1 ? alerts[0] : "alerts: " + std::to_string(alerts.size());
  }
  // The seconds that a wait message names; -1 for any other text.
  static int WaitSeconds(const std::string& alert) {
    std::smatch match;
    return std::regex_match(alert, match, kWaitMessage) ? std::stoi(match[1]) : -1;
  }
  // Five wrong logins of `name` from a stranger's browser, which slow the name down.
  void FiveWrongLogins(const std::string& name) {
    Browser stranger(port);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(LogIn(stranger, name, "guess"), kInvalid) << i;
    ASSERT_GT(WaitSeconds(LogIn(stranger, name, "guess")), 0);
  }
  // Tries `attempt` until it gets another answer than the wait message (the pauses are a few
  // seconds at most); gives that answer.
  template <class Attempt>
  static std::string WhenDue(Attempt attempt) {
    std::string alert = attempt();
    for (int i = 0; i < 500 && WaitSeconds(alert) > 0; ++i) {
      std::this_thread::sleep_for(20ms);
      alert = attempt();
    }
    return alert;
  }
  std::string ServerLog() const { return testsupport::ReadFile(folder.Path() + "BrimcadeQV.log"); }
};

TEST_P(Guessing, AStrangersGuessesNeverSlowTheOwnersSignedInBrowser) {
  Browser owner(port);
  ASSERT_EQ(LogIn(owner, "owner", "secret"), "alerts: 0");
  ASSERT_EQ(PageOf(owner), "TfCallDetails");
  const std::string cookie = SignInCookies::CookieName("owner");
  ASSERT_EQ(owner.Cookies().count(cookie), 1u);
  EXPECT_TRUE(std::regex_match(owner.Cookies()[cookie], std::regex("[0-9]+\\.[0-9a-f]{64}")));

  FiveWrongLogins("OWNER ");
  // Strangers, and the owner elsewhere, wait; the owner's browser logs in at once.
  Browser elsewhere(port);
  EXPECT_GT(WaitSeconds(LogIn(elsewhere, "owner", "secret")), 0);
  EXPECT_EQ(PageOf(elsewhere), "TIWfLogin");
  EXPECT_EQ(LogIn(owner, "owner", "secret"), "alerts: 0");
  EXPECT_EQ(PageOf(owner), "TfCallDetails");

  // A cookie that is not the name's own, or not of this server's making, is no lane.
  Browser forger(port);
  for (const std::string& forged : {owner.Cookies()[cookie].substr(0, 20) + std::string(64, '0'),
                                    std::string("9999999999.") + std::string(64, 'a')}) {
    forger.Cookies()[cookie] = forged;
    EXPECT_GT(WaitSeconds(LogIn(forger, "owner", "secret")), 0) << forged;
  }
  Browser otherName(port);
  ASSERT_EQ(LogIn(otherName, "agent", "agent"), "alerts: 0");
  otherName.Cookies()[cookie] = otherName.Cookies()[SignInCookies::CookieName("agent")];
  EXPECT_GT(WaitSeconds(LogIn(otherName, "owner", "secret")), 0);

  // The owner's lane has five free failures of its own, then its own pauses.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogIn(owner, "owner", "typo"), kInvalid) << i;
  EXPECT_GT(WaitSeconds(LogIn(owner, "owner", "secret")), 0);
  EXPECT_EQ(WhenDue([&] { return LogIn(owner, "owner", "secret"); }), "alerts: 0");
  EXPECT_EQ(PageOf(owner), "TfCallDetails");
  // Its success cleared only its lane: the shared count has no free failures.
  EXPECT_EQ(WhenDue([&] { return LogIn(elsewhere, "owner", "guess"); }), kInvalid);
  EXPECT_GT(WaitSeconds(LogIn(elsewhere, "owner", "guess")), 0);
}

TEST_P(Guessing, ThePasswordChangeSharesTheCountAndIsSlowedToo) {
  Browser owner(port);
  ASSERT_EQ(LogIn(owner, "changer", "secret"), "alerts: 0");
  Browser stranger(port);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ChangePassword(stranger, "Changer", "guess"), "Incorrect Password.") << i;
  }
  EXPECT_GT(WaitSeconds(ChangePassword(stranger, "changer", "secret")), 0);
  EXPECT_GT(WaitSeconds(LogIn(stranger, "changer", "secret")), 0);
  // The signed-in browser checks its current password in its own lane.
  EXPECT_EQ(ChangePassword(owner, "changer", "secret"), "No passwords entered.");
  // Once due, the right current password clears the shared count.
  EXPECT_EQ(WhenDue([&] { return ChangePassword(stranger, "changer", "secret"); }),
            "No passwords entered.");
  EXPECT_EQ(LogIn(stranger, "changer", "secret"), "alerts: 0");
  EXPECT_NE(ServerLog().find("Password checks of user name 'changer' are slowed"),
            std::string::npos);
}

// However many attempts come before the name's turn, each is answered at once and the turn
// stays where it was: the right password gets in once the current pause is over.
TEST_P(Guessing, EarlyAttemptsReserveNothing) {
  FiveWrongLogins("owner");
  Browser stranger(port);
  ASSERT_EQ(WhenDue([&] { return LogIn(stranger, "owner", "guess"); }), kInvalid);
  const auto checked = std::chrono::steady_clock::now();  // the next pause is 2 s
  for (int i = 0; i < 60; ++i) {
    const std::string alert =
        i % 2 ? LogIn(stranger, "owner", "guess") : ChangePassword(stranger, "owner", "guess");
    const int seconds = WaitSeconds(alert);
    if (seconds < 0) break;  // a slow machine: the pause is over
    EXPECT_LE(seconds, 2) << i;
    EXPECT_FALSE(SessionOf(stranger)->Busy());
  }
  Browser owner(port);
  EXPECT_EQ(WhenDue([&] { return LogIn(owner, "owner", "secret"); }), "alerts: 0");
  EXPECT_LT(std::chrono::steady_clock::now() - checked, 10s);
  EXPECT_EQ(PageOf(owner), "TfCallDetails");
}

TEST_P(Guessing, NamesCountAsTheDatabaseComparesThemUnicodeCaseFolded) {
  FiveWrongLogins("\u0141UKASZ");
  Browser other(port);
  EXPECT_GT(WaitSeconds(LogIn(other, "\u0142ukasz  ", "secret")), 0);
  EXPECT_GT(WaitSeconds(LogIn(other, "\u0141ukasz", "secret")), 0);
  EXPECT_EQ(LogIn(other, "owner", "secret"), "alerts: 0");
}

// Where the key cannot be read, browsers have no lanes, the log says so once, and logins and
// the throttle work as before.
TEST_P(Guessing, WithoutAKeyThereAreNoLanesAndLoginsStillWork) {
  std::filesystem::create_directory(folder.Path() + "Brimcade.key");
  Browser owner(port);
  ASSERT_EQ(LogIn(owner, "owner", "secret"), "alerts: 0");
  EXPECT_EQ(PageOf(owner), "TfCallDetails");
  EXPECT_TRUE(owner.Cookies().empty());
  FiveWrongLogins("owner");
  EXPECT_GT(WaitSeconds(LogIn(owner, "owner", "secret")), 0);
  ASSERT_EQ(LogIn(owner, "agent", "agent"), "alerts: 0");
  const std::string log = ServerLog();
  const std::string off = "Sign-in cookies are off";
  ASSERT_NE(log.find(off), std::string::npos) << log;
  EXPECT_EQ(log.find(off, log.find(off) + 1), std::string::npos) << log;
}

TEST_P(Guessing, TheKeyIsMadeOnceAndSignsForEveryProcess) {
  Browser owner(port);
  ASSERT_EQ(LogIn(owner, "owner", "secret"), "alerts: 0");
  const std::string key = testsupport::ReadFile(folder.Path() + "Brimcade.key");
  EXPECT_EQ(key.size(), SignInCookies::kKeyBytes);
  // Another process on the same folder signs with the same key.
  EXPECT_TRUE(SignInCookies(key).Valid("owner", owner.Cookies()[SignInCookies::CookieName("owner")],
                                       SignInCookies::Clock::now()));
  ASSERT_EQ(LogIn(owner, "owner", "secret"), "alerts: 0");
  EXPECT_EQ(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log").find(key), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, Guessing, ::testing::Values(dbtest::Backend::Sqlite),
                         dbtest::BackendName);

}  // namespace
}  // namespace badinput
