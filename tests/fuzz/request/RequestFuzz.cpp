// Sends any bytes as raw HTTP requests on one connection to a server whose sessions show the
// tests' page, then ends the connection's sending side. In the input "{S}" stands for the id of a
// live, logged-in session, "{K}" for the key of its browser, "{T}" for the token of its shown
// page and "{M}" for its player's media address, so that requests reach past the key, session,
// token and media checks. The server reads
// what comes within its limits and answers with whole HTTP/1.1 responses, none of them a failure
// of its own (500), then closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "WebTestSupport.h"
#include "base/ProgramFolder.h"
#include "web/Media.h"

namespace {

// The server, on a free port of 127.0.0.1, with one session kept logged in.
class Site {
  static constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

 public:
  Site() {
    base::SetProgramFolder(folder_.path);
    std::ofstream(folder_.path + "play.wav") << "RIFF0123456789";
    web::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    options.limits.headerBytes = 4096;
    options.limits.bodyBytes = 4096;
    options.sessions.limit = 64;
    options.sessions.startPage = [](web::Session& session) {
      return std::make_unique<webtest::TestPage>(session);
    };
    server_ = std::make_unique<web::Server>(options);
    port_ = server_->StartInBackground();
  }

  int Port() const { return port_; }

  // Called between requests, while the server is idle: a session that a request ended is
  // replaced, and the player of the shown page plays.
  std::string WithPlaceholders(std::string request) {
    auto session = server_->Sessions().Find(id_, kKey);
    if (!session) {
      session = server_->Sessions().Start({}, kKey);
      session->SetAuthenticated(true);
      id_ = session->Id();
    }
    auto* page = dynamic_cast<webtest::TestPage*>(session->ActivePage());
    page->calls.clear();
    page->fileToSend = folder_.path + "play.wav";
    auto& player = page->Find<web::MediaPlayer>("Player1");
    if (player.FileName().empty()) player.SetFileName(page->fileToSend);
    if (page->Token().empty()) page->Render({});
    Replace(request, "{S}", id_);
    Replace(request, "{K}", kKey);
    Replace(request, "{T}", page->Token());
    Replace(request, "{M}", session->MediaHandle() + player.MediaToken());
    return request;
  }

 private:
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  fuzz::ScratchFolder folder_;
  std::unique_ptr<web::Server> server_;
  int port_ = 0;
  std::string id_;
};

// A connect goes on when libFuzzer's timer signal interrupts it (a port of a recent connection
// may take a retry); waits for its end.
bool Connect(int socket, const sockaddr_in& address) {
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  if (errno != EINTR) return false;
  pollfd writable{socket, POLLOUT, 0};
  int ready;
  while ((ready = ::poll(&writable, 1, 10000)) < 0 && errno == EINTR) {
  }
  int error = ready > 0 ? 0 : ETIMEDOUT;
  socklen_t length = sizeof error;
  if (ready > 0) ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
  errno = error;
  return error == 0;
}

// Sends the bytes, ends sending and reads until the server closes; fails when it does not.
std::string Exchange(int port, const std::string& request) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval wait{10, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!Connect(socket, address)) fuzz::Fail(std::string("cannot connect: ") + std::strerror(errno));
  // The server may answer and close before it has read everything: what is unsent is dropped.
  ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(socket, SHUT_WR);
  std::string answer;
  char buffer[16384];
  ssize_t got;
  while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) answer.append(buffer, got);
  }
  const bool silent = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  // Closed with a reset rather than kept waiting: thousands of connections a minute would use
  // up the local ports.
  const linger reset{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(socket);
  if (silent) fuzz::Fail("the server neither answered nor closed");
  return answer;
}

// Walks the responses: each a status line, headers and as many body bytes as they announce.
void CheckAnswers(const std::string& answer) {
  size_t at = 0;
  while (at < answer.size()) {
    if (answer.compare(at, 9, "HTTP/1.1 ") != 0) fuzz::Fail("no response at " + std::to_string(at));
    const int status = std::stoi(answer.substr(at + 9, 3));
    if (status == 500) fuzz::Fail("the server failed: " + answer.substr(at, 400));
    const size_t headerEnd = answer.find("\r\n\r\n", at);
    if (headerEnd == std::string::npos) fuzz::Fail("a response without its end of headers");
    const std::string header = answer.substr(at, headerEnd - at);
    const size_t length = header.find("\r\nContent-Length: ");
    const size_t bodyLength =
        length == std::string::npos ? 0 : std::stoull(header.substr(length + 18));
    if (status >= 200 && length == std::string::npos) fuzz::Fail("a response of no length");
    at = headerEnd + 4 + bodyLength;
    if (at > answer.size()) fuzz::Fail("a response cut short");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Site site;
  const std::string request =
      site.WithPlaceholders(std::string(reinterpret_cast<const char*>(data), size));
  CheckAnswers(Exchange(site.Port(), request));
  return 0;
}
