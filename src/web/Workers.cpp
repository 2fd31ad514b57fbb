#include "web/Workers.h"

#include <algorithm>
#include <utility>
// <utility> first: Boost 1.74's Asio needs it under C++20.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "web/ServerLog.h"

namespace web {
namespace {

thread_local Workers* ownPool = nullptr;
thread_local bool retireThisThread = false;
thread_local int blockingDepth = 0;

}  // namespace

Workers::Workers(boost::asio::io_context& io, int threads, int most)
    : io_(io), threads_(std::max(threads, 1)), most_(std::max(most, threads)) {}

Workers::~Workers() {
  Join();
}

void Workers::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  while (live_ < threads_) Spawn();
}

// Threads that start while others are joined are joined in the next round.
void Workers::Join() {
  std::lock_guard<std::mutex> joining(joining_);
  for (;;) {
    std::list<std::unique_ptr<Thread>> all;
    {
      std::lock_guard<std::mutex> guard(lock_);
      all.swap(running_);
    }
    if (all.empty()) return;
    for (auto& thread : all) thread->thread.join();
  }
}

int Workers::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return live_;
}

Workers* Workers::OfThisThread() {
  return ownPool;
}

void Workers::Spawn() {
  running_.remove_if([](const std::unique_ptr<Thread>& thread) {
    if (!thread->done) return false;
    thread->thread.join();
    return true;
  });
  auto thread = std::make_unique<Thread>();
  Thread& self = *thread;
  ++live_;
  self.thread = std::thread([this, &self] { Loop(self); });
  running_.push_back(std::move(thread));
}

void Workers::Loop(Thread& self) {
  ownPool = this;
  for (;;) {
    try {
      if (retireThisThread || io_.run_one() == 0) break;
    } catch (const std::exception& error) {
      LogServerError(std::string("Unexpected failure of a server thread: ") + error.what());
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (retireThisThread) --retiring_;
  --live_;
  self.done = true;
}

void Workers::StartBlocking() {
  if (blockingDepth++ > 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  ++blocked_;
  if (live_ - retiring_ - blocked_ < threads_ && live_ < most_) Spawn();
}

void Workers::EndBlocking() {
  if (--blockingDepth > 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  --blocked_;
  if (live_ - retiring_ - blocked_ > threads_) {
    ++retiring_;
    boost::asio::post(io_, [] { retireThisThread = true; });
  }
}

}  // namespace web
