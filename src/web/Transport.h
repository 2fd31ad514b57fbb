#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/HttpMessage.h"

namespace web {

// What one request may take of the server, whatever its content.
struct RequestLimits {
  size_t headerBytes = 16 * 1024;  // request line and headers; 431 above
  size_t bodyBytes = 1024 * 1024;  // 413 above, answered before the body is read
  // From the first byte of a request (or a new connection) to the end of its headers.
  std::chrono::milliseconds headerTime = std::chrono::seconds(15);
  std::chrono::milliseconds idleTime = std::chrono::seconds(60);  // keep-alive between requests
  std::chrono::milliseconds bodyTime = std::chrono::seconds(60);
  std::chrono::milliseconds sendTime = std::chrono::seconds(60);  // without progress, answering
};

struct TransportOptions {
  std::string host;
  int port = 0;      // 0: any free port
  int threads = 32;  // I/O contexts, at most one per core; more threads while handlers wait
  RequestLimits limits;
};

// Answers one request; may be called on any thread, once.
using Reply = std::function<void(Answer)>;
using RequestHandler = std::function<void(Request, Reply)>;

// HTTP/1.1 over TCP. Connections wait asynchronously, so an idle or slow one holds no thread;
// the handler runs on the transport's threads, which grow while handlers wait in a
// BlockingScope.
class Transport {
 public:
  Transport(TransportOptions options, RequestHandler handler);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Listens; returns the port. Throws std::runtime_error with the reason when it cannot.
  int Bind();
  void Run();  // serves until Stop; returns when every thread has ended
  void Stop();
  // Stops accepting at once, lets the requests under way be answered (each connection then
  // closes) for at most `grace`, and stops; false when some were still unanswered.
  bool Shutdown(std::chrono::milliseconds grace);
  // Runs `work` on one of the transport's threads.
  void Post(std::function<void()> work);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
