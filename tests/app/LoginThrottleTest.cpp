#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "app/LoginThrottle.h"

namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;
using Wait = std::optional<Clock::duration>;

TEST(UserNameAsCompared, FoldsUnicodeLetterCaseAndDropsTrailingBlanks) {
  const std::pair<std::string, std::string> cases[] = {
      {"Admin", "admin"},
      {"admin   ", "admin"},
      {"  Anna", "  anna"},
      {"\u00c9LISE", "\u00e9lise"},
      {"M\u00dcLLER", "m\u00fcller"},
      {"A\u00d7B", "a\u00d7b"},
      {"\u0141UKASZ", "\u0142ukasz"},                                        // Ł beyond Latin-1
      {"\u0394\u0397\u039c\u0397\u03a3", "\u03b4\u03b7\u03bc\u03b7\u03c3"},  // Greek
      {"Stra\u00dfe", "strasse"},                                            // ß folds to ss
      {"\u6771\u4eac", "\u6771\u4eac"},
      {"bad\xff\xfe", "bad\ufffd\ufffd"},  // bytes that are not UTF-8
      {"", ""},
      {"   ", ""}};
  for (const auto& [name, compared] : cases) EXPECT_EQ(UserNameAsCompared(name), compared) << name;
}

class LoginThrottleTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"login-throttle"};
  LoginThrottle throttle;
  Clock::time_point start = Clock::now();
  Clock::time_point At(std::chrono::milliseconds offset) const { return start + offset; }
  const LoginThrottle::Key anna{"anna", ""};
  const LoginThrottle::Key annasLane{"anna", "lane of one browser"};

  // Five checks that failed, one a second from the start.
  void FailFiveTimes(const LoginThrottle::Key& key) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(throttle.Admit(key, At(std::chrono::seconds(i))), Wait());
  }
  std::string ServerLog() const { return testsupport::ReadFile(folder.Path() + "BrimcadeQV.log"); }
};

// An attempt before the name's next free moment is told how long to wait and reserves
// nothing: however many come early, the next check is due a pause after the last one.
TEST_F(LoginThrottleTest, AfterFiveFailuresANameIsCheckedOncePerOneThenTwoThenFourSeconds) {
  FailFiveTimes(anna);
  EXPECT_EQ(throttle.Admit(anna, At(4500ms)), Wait(500ms));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(throttle.Admit(anna, At(4900ms)), Wait(100ms));
  EXPECT_EQ(throttle.Admit(anna, At(5s)), Wait());
  EXPECT_EQ(throttle.Admit(anna, At(5500ms)), Wait(1500ms));
  EXPECT_EQ(throttle.Admit(anna, At(7s)), Wait());
  EXPECT_EQ(throttle.Admit(anna, At(7s)), Wait(4s));
  EXPECT_EQ(throttle.Admit(anna, At(20s)), Wait());  // late enough to need no wait
  EXPECT_EQ(throttle.Admit(anna, At(23s)), Wait(1s));
  EXPECT_EQ(throttle.Admit(anna, At(24s)), Wait());
  EXPECT_EQ(throttle.Admit({"bert", ""}, At(24s)), Wait());  // other names are not slowed
  // A minute after the last failed check, the name is free again.
  EXPECT_EQ(throttle.Admit(anna, At(84s)), Wait());
  EXPECT_EQ(throttle.Admit(anna, At(84s)), Wait());
}

TEST_F(LoginThrottleTest, FourFailuresOrASuccessSlowNothing) {
  for (int i = 0; i < 4; ++i) throttle.Admit(anna, At(std::chrono::seconds(i)));
  EXPECT_EQ(throttle.Admit(anna, At(5s)), Wait());
  throttle.Succeeded(anna);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(throttle.Admit(anna, At(6s)), Wait());
  EXPECT_NE(throttle.Admit(anna, At(6s)), Wait());
}

// A browser's lane has its own count and pauses: the shared count's failures never slow it, its
// own never slow the shared count, and a success clears only the count it was made in.
TEST_F(LoginThrottleTest, ALaneCountsApartFromTheName) {
  FailFiveTimes(anna);
  EXPECT_EQ(throttle.Admit(anna, At(4500ms)), Wait(500ms));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(throttle.Admit(annasLane, At(4500ms)), Wait()) << i;
  EXPECT_EQ(throttle.Admit(annasLane, At(4600ms)), Wait(900ms));
  EXPECT_EQ(throttle.Admit({"anna", "another browser"}, At(4600ms)), Wait());
  throttle.Succeeded(annasLane);
  EXPECT_EQ(throttle.Admit(annasLane, At(4600ms)), Wait());
  EXPECT_EQ(throttle.Admit(anna, At(4600ms)), Wait(400ms));  // still slowed
  throttle.Succeeded(anna);
  EXPECT_EQ(throttle.Admit(anna, At(4600ms)), Wait());
}

TEST_F(LoginThrottleTest, TheLogNamesASlowedNameAtMostOnceAMinute) {
  const std::string line =
      "Password checks of user name 'anna' are slowed: 5 failed within a minute.";
  FailFiveTimes(anna);
  EXPECT_EQ(ServerLog().find("anna"), std::string::npos);
  for (int i = 0; i < 100; ++i) throttle.Admit(anna, At(4500ms));
  const std::string log = ServerLog();
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("anna", log.find(line) + line.size()), std::string::npos) << log;
  // Checked once per four seconds, the name stays slowed.
  for (auto at : {5s, 7s, 11s}) ASSERT_EQ(throttle.Admit(anna, At(at)), Wait());
  for (auto at = 15s; at <= 63s; at += 4s) ASSERT_EQ(throttle.Admit(anna, At(at)), Wait());
  EXPECT_EQ(ServerLog(), log);
  EXPECT_EQ(throttle.Admit(anna, At(67s)), Wait());
  EXPECT_NE(ServerLog().find("'anna' are slowed", log.size()), std::string::npos);
}

}  // namespace
