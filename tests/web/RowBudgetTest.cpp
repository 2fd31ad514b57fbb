#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "WebTestSupport.h"
#include "web/RowHold.h"
#include "web/SessionManager.h"

using namespace std::chrono_literals;

namespace {

// Sessions under a budget of 100 bytes of rows, on a clock that moves only when the test moves
// it.
class RowBudgetTest : public ::testing::Test {
 protected:
  std::atomic<int> minutes{10};
  std::unique_ptr<web::SessionManager> sessions;

  void SetUp() override {
    web::SessionManager::Options options;
    options.rowBudget = 100;
    options.reapInterval = 24h;
    options.now = [this] { return web::Session::Clock::time_point(std::chrono::minutes(minutes)); };
    options.startPage = [](web::Session& session) { return std::make_unique<webtest::TestPage>(session); };
    sessions = std::make_unique<web::SessionManager>(options);
  }
  bool Live(const std::shared_ptr<web::Session>& session) const { return sessions->Live(*session); }
};

TEST_F(RowBudgetTest, SessionsAtRestThatHoldRowsEndLongestIdleFirstAndNoOtherEver) {
  auto empty = sessions->Start({});  // idle longest, but holds no rows
  minutes += 1;
  auto oldest = sessions->Start({});
  web::RowHold oldestRows(*oldest);
  ASSERT_TRUE(oldestRows.Set(30));
  minutes += 1;
  auto older = sessions->Start({});
  web::RowHold olderRows(*older);
  ASSERT_TRUE(olderRows.Set(30));
  auto busy = sessions->Start({});
  web::RowHold busyRows(*busy);
  ASSERT_TRUE(busyRows.Set(20));
  ASSERT_TRUE(busy->TryEnter({}));  // its request runs
  auto recent = sessions->Start({});
  web::RowHold recentRows(*recent);
  ASSERT_TRUE(recentRows.Set(10));
  minutes += 1;
  sessions->Touch(*recent);  // used within the minute
  EXPECT_EQ(sessions->HeldRows(), 90u);

  auto asking = sessions->Start({});
  web::RowHold result(*asking);
  ASSERT_TRUE(result.Set(30));  // 20 too many: the longest-idle holder makes room
  EXPECT_FALSE(Live(oldest));
  EXPECT_TRUE(Live(empty) && Live(older) && Live(busy) && Live(recent));
  EXPECT_EQ(sessions->HeldRows(), 90u);

  // A minute on, only `older` may go, and it frees too little: nothing ends or changes.
  minutes += 1;
  EXPECT_FALSE(result.Set(71));
  EXPECT_TRUE(Live(older));
  EXPECT_EQ(result.Bytes(), 30u);
  EXPECT_EQ(sessions->HeldRows(), 90u);

  ASSERT_TRUE(result.Set(60));
  EXPECT_FALSE(Live(older));
  EXPECT_TRUE(Live(empty) && Live(busy) && Live(recent) && Live(asking));
  EXPECT_EQ(sessions->HeldRows(), 90u);
  busy->Leave();
}

TEST_F(RowBudgetTest, RowsGoWithTheirHoldOrTheirSession) {
  auto first = sessions->Start({});
  auto second = sessions->Start({});
  {
    web::RowHold rows(*first);
    ASSERT_TRUE(rows.Set(40));
    web::RowHold moved = std::move(rows);
    EXPECT_EQ(sessions->HeldRows(), 40u);
  }
  EXPECT_EQ(sessions->HeldRows(), 0u);
  web::RowHold kept(*second);
  ASSERT_TRUE(kept.Set(100));
  EXPECT_FALSE(web::RowHold(*first).Set(1));
  sessions->End(*second);
  EXPECT_EQ(sessions->HeldRows(), 0u);
  EXPECT_TRUE(kept.Set(0));  // an ended session's hold lets go freely
  EXPECT_EQ(sessions->HeldRows(), 0u);
}

}  // namespace
