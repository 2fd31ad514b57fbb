#include "web/Workers.h"

#include <algorithm>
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

thread_local bool retireThisThread = false;

int64_t Ticks() {
  return SteadyClock::now().time_since_epoch().count();
}

}  // namespace

struct Workers::Context {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning{
      io.get_executor()};
  int threads = 0;   // live
  int stuck = 0;     // waiting in a BlockingScope or overdue in a handler
  int retiring = 0;  // asked to end
  int Free() const { return threads - stuck - retiring; }
};

struct Workers::Thread {
  explicit Thread(Context& home) : context(home) {}
  Context& context;
  std::thread thread;
  std::atomic<int64_t> busySince{0};  // when the running handler began; 0 between handlers
  std::atomic<bool> overdue{false};   // set by the watch, cleared when the handler ends
  int blocking = 0;                   // depth of BlockingScopes; under lock_
  bool stuck = false;                 // counted in its context's `stuck`; under lock_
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
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& context : contexts_) Spawn(*context);
  watch_ = std::thread([this] { Watch(); });
}

void Workers::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
  }
  stopping_.notify_all();
  for (auto& context : contexts_) context->io.stop();
}

// Waits for Stop; threads that start while others are joined are joined in the next round.
void Workers::Join() {
  std::lock_guard<std::mutex> joining(joining_);
  {
    std::unique_lock<std::mutex> guard(lock_);
    stopping_.wait(guard, [this] { return stopped_; });
  }
  if (watch_.joinable()) watch_.join();
  for (;;) {
    std::list<std::unique_ptr<Thread>> all;
    {
      std::lock_guard<std::mutex> guard(lock_);
      all.swap(threads_);
    }
    if (all.empty()) return;
    for (auto& thread : all) thread->thread.join();
  }
}

Workers* Workers::OfThisThread() {
  return ownPool_;
}

void Workers::Spawn(Context& context) {
  threads_.remove_if([](const std::unique_ptr<Thread>& thread) {
    if (!thread->done) return false;
    thread->thread.join();
    return true;
  });
  auto thread = std::make_unique<Thread>(context);
  Thread& self = *thread;
  ++context.threads;
  ++live_;
  self.thread = std::thread([this, &self] { Loop(self); });
  threads_.push_back(std::move(thread));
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
  std::lock_guard<std::mutex> guard(lock_);
  --self.context.threads;
  --live_;
  if (retireThisThread) --self.context.retiring;
  self.done = true;
}

void Workers::Recount(Thread& thread) {
  const bool stuck = thread.blocking > 0 || thread.overdue;
  if (stuck == thread.stuck) return;
  thread.stuck = stuck;
  thread.context.stuck += stuck ? 1 : -1;
  Balance(thread.context);
}

// Keeps one free thread per context: a thread more while none is free, a thread less once two
// are (whichever of them takes the request to end).
void Workers::Balance(Context& context) {
  if (stopped_) return;
  if (context.Free() < 1 && live_ < most_) {
    Spawn(context);
  } else if (context.Free() > 1) {
    ++context.retiring;
    boost::asio::post(context.io, [] { retireThisThread = true; });
  }
}

void Workers::StartBlocking() {
  if (ownPool_ != this) return;
  std::lock_guard<std::mutex> guard(lock_);
  ++ownThread_->blocking;
  Recount(*ownThread_);
}

void Workers::EndBlocking() {
  if (ownPool_ != this) return;
  std::lock_guard<std::mutex> guard(lock_);
  --ownThread_->blocking;
  Recount(*ownThread_);
}

void Workers::Watch() {
  const auto limit = std::chrono::duration_cast<SteadyClock::duration>(overdue_).count();
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_.wait_for(guard, kWatchInterval, [this] { return stopped_; })) {
    const int64_t now = Ticks();
    std::vector<Thread*> overdue;
    for (auto& thread : threads_) {
      const int64_t since = thread->busySince;
      if (since != 0 && now - since >= limit && !thread->overdue) overdue.push_back(thread.get());
    }
    for (Thread* thread : overdue) {  // apart, since a new thread joins the list
      thread->overdue = true;
      Recount(*thread);
    }
  }
}

Workers::Handling::Handling() {
  if (ownPool_) ownThread_->busySince = Ticks();
}

Workers::Handling::~Handling() {
  if (!ownPool_) return;
  Thread& self = *ownThread_;
  self.busySince = 0;
  if (!self.overdue) return;
  std::lock_guard<std::mutex> guard(ownPool_->lock_);
  self.overdue = false;
  ownPool_->Recount(self);
}

}  // namespace web
