#include <gtest/gtest.h>

#include "TestProgramFolder.h"
#include "app/LoginThrottle.h"

namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

TEST(UserNameAsCompared, FoldsLetterCaseAndDropsTrailingBlanks) {
  const std::pair<std::string, std::string> cases[] = {{"Admin", "admin"},
                                                       {"admin   ", "admin"},
                                                       {"  Anna", "  anna"},
                                                       {"\u00c9LISE", "\u00e9lise"},
                                                       {"M\u00dcLLER", "m\u00fcller"},
                                                       {"A\u00d7B", "a\u00d7b"},
                                                       {"\u6771\u4eac", "\u6771\u4eac"},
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

  // Five failures, one a second from the start.
  void FailFiveTimes(const std::string& name) {
    for (int i = 0; i < 5; ++i) {
      const auto now = At(std::chrono::seconds(i));
      ASSERT_EQ(throttle.Admit(name, now), now);
      throttle.Failed(name, now);
    }
  }
};

TEST_F(LoginThrottleTest, AfterFiveFailuresANameIsServedOncePerOneThenTwoThenFourSeconds) {
  FailFiveTimes("anna");
  EXPECT_EQ(throttle.Admit("anna", At(4500ms)), At(5s));
  EXPECT_EQ(throttle.Admit("anna", At(4600ms)), At(7s));  // a second attempt waits behind it
  EXPECT_EQ(throttle.Admit("anna", At(20s)), At(20s));    // late enough to need no wait
  EXPECT_EQ(throttle.Admit("anna", At(20s)), At(24s));
  EXPECT_EQ(throttle.Admit("anna", At(20s)), At(28s));
  EXPECT_EQ(throttle.Admit("bert", At(20s)), At(20s));  // other names are not slowed
  // A minute after the fifth failure, the name is free again.
  EXPECT_EQ(throttle.Admit("anna", At(64s)), At(64s));
  EXPECT_NE(testsupport::ReadFile(folder.Path() + "BrimcadeQV.log")
                .find("Logins of user name 'anna' are slowed: 5 failed within a minute."),
            std::string::npos);
}

TEST_F(LoginThrottleTest, FourFailuresOrASuccessSlowNothing) {
  for (int i = 0; i < 4; ++i) throttle.Failed("anna", At(std::chrono::seconds(i)));
  EXPECT_EQ(throttle.Admit("anna", At(5s)), At(5s));
  throttle.Failed("anna", At(5s));
  throttle.Succeeded("anna");
  EXPECT_EQ(throttle.Admit("anna", At(6s)), At(6s));
}

}  // namespace
