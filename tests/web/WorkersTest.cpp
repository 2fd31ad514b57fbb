// The handler pool on its own: another thread for a context whose thread waits in a
// BlockingScope or overruns a handler, never more than the most, and one thread per context
// again once the others are no longer needed.
#include <gtest/gtest.h>

#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "web/BlockingScope.h"
#include "web/Workers.h"

namespace {

using namespace std::chrono_literals;

int ProcessThreads() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

bool Eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + 20s; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Holds the handlers that pass it until it opens; counts them.
class Gate {
 public:
  void Pass(bool inScope) {
    std::optional<web::BlockingScope> scope;
    if (inScope) scope.emplace();
    std::unique_lock<std::mutex> guard(lock_);
    ++held_;
    opened_.wait(guard, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    opened_.notify_all();
  }
  int Held() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
  int held_ = 0;
};

class WorkersTest : public testing::Test {
 protected:
  void Start(int contexts, int most, std::chrono::milliseconds overdue) {
    baseline = ProcessThreads() + 1;  // and the keeper
    workers = std::make_unique<web::Workers>(contexts, most, overdue);
    workers->Start();
  }
  void TearDown() override { workers.reset(); }

  int PoolThreads() const { return ProcessThreads() - baseline; }
  // Runs `work` as a handler on `context`.
  static void Handle(boost::asio::io_context& context, std::function<void()> work) {
    boost::asio::post(context, [work = std::move(work)] {
      web::Workers::Handling handling;
      work();
    });
  }

  int baseline = 0;
  std::unique_ptr<web::Workers> workers;
};

TEST_F(WorkersTest, AContextWhoseThreadWaitsOrOverrunsGetsAnotherThreadUntilItEnds) {
  for (const bool inScope : {true, false}) {
    Start(1, 4, 20ms);
    auto& context = workers->First();
    Gate gate;
    Handle(context, [&] { gate.Pass(inScope); });
    std::promise<void> served;
    Handle(context, [&] { served.set_value(); });
    EXPECT_EQ(served.get_future().wait_for(20s), std::future_status::ready) << inScope;
    EXPECT_EQ(gate.Held(), 1);
    gate.Open();
    EXPECT_TRUE(Eventually([&] { return PoolThreads() == 1; })) << inScope;
    workers.reset();
  }
}

TEST_F(WorkersTest, NoMoreThreadsThanTheMost) {
  Start(1, 2, 1h);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    Handle(workers->First(), [&] {
      gate.Pass(true);
      ++done;
    });
  }
  ASSERT_TRUE(Eventually([&] { return gate.Held() == 2; }));
  std::this_thread::sleep_for(50ms);  // time enough to start a thread too many
  EXPECT_EQ(gate.Held(), 2);
  EXPECT_EQ(PoolThreads(), 2);
  gate.Open();
  EXPECT_TRUE(Eventually([&] { return done == 3 && PoolThreads() == 1; }));
}

// Many handlers on several contexts that wait in nested scopes or overrun, while the pool starts
// and ends threads: every handler runs, and the pool ends as it began.
TEST_F(WorkersTest, ManyWaitingAndOverrunningHandlersLeaveThePoolAsItWas) {
  Start(4, 32, 2ms);
  constexpr int kHandlers = 2000;
  std::atomic<int> done{0};
  for (int i = 0; i < kHandlers; ++i) {
    Handle(workers->Next(), [&, i] {
      if (i % 7 == 0) {
        web::BlockingScope outer;
        web::BlockingScope inner;
        std::this_thread::sleep_for(1ms);
      } else if (i % 7 == 1) {
        std::this_thread::sleep_for(3ms);
      }
      ++done;
    });
  }
  EXPECT_TRUE(Eventually([&] { return done == kHandlers; }));
  EXPECT_TRUE(Eventually([&] { return PoolThreads() == 4; }));
}

}  // namespace
