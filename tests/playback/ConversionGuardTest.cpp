// The conversion flag between the plays of one process, and between two processes that share a
// program folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestProgramFolder.h"
#include "app/ConversionGuard.h"
#include "app/SessionData.h"
#include "base/Settings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Flag() {
  return base::ReadSettings().ReadString("SYSTEM", "IsDecrypting", "absent");
}

// What a play saw when its turn came.
struct Turn {
  int play = -1;
  int polls = 0;
  std::string flag;  // as the play found it
  Clock::time_point at;
};

class ConversionGuardTest : public testing::Test {
 protected:
  ~ConversionGuardTest() override { ConversionGuard::SetPollInterval(1s); }

  // Starts `count` plays, each once the one before waits in line, and gives them back running.
  // Each play takes the flag and records its turn.
  std::vector<std::thread> StartPlays(int count) {
    std::vector<std::thread> plays;
    for (int i = 0; i < count; ++i) {
      plays.emplace_back([this, i] {
        ConversionGuard turn(dm);
        Record({i, turn.Polls(), Flag(), Clock::now()});
        turn.Take();
      });
      while (ConversionGuard::Waiting() != i + 1) std::this_thread::sleep_for(1ms);
    }
    return plays;
  }
  void Record(Turn turn) {
    std::lock_guard<std::mutex> guard(lock);
    turns.push_back(std::move(turn));
  }

  testsupport::TestProgramFolder folder{"conversion-guard"};
  TFeaturesDM dm;
  std::mutex lock;
  std::vector<Turn> turns;
};

// A poll interval far longer than the test: only a release can let the waiting plays go.
TEST_F(ConversionGuardTest, ReleaseLetsTheNextPlayGoInTheOrderTheyCame) {
  ConversionGuard::SetPollInterval(1min);
  std::vector<std::thread> plays;
  {
    ConversionGuard first(dm);
    first.Take();
    plays = StartPlays(5);
  }
  auto done = std::async(std::launch::async, [&] {
    for (auto& play : plays) play.join();
  });
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(turns.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(turns[i].play, i);
    EXPECT_EQ(turns[i].flag, "0") << i;  // each release is written before the next take
  }
  EXPECT_EQ(Flag(), "0");
}

TEST_F(ConversionGuardTest, APlayGoesOnAfterThirtySevenIntervalsWhileAnotherHasTheTurn) {
  const auto interval = 5ms;
  ConversionGuard::SetPollInterval(interval);
  ConversionGuard first(dm);
  first.Take();
  const auto start = Clock::now();
  {
    ConversionGuard late(dm);
    EXPECT_GE(Clock::now() - start, ConversionGuard::kMaxPolls * interval);
    EXPECT_EQ(late.Polls(), 0);  // the flag was this process's own: the file was not read
    late.Take();
  }
  EXPECT_EQ(Flag(), "0");
}

// A helper process that holds the flag for a while: the plays of this process wait for it by
// reading the flag, then go one after another, in the order they came.
TEST_F(ConversionGuardTest, APlayOfAnotherProcessIsWaitedFor) {
  ConversionGuard::SetPollInterval(50ms);
  FILE* holder = popen(("'" FLAG_HOLDER "' '" + folder.Path() + "' 300").c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, holder), nullptr);
  ASSERT_EQ(std::string(line), "taken\n");
  std::vector<std::thread> plays = StartPlays(3);
  ASSERT_NE(fgets(line, sizeof line, holder), nullptr);
  const Clock::time_point released{Clock::duration(std::stoll(line))};
  for (auto& play : plays) play.join();
  const int status = pclose(holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(turns.size(), 3u);
  EXPECT_GT(turns[0].polls, 0);
  EXPECT_LT(turns[0].polls, ConversionGuard::kMaxPolls);  // it read the release, not its limit
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(turns[i].play, i);
    EXPECT_EQ(turns[i].flag, "0") << i;
    EXPECT_GT(turns[i].at, released) << i;
  }
  EXPECT_EQ(Flag(), "0");
}

}  // namespace
