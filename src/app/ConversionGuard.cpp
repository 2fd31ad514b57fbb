#include "app/ConversionGuard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "app/SessionData.h"
#include "base/Settings.h"
#include "web/BlockingScope.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::chrono::milliseconds::rep> pollInterval{1000};

Clock::duration PollInterval() {
  return std::chrono::milliseconds(pollInterval.load());
}

// The plays of this process that wait for a turn, in the order they came, and the turns under
// way: one at a time, unless a play stopped waiting at its limit.
class Line {
 public:
  // Returns how often the flag was read taken.
  int WaitForTurn() {
    const Clock::time_point deadline = Clock::now() + ConversionGuard::kMaxPolls * PollInterval();
    std::optional<web::BlockingScope> waiting;  // only once the play must wait
    std::unique_lock<std::mutex> guard(lock_);
    Waiter& self = waiters_.emplace_back();
    try {
      const int polls = Wait(guard, self, deadline, waiting);
      Leave(self);
      ++turns_;
      return polls;
    } catch (...) {
      Leave(self);
      throw;
    }
  }

  void EndTurn() {
    std::lock_guard<std::mutex> guard(lock_);
    --turns_;
    WakeFront();
  }

  int Waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(waiters_.size());
  }

  void EndWaits() {
    std::lock_guard<std::mutex> guard(lock_);
    ended_ = true;
    for (Waiter& waiter : waiters_) waiter.wake.notify_one();
  }

 private:
  struct Waiter {
    std::condition_variable wake;
  };

  // The flag is read only by the front play and only while no turn is under way: until then, the
  // flag is this process's own.
  int Wait(std::unique_lock<std::mutex>& guard, Waiter& self, Clock::time_point deadline,
           std::optional<web::BlockingScope>& waiting) {
    int polls = 0;
    Clock::time_point nextRead = Clock::now();
    for (;;) {
      if (ended_) throw std::runtime_error("The server is stopping. Please try again shortly.");
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return polls;
      const bool mayRead = &waiters_.front() == &self && turns_ == 0;
      if (mayRead && now >= nextRead) {
        if (!base::ReadIsDecrypting()) return polls;
        ++polls;
        nextRead += PollInterval();
        if (nextRead <= now) nextRead = now + PollInterval();  // a late reading keeps no debt
      }
      if (!waiting) waiting.emplace();
      self.wake.wait_until(guard, mayRead ? std::min(nextRead, deadline) : deadline);
    }
  }

  void Leave(Waiter& self) {
    const bool front = &waiters_.front() == &self;
    waiters_.remove_if([&](const Waiter& waiter) { return &waiter == &self; });
    if (front) WakeFront();
  }

  void WakeFront() {
    if (!waiters_.empty()) waiters_.front().wake.notify_one();
  }

  std::mutex lock_;
  std::list<Waiter> waiters_;
  int turns_ = 0;
  bool ended_ = false;  // the program stops: no play waits any more
};

Line& TheLine() {
  static Line line;
  return line;
}

}  // namespace

ConversionGuard::ConversionGuard(TFeaturesDM& dm) : dm_(dm), polls_(TheLine().WaitForTurn()) {}

ConversionGuard::~ConversionGuard() {
  if (taken_) {
    try {
      base::WriteIsDecrypting(false);
    } catch (const std::exception& error) {
      dm_.WriteLog(error.what());
    }
  }
  TheLine().EndTurn();
}

void ConversionGuard::Take() {
  base::WriteIsDecrypting(true);
  taken_ = true;
}

int ConversionGuard::Waiting() {
  return TheLine().Waiting();
}

void ConversionGuard::EndWaits() {
  TheLine().EndWaits();
}

void ConversionGuard::SetPollInterval(std::chrono::milliseconds interval) {
  pollInterval = interval.count();
}
