#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestProgramFolder.h"
#include "WebTestSupport.h"

namespace {

// Lowers this process's open-file limit and takes every descriptor left, for the server and the
// test alike; gives them back, and the limit, when it ends.
class ExhaustedDescriptors {
 public:
  explicit ExhaustedDescriptors(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
  }
  ~ExhaustedDescriptors() {
    for (const int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &before_);
  }
  ExhaustedDescriptors(const ExhaustedDescriptors&) = delete;
  ExhaustedDescriptors& operator=(const ExhaustedDescriptors&) = delete;

  // One descriptor back, for a client of the test's own.
  void GiveBackOne() {
    close(taken_.back());
    taken_.pop_back();
  }

 private:
  rlimit before_{};
  std::vector<int> taken_;
};

int HighestOpenDescriptor() {
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  return highest;
}

int OpenSockets() {
  int sockets = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    sockets += std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:");
  return sockets;
}

// A client that sends a request and reads the answer up to the server's end of it, then ends
// its own sending only, so that its descriptor stays taken.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval wait{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (connected_) send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }
  std::string ReadToEnd() {
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd_, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    shutdown(fd_, SHUT_WR);
    return answer;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// With no descriptor left, each new connection is answered 503 at once instead of waiting in
// the listen queue; once descriptors are free again, visitors are served.
TEST(FileLimitTest, ConnectionsAtTheLimitAreAnswered503) {
  testsupport::TestProgramFolder folder{"web-file-limit"};
  web::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.threads = 2;
  options.sessions.startPage = [](web::Session& session) {
    return std::make_unique<webtest::TestPage>(session);
  };
  web::Server server(options);
  const int port = server.StartInBackground();
  const int listening = OpenSockets();
  ASSERT_TRUE(webtest::Browser(port).Get("/"));
  // A descriptor that the server freed later would take a connection in the normal way.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (OpenSockets() != listening && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(OpenSockets(), listening);

  const rlim_t limit = static_cast<rlim_t>(HighestOpenDescriptor()) + 32;
  {
    ExhaustedDescriptors exhausted(limit);
    std::vector<std::unique_ptr<Client>> clients;
    for (int n = 0; n < 3; ++n) {
      exhausted.GiveBackOne();
      clients.push_back(std::make_unique<Client>(port));
      ASSERT_TRUE(clients.back()->Connected());
    }
    for (auto& client : clients) {
      const std::string answer = client->ReadToEnd();
      EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 503") << answer;
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
  }
  const auto page = webtest::Browser(port).Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

}  // namespace
