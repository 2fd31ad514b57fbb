#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace web {

// The threads that run every handler. Each thread runs an I/O context of its own, so that
// threads do not wake one another, and a connection keeps to one context. A context whose
// thread waits inside a BlockingScope, or stays in one handler longer than `overdue`, gets
// another thread at once (up to `most` threads in all), which ends when it is no longer needed:
// the connections of that context stay served.
//
// Handlers take no lock of the pool: they count themselves stuck and free again in atomics, and
// one keeper thread, which also watches for overdue handlers, starts, ends and joins threads.
class Workers {
 public:
  Workers(int contexts, int most, std::chrono::milliseconds overdue);
  ~Workers();  // stops and joins
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  boost::asio::io_context& First();
  boost::asio::io_context& Next();     // in turn, for a new connection
  boost::asio::io_context& Current();  // the calling worker's context; First for other threads

  void Start();  // one thread per context, and the keeper
  void Stop();
  void Join();

  // The pool of the calling thread, or nullptr when it is none of a pool's.
  static Workers* OfThisThread();
  void StartBlocking();
  void EndBlocking();

  // Marks the calling worker as running a handler, for as long as it lives. Handlers do not nest.
  class Handling {
   public:
    Handling();
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
  };

 private:
  struct Context;
  struct Thread;

  // The keeper's, and Start's before the keeper runs.
  bool Spawn(Context& context);
  void Keep();
  void MarkOverdue();
  void Balance(Context& context);
  void Reap();

  void Loop(Thread& thread);
  void WakeKeeper();

  static thread_local Workers* ownPool_;
  static thread_local Thread* ownThread_;

  const int most_;
  const std::chrono::milliseconds overdue_;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::atomic<size_t> next_{0};
  std::atomic<int> live_{0};
  std::list<std::unique_ptr<Thread>> threads_;  // the keeper's; Join's once it has ended
  std::thread keeper_;
  std::mutex keeperLock_;  // for the flags below and the waits on them, never held over work
  std::condition_variable keeperWake_;
  std::condition_variable stopping_;
  bool wake_ = false;
  bool stopped_ = false;
  std::mutex joining_;
};

}  // namespace web
