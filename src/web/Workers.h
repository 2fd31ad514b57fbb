#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace web {

// The threads that run the I/O context, and with it every handler. A thread inside a
// BlockingScope does not count as serving: while fewer than `threads` serve, another thread
// starts (up to `most` in all), and a thread beyond `threads` ends once the wait is over.
class Workers {
 public:
  Workers(boost::asio::io_context& io, int threads, int most);
  ~Workers();  // joins; the I/O context must have been stopped
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Start();
  void Join();
  int Count() const;

  // The pool of the calling thread, or nullptr when it is none of a pool's.
  static Workers* OfThisThread();
  void StartBlocking();
  void EndBlocking();

 private:
  struct Thread {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Spawn();  // under lock_
  void Loop(Thread& self);

  boost::asio::io_context& io_;
  const int threads_;
  const int most_;
  mutable std::mutex lock_;
  std::mutex joining_;
  std::list<std::unique_ptr<Thread>> running_;
  int live_ = 0;      // threads that have not ended
  int blocked_ = 0;   // threads inside a BlockingScope
  int retiring_ = 0;  // threads asked to end
};

}  // namespace web
