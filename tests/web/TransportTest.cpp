/*
 * Drives a live web::Server over raw loopback sockets to show how it spends its threads and guards
 * its framing. The fixture starts a two-thread server whose start page is a TestPage. Gate hooks
 * TestPage::whileRendering, so tests can park rendering threads, optionally inside a
 * web::BlockingScope, and check that a new visitor is still answered. Other tests send oversized,
 * malformed or ambiguous requests, let connections go silent, stop the server with a request under
 * way, and try to bind ports already held.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"
#include "web/BlockingScope.h"

namespace {

using webtest::Browser;
using webtest::Connection;
using webtest::TestPage;

// Holds the first `count` renderings of test pages until Release; later ones pass.
class Gate {
 public:
  explicit Gate(int count, bool blocking) : count_(count), blocking_(blocking) {
    // Every rendering of a TestPage's player passes through Pass from now on, until TearDown
    // clears the hook.
    TestPage::whileRendering = [this] { Pass(); };
  }

  void Pass() {
    std::unique_lock<std::mutex> guard(lock_);
    // Once count_ threads are held, every later rendering passes straight through, even before
    // Release.
    if (held_ == count_) return;
    ++held_;
    // Wakes AwaitHeld, which waits for held_ to reach count_.
    changed_.notify_all();
    std::optional<web::BlockingScope> scope;
    if (blocking_) {
      // lock_ is dropped while the scope is entered, so other threads can reach Pass or Release
      // meanwhile.
      guard.unlock();
      scope.emplace();
      guard.lock();
    }
    // released_ is never reset, so after Release nothing is held again.
    changed_.wait(guard, [this] { return released_; });
  }
  void AwaitHeld() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return held_ == count_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const int count_;
  const bool blocking_;
  std::mutex lock_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// A server with two threads, so that two held threads would leave nobody to serve.
class TransportTest : public ::testing::Test {
 protected:
  testsupport::TestProgramFolder folder{"web-transport"};
  std::unique_ptr<web::Server> server;
  int port = 0;

  void StartServer(web::RequestLimits limits = {}) {
    // Drops any running server first so that a restart with new limits does not meet a server
    // still running.
    server.reset();
    web::ServerOptions options;
    options.host = "127.0.0.1";
    // Port 0 lets the system choose; StartInBackground returns the port actually taken.
    options.port = 0;
    options.threads = 2;
    options.limits = limits;
    options.sessions.startPage = [](web::Session& session) {
      return std::make_unique<TestPage>(session);
    };
    server = std::make_unique<web::Server>(options);
    port = server->StartInBackground();
  }

  void SetUp() override { StartServer(); }
  void TearDown() override {
    // The server is stopped before the hook is cleared, so no handler thread calls the hook while
    // it changes.
    server.reset();
    TestPage::whileRendering = nullptr;
  }

  // Visits while the gate holds its threads, then releases them and joins the requests so none
  // outlives the test.
  webtest::Result VisitWhileHeld(Gate& gate, std::vector<std::thread>& requests) {
    auto page = Browser(port).Get("/");
    gate.Release();
    for (auto& request : requests) request.join();
    return page;
  }
};

// With two threads, 232 connections that are silent, idle after an answer or stuck in their
// headers would starve a new visitor if each one held a thread.
TEST_F(TransportTest, IdleAndSlowConnectionsLeaveANewVisitorServed) {
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 100; ++i) held.push_back(std::make_unique<Connection>(port));  // silent
  for (int i = 0; i < 100; ++i) {  // idle between requests
    held.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(held.back()->Send("GET /pic/0 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(held.back()->Receive());
  }
  for (int i = 0; i < 32; ++i) {  // headers that never end
    held.push_back(std::make_unique<Connection>(port));
    ASSERT_TRUE(held.back()->Send("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "));
  }
  auto page = Browser(port).Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(TransportTest, RequestsWaitingForTheirSessionHoldNoThread) {
  Browser busy(port);
  // The session is made before the gate exists, so these renderings are not held.
  busy.Get("/");
  busy.Post("Button1");
  Gate gate(1, false);
  std::vector<std::thread> requests;
  for (int i = 0; i < 4; ++i) {
    requests.emplace_back([&] {
      webtest::Fetch(port, "POST", "/", {{"Cookie", "QVKEY=" + busy.Key()}},
                     "__session=" + busy.SessionId());
    });
    // Only the first request is awaited; the other three queue behind the held one on the same
    // session.
    if (i == 0) gate.AwaitHeld();  // one thread runs the session's request, three wait
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the three arrive
  auto page = VisitWhileHeld(gate, requests);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(TransportTest, HandlersInABlockingScopeLeaveOtherSessionsServed) {
  // Both threads are held inside a BlockingScope, so the third visitor is served only if the scope
  // frees the thread's share.
  Gate gate(2, true);
  std::vector<std::thread> waiting;
  for (int i = 0; i < 2; ++i) waiting.emplace_back([this] { Browser(port).Get("/"); });
  gate.AwaitHeld();  // both threads wait inside a scope
  auto page = VisitWhileHeld(gate, waiting);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(TransportTest, AFormOfAlmostOneMebibyteIsTaken) {
  Browser browser(port);
  browser.Get("/");
  // 1,000,000 bytes of field value stays under the limit of 1 MiB (1,048,576 bytes), which the
  // limit cases break.
  auto posted = browser.Post("Button1", {{"Edit1", std::string(1000000, 'x')}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  const auto& page = dynamic_cast<TestPage&>(
      *server->Sessions().Find(browser.SessionId(), browser.Key())->ActivePage());
  EXPECT_EQ(page.calls, (std::vector<std::string>{"click Button1"}));
}

struct LimitCase {
  const char* name;
  std::string request;  // sent whole; a body that breaks the limit is never sent
  int status;
};

void PrintTo(const LimitCase& v, std::ostream* out) {
  *out << v.name;
}

class LimitTest : public TransportTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, IsAnsweredBeforeTheConnectionCloses) {
  Connection connection(port);
  ASSERT_TRUE(connection.Send(GetParam().request));
  auto answer = connection.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, GetParam().status);
  // An answer to an over-limit or malformed request must also end the connection, since the rest
  // of the bytes cannot be trusted as a next request.
  EXPECT_EQ(answer->get_header_value("Connection"), "close");
  EXPECT_TRUE(connection.ClosedByServer());
}

std::string PostOfMoreThanOneMebibyte(const std::string& contentType) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: " + contentType +
         "\r\nContent-Length: 1048577\r\n\r\n";
}

std::string ChunkedPostOfMoreThanOneMebibyte() {
  std::string request =
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(65536, 'a');
  // 17 chunks of 0x10000 (65,536) bytes make 1,114,112 bytes, past 1 MiB, with no Content-Length
  // to warn ahead.
  for (int i = 0; i < 17; ++i) request += "10000\r\n" + chunk + "\r\n";
  return request + "0\r\n\r\n";
}

std::string UnknownLengthPost(const std::string& codings) {
  const std::string next = "GET /pic/0 HTTP/1.1\r\nHost: x\r\n\r\n";
  // A valid request follows the POST, so a server that took the body as empty would answer it as a
  // second request.
  return "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + codings + "\r\n\r\n" + next;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LimitTest,
    ::testing::Values(
        LimitCase{"form", PostOfMoreThanOneMebibyte("application/x-www-form-urlencoded"), 413},
        LimitCase{"text", PostOfMoreThanOneMebibyte("text/plain"), 413},
        LimitCase{"multipart", PostOfMoreThanOneMebibyte("multipart/form-data; boundary=b"), 413},
        LimitCase{"octets", PostOfMoreThanOneMebibyte("application/octet-stream"), 413},
        LimitCase{"json", PostOfMoreThanOneMebibyte("application/json"), 413},
        LimitCase{"continue",
                  "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                  "Content-Length: 2000000\r\n\r\n",
                  413},
        LimitCase{"chunked", ChunkedPostOfMoreThanOneMebibyte(), 413},
        LimitCase{"headers",
                  "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'h') + "\r\n\r\n",
                  431},
        LimitCase{"request line", "GET /" + std::string(20000, 'p') + " HTTP/1.1\r\n\r\n", 431},
        LimitCase{"garbage", "NOT HTTP\r\n\r\n", 400},
        // A body whose length cannot be known; were it taken as none, it would be read as the
        // next request.
        LimitCase{"chunked before another coding", UnknownLengthPost("chunked, identity"), 400},
        LimitCase{"a coding that is not chunked", UnknownLengthPost("xchunked"), 400},
        LimitCase{"no coding", UnknownLengthPost(""), 400},
        // Framing that the two ends may read differently is refused (RFC 9112).
        LimitCase{"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\nGET /pic/0 HTTP/1.1\r\n\r\n",
                  400},
        LimitCase{"HTTP/1.0 with a transfer coding",
                  "POST / HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5\r\nhello\r\n0\r\n\r\n",
                  400}));

TEST_F(TransportTest, SilentAndIdleConnectionsAreClosed) {
  web::RequestLimits limits;
  // Limits of 50 ms let the test see silent, half-sent and idle connections closed within the
  // 10-second read wait of ClosedByServer.
  limits.headerTime = std::chrono::milliseconds(50);
  limits.idleTime = std::chrono::milliseconds(50);
  StartServer(limits);
  Connection silent(port), slow(port), idle(port);
  ASSERT_TRUE(slow.Send("GET / HTTP/1.1\r\n"));
  ASSERT_TRUE(idle.Send("GET /pic/0 HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(idle.Receive());
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(slow.ClosedByServer());
  EXPECT_TRUE(idle.ClosedByServer());
}

// A stop answers the request under way and closes its connection; the port is free for a new
// start at once, while that request still runs and an earlier connection lingers.
TEST_F(TransportTest, AStopAnswersWhatIsUnderWayAndFreesThePortAtOnce) {
  Connection earlier(port);
  // This connection asks to close and is answered before the stop, so only its lingering socket
  // remains when the stop begins.
  ASSERT_TRUE(earlier.Send("GET /pic/0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(earlier.Receive());
  Gate gate(1, true);
  Connection held(port);
  ASSERT_TRUE(held.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  gate.AwaitHeld();
  std::atomic<bool> answered{false};
  // Shutdown runs on its own thread because it waits up to 30 seconds for the held request.
  std::thread stopping([&] { answered = server->Shutdown(std::chrono::seconds(30)); });

  web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = port;
  std::unique_ptr<web::Server> next;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!next && std::chrono::steady_clock::now() < giveUp) {
    try {
      auto started = std::make_unique<web::Server>(options);
      // Bind throws std::runtime_error while the port is still taken; the loop retries for up to
      // 10 seconds.
      started->Bind();
      next = std::move(started);
    } catch (const std::runtime_error&) {
      std::this_thread::yield();  // until the stop has closed the listening socket
    }
  }
  EXPECT_TRUE(next) << "the port stayed taken";
  // Release comes only after the rebind, which shows that the port is freed while the request
  // still runs.
  gate.Release();
  auto answer = held.Receive();
  stopping.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Connection"), "close");
  EXPECT_TRUE(held.ClosedByServer());
  EXPECT_TRUE(answered);
}

// A listener that allows sharing its port, as a server that sets SO_REUSEPORT does.
class SharedListener {
 public:
  SharedListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    // sin_port stays 0 from the zero fill, so the system picks a free loopback port, which
    // getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SharedListener() { ::close(socket_); }
  int Port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

TEST_F(TransportTest, APortThatIsHeldCannotBeBound) {
  SharedListener other;
  // Binding must fail on the server's own port and on one held by a sharing listener; the second
  // holds only if the server does not ask to share ports itself.
  for (const int held : {port, other.Port()}) {
    web::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = held;
    web::Server second(options);
    try {
      second.Bind();
      ADD_FAILURE() << "bound port " << held << " a second time";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot listen on 127.0.0.1:" + std::to_string(held) +
                                               ": bind: Address already in use.");
    }
  }
}

}  // namespace
