#include "web/Workers.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "web/ServerLog.h"

namespace web {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kWatchInterval = std::chrono::milliseconds(10);
// How long a context keeps a second free thread before one of them ends: the next long handler
// then finds a thread at once, and threads do not start and end at every long handler.
constexpr auto kSurplusLife = std::chrono::seconds(1);

// A thread's state word: why it is stuck, and when its running handler began (0 between
// handlers). Its owner sets and clears kBlocking and the start; the keeper sets kOverdue, which
// the owner clears when the handler ends. Whoever turns the two low bits from none to some, or
// back, counts the thread in or out of its context's stuck threads.
constexpr uint64_t kBlocking = 1;
constexpr uint64_t kOverdue = 2;
constexpr uint64_t kStuckBits = kBlocking | kOverdue;
constexpr int kStartShift = 2;

// A context's counts, in one word so that they change together: its threads, those of them that
// are stuck, and those asked to end.
constexpr int kCountBits = 20;
constexpr uint64_t kCountMask = (uint64_t{1} << kCountBits) - 1;
constexpr uint64_t kOneThread = 1;
constexpr uint64_t kOneStuck = kOneThread << kCountBits;
constexpr uint64_t kOneRetiring = kOneStuck << kCountBits;

thread_local bool retireThisThread = false;

uint64_t Ticks() {
  return static_cast<uint64_t>(SteadyClock::now().time_since_epoch().count());
}

}  // namespace

struct Workers::Context {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning{
      io.get_executor()};
  std::atomic<uint64_t> counts{0};
  std::optional<SteadyClock::time_point> surplusSince;  // the keeper's

  int64_t Free() const {
    const uint64_t c = counts.load();
    const auto field = [c](int at) { return static_cast<int64_t>((c >> at) & kCountMask); };
    return field(0) - field(kCountBits) - field(2 * kCountBits);
  }
};

struct Workers::Thread {
  explicit Thread(Context& home) : context(home) {}
  Context& context;
  std::thread thread;
  std::atomic<uint64_t> state{0};
  int blocking = 0;  // depth of BlockingScopes; the owner's
  std::atomic<bool> done{false};
};

thread_local Workers* Workers::ownPool_ = nullptr;
thread_local Workers::Thread* Workers::ownThread_ = nullptr;

Workers::Workers(int contexts, int most, std::chrono::milliseconds overdue)
    : most_(std::max(most, contexts)), overdue_(overdue) {
  for (int i = 0; i < std::max(contexts, 1); ++i) contexts_.push_back(std::make_unique<Context>());
}

Workers::~Workers() {
  Stop();
  Join();
}

boost::asio::io_context& Workers::First() {
  return contexts_.front()->io;
}

boost::asio::io_context& Workers::Next() {
  return contexts_[next_++ % contexts_.size()]->io;
}

boost::asio::io_context& Workers::Current() {
  return ownPool_ == this ? ownThread_->context.io : First();
}

void Workers::Start() {
  for (auto& context : contexts_) Spawn(*context);
  keeper_ = std::thread([this] { Keep(); });
}

void Workers::Stop() {
  {
    std::lock_guard<std::mutex> guard(keeperLock_);
    stopped_ = true;
  }
  keeperWake_.notify_all();
  stopping_.notify_all();
  for (auto& context : contexts_) context->io.stop();
}

// Waits for Stop. Once the keeper has ended, no thread starts any more.
void Workers::Join() {
  std::lock_guard<std::mutex> joining(joining_);
  {
    std::unique_lock<std::mutex> guard(keeperLock_);
    stopping_.wait(guard, [this] { return stopped_; });
  }
  if (keeper_.joinable()) keeper_.join();
  for (auto& thread : threads_) thread->thread.join();
  threads_.clear();
}

Workers* Workers::OfThisThread() {
  return ownPool_;
}

bool Workers::Spawn(Context& context) {
  auto thread = std::make_unique<Thread>(context);
  Thread& self = *thread;
  context.counts += kOneThread;
  ++live_;
  try {
    self.thread = std::thread([this, &self] { Loop(self); });
  } catch (const std::system_error& error) {
    context.counts -= kOneThread;
    --live_;
    LogServerError(std::string("Cannot start a server thread: ") + error.what());
    return false;
  }
  threads_.push_back(std::move(thread));
  return true;
}

void Workers::Loop(Thread& self) {
  ownPool_ = this;
  ownThread_ = &self;
  for (;;) {
    try {
      if (retireThisThread || self.context.io.run_one() == 0) break;
    } catch (const std::exception& error) {
      LogServerError(std::string("Unexpected failure of a server thread: ") + error.what());
    } catch (...) {
      LogServerError("Unexpected failure of a server thread.");
    }
  }
  self.context.counts -= kOneThread + (retireThisThread ? kOneRetiring : 0);
  --live_;
  self.done = true;
}

void Workers::Keep() {
  std::unique_lock<std::mutex> guard(keeperLock_);
  while (!stopped_) {
    keeperWake_.wait_for(guard, kWatchInterval, [this] { return wake_ || stopped_; });
    if (stopped_) return;
    wake_ = false;
    guard.unlock();
    MarkOverdue();
    for (auto& context : contexts_) Balance(*context);
    Reap();
    guard.lock();
  }
}

void Workers::MarkOverdue() {
  const uint64_t now = Ticks();
  const auto limit =
      static_cast<uint64_t>(std::chrono::duration_cast<SteadyClock::duration>(overdue_).count());
  for (auto& thread : threads_) {
    uint64_t state = thread->state.load();
    const uint64_t since = state >> kStartShift;
    if (since == 0 || (state & kOverdue) || now - since < limit) continue;
    // Counted before it is marked, so that its owner, who uncounts it when the handler ends,
    // never takes away what is not there yet; a handler that ended or changed meanwhile is left.
    const uint64_t stuck = (state & kBlocking) ? 0 : kOneStuck;
    thread->context.counts += stuck;
    if (!thread->state.compare_exchange_strong(state, state | kOverdue))
      thread->context.counts -= stuck;
  }
}

// Keeps a free thread per context: a thread more at once while none is free; once more than one
// have been free for a while, a thread less at every round (whichever takes the request to end).
void Workers::Balance(Context& context) {
  while (context.Free() < 1 && live_ < most_) {
    if (!Spawn(context)) break;
  }
  if (context.Free() <= 1) {
    context.surplusSince.reset();
    return;
  }
  const auto now = SteadyClock::now();
  if (!context.surplusSince) context.surplusSince = now;
  if (now - *context.surplusSince < kSurplusLife) return;
  context.counts += kOneRetiring;
  boost::asio::post(context.io, [] { retireThisThread = true; });
}

void Workers::Reap() {
  threads_.remove_if([](const std::unique_ptr<Thread>& thread) {
    if (!thread->done) return false;
    thread->thread.join();
    return true;
  });
}

void Workers::WakeKeeper() {
  {
    std::lock_guard<std::mutex> guard(keeperLock_);
    wake_ = true;
  }
  keeperWake_.notify_one();
}

void Workers::StartBlocking() {
  if (ownPool_ != this) return;
  Thread& self = *ownThread_;
  if (self.blocking++ > 0) return;
  if (self.state.fetch_or(kBlocking) & kOverdue) return;
  self.context.counts += kOneStuck;
  WakeKeeper();
}

void Workers::EndBlocking() {
  if (ownPool_ != this) return;
  Thread& self = *ownThread_;
  if (--self.blocking > 0) return;
  if (self.state.fetch_and(~kBlocking) & kOverdue) return;
  self.context.counts -= kOneStuck;
}

Workers::Handling::Handling() {
  if (ownPool_) ownThread_->state.fetch_or(Ticks() << kStartShift);
}

Workers::Handling::~Handling() {
  if (!ownPool_) return;
  Thread& self = *ownThread_;
  const uint64_t before = self.state.fetch_and(kBlocking);
  if ((before & kStuckBits) == kOverdue) self.context.counts -= kOneStuck;
}

}  // namespace web
